#include "plindor/server/start.hpp"

#include "plindor/config/env.hpp"
#include "plindor/data/notice.hpp"
#include "plindor/gm/letters/letters.hpp"
#include "plindor/gm/reply_listener.hpp"
#include "plindor/gm/tools/tools_restart.hpp"
#include "plindor/gmdata/gmdata.hpp"
#include "plindor/middleware/logger.hpp"
#include "plindor/middleware/record_sender.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/ws/hub.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace plindor::server {

namespace {
constexpr std::chrono::seconds kToolRecordWait{5};
// Of the stop's time: the operation records' flush and spool keep the last part of it, and
// the steps after the hooks the very end.
constexpr std::chrono::milliseconds kRecordsShare{2'000};
constexpr std::chrono::milliseconds kAfterHooks{250};
constexpr std::chrono::milliseconds kRecordsClose{1'000};

std::chrono::milliseconds Until(std::chrono::steady_clock::time_point t) {
  return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(t - std::chrono::steady_clock::now()),
                  std::chrono::milliseconds(0));
}
}  // namespace

// Each subsystem that owns a start-up step, a long-lived task or a shutdown save fills its slot
// here, e.g. SetShutdownHook(ShutdownHook::SaveToBak, ...). Slots left empty are skipped.
void WireSubsystems() {
  SetTask(Task::ListenRespMsg, [] { gm_services::ListenRespMsg(); });
  // The console cannot name items without the design data: a folder that does not load ends start-up.
  SetStartStep(StartStep::LoadMorvaJson, [] {
    auto folder = gmdata::DesignFolder(config::Getenv("JSON_PATH"), config::Getenv("JSON_VERSION"));
    if (auto loaded = gmdata::LoadMorvaJson(folder); !loaded) {
      log::Flush();  // the line naming the folder, before the process ends without exit handlers
      std::fprintf(stderr, "%s\n", loaded.error().message.c_str());
      std::fflush(nullptr);
      std::_Exit(1);
    }
  });
  SetStartStep(StartStep::EmailCron, [] { gm_services::EmailCron(); });
  // SaveEmailDb logs its own failure.
  SetShutdownHook(ShutdownHook::SaveEmailDb, [] {
    gm_services::SaveEmailDb();
    return Result<void>{};
  });
  SetTask(Task::NotifyBoardCast, [] { ws::NotifyBoardCast(); });
  SetShutdownHook(ShutdownHook::SaveToBak, [] { return data::SaveToBak(); });
  // The run's record gets its output so far before the process ends.
  SetShutdownHook(ShutdownHook::StopToolRuns, [] {
    return gm::Tools().StopForShutdown(std::min<std::chrono::milliseconds>(kToolRecordWait,
                                                                           Until(StopDeadline() - kRecordsShare)));
  });
  // Last, so that it takes the records of the requests served during the other saves. Within its
  // one wait the requests answered before the stop hand their records over, then what waits is
  // stored or spooled.
  // The records' close (spooling what is left, the spool's close) keeps a second of its own.
  SetShutdownHook(ShutdownHook::FlushAdminLog, [] {
    auto deadline = StopDeadline() - kAfterHooks;
    middleware::WaitForRecordsHandedOver(deadline - kRecordsClose);
    middleware::CloseOperationRecords(Until(deadline));
    return Result<void>{};
  });
}

}  // namespace plindor::server
