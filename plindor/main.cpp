#include <cstdio>
#include <cstdlib>
#include <exception>

#include "plindor/platform/log/log.hpp"
#include "plindor/server/start.hpp"

int main() {
  try {
    plindor::server::Start();
  } catch (const plindor::log::Panic& p) {
    plindor::log::DieOfPanic(p.what());
  } catch (const std::exception& e) {
    plindor::log::DieOfPanic(e.what());
  }
  // Tasks and requests are cut off where they stand: skip static destructors that would race them.
  plindor::log::Flush();
  std::fflush(nullptr);
  std::_Exit(0);
}
