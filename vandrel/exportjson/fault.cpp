#include "vandrel/exportjson/fault.hpp"

namespace vandrel::exportjson {

// Out of line, so that the one frame to skip is always this constructor's.
[[gnu::noinline]] Fault::Fault(const std::string& what) : std::runtime_error(what) {
  frames_.count = trace::Capture(frames_.pcs, 1);
}

}  // namespace vandrel::exportjson
