#include "plindor/server/start.hpp"

#include "plindor/config/env.hpp"
#include "plindor/data/notice.hpp"
#include "plindor/gm/reply_listener.hpp"
#include "plindor/gm/tools/tools_restart.hpp"
#include "plindor/gmdata/gmdata.hpp"
#include "plindor/ws/hub.hpp"

#include <cstdio>
#include <cstdlib>

namespace plindor::server {

// Each subsystem that owns a start-up step, a long-lived task or a shutdown save fills its slot
// here, e.g. SetShutdownHook(ShutdownHook::SaveToBak, ...). Slots left empty are skipped.
void WireSubsystems() {
  SetTask(Task::ListenRespMsg, [] { gm_services::ListenRespMsg(); });
  // The console cannot name items without the design data: a folder that does not load ends start-up.
  SetStartStep(StartStep::LoadMorvaJson, [] {
    auto folder = gmdata::DesignFolder(config::Getenv("JSON_PATH"), config::Getenv("JSON_VERSION"));
    if (auto loaded = gmdata::LoadMorvaJson(folder); !loaded) {
      std::fprintf(stderr, "%s\n", loaded.error().message.c_str());
      std::fflush(nullptr);
      std::_Exit(1);
    }
  });
  SetTask(Task::NotifyBoardCast, [] { ws::NotifyBoardCast(); });
  // SaveToBak logs its own failure.
  SetShutdownHook(ShutdownHook::SaveToBak, [] {
    (void)data::SaveToBak();
    return Result<void>{};
  });
  SetShutdownHook(ShutdownHook::StopToolRuns, [] {
    gm::Tools().StopRunning();
    return Result<void>{};
  });
}

}  // namespace plindor::server
