#include "plindor/middleware/recover.hpp"

#include "plindor/platform/log/format.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/trace/throw_stack.hpp"
#include "plindor/utility/serializer.hpp"

#include <cxxabi.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace plindor::middleware {

namespace {

// The dynamic type of the exception being handled, demangled.
std::string FaultType() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (!type) return "unknown";
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                   &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type->name());
}

}  // namespace

std::string errorToString(std::exception_ptr fault) {
  try {
    std::rethrow_exception(fault);
  } catch (const log::Panic& p) {
    try {
      return log::FormatMainLine(log::Level::Panic, std::chrono::system_clock::now(), p.what(), {});
    } catch (const std::exception& e) {
      return std::string("recover错误:") + e.what();
    }
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s ? std::string(s) : std::string();
  } catch (...) {
    return "fault of type " + FaultType();
  }
}

void Recover(http::Context& c) {
  // The first handler of every request: what the request logs from here on is bounded in rate.
  log::RequestScope scope;
  try {
    c.Next();
  } catch (...) {
    // Recorded where the fault was raised: here the stack holds only the middleware's frames.
    std::string stack = trace::CurrentExceptionStack();
    if (stack.empty()) stack = "(not recorded) fault of type " + FaultType();
    std::string text = errorToString(std::current_exception());
    log::Error("middleware recover: {} \n stack:{} \n", text, stack);
    utility::JSONErrorExit(c, text);
    c.Abort();
  }
}

}  // namespace plindor::middleware
