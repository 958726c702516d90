#include "plindor/platform/log/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace plindor::log {

// Until the sinks are set up, lines go to standard error.
namespace {
std::mutex g_mutex;
}

bool Enabled(Level) { return true; }

void Write(Level, std::string_view message, const Fields&) {
  std::lock_guard lock(g_mutex);
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
}

void FatalLine(std::string_view message) {
  Write(Level::Fatal, message);
  std::exit(1);
}

void PanicLine(std::string_view message) {
  Write(Level::Panic, message);
  throw Panic(std::string(message));
}

}  // namespace plindor::log
