#include "plindor/server/start.hpp"

#include "plindor/data/notice.hpp"
#include "plindor/gm/reply_listener.hpp"
#include "plindor/ws/hub.hpp"

namespace plindor::server {

// Each subsystem that owns a start-up step, a long-lived task or a shutdown save fills its slot
// here, e.g. SetShutdownHook(ShutdownHook::SaveToBak, ...). Slots left empty are skipped.
void WireSubsystems() {
  SetTask(Task::ListenRespMsg, [] { gm_services::ListenRespMsg(); });
  SetTask(Task::NotifyBoardCast, [] { ws::NotifyBoardCast(); });
  // SaveToBak logs its own failure.
  SetShutdownHook(ShutdownHook::SaveToBak, [] {
    (void)data::SaveToBak();
    return Result<void>{};
  });
}

}  // namespace plindor::server
