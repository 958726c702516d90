// A fault of a step: data of a shape the step cannot use (a list too short, an index beyond a
// list, a divisor of 0). Thrown instead of reading past the data; the run recovery turns it into
// the fatal path, whose stack is the one taken where the fault arose. Thread-safe (plain
// exception type and pure helpers).
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include <type_traits>

#include "vandrel/platform/trace/stack.hpp"

namespace vandrel::exportjson {

class Fault : public std::runtime_error {
 public:
  explicit Fault(const std::string& what);
  // The stack of the throw, from the code that raised the fault on.
  const trace::Frames& frames() const { return frames_; }

 private:
  trace::Frames frames_;
};

// list[i], or a fault naming the index and the length.
template <class List>
decltype(auto) At(List& list, std::size_t i) {
  if (i >= list.size()) throw Fault(fmt::format("index out of range [{}] with length {}", i, list.size()));
  return list[i];
}

template <class T>
T Divide(T a, T b) {
  if (b == 0) throw Fault("integer divide by zero");
  // The one quotient that does not fit wraps to the dividend instead of trapping the process.
  if constexpr (std::is_signed_v<T>)
    if (b == -1) return static_cast<T>(0 - static_cast<std::make_unsigned_t<T>>(a));
  return a / b;
}

}  // namespace vandrel::exportjson
