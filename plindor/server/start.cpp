#include "plindor/server/start.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>
#include <thread>

#include "plindor/config/db.hpp"
#include "plindor/config/env.hpp"
#include "plindor/config/init.hpp"
#include "plindor/data/user_cache.hpp"
#include "plindor/middleware/logger.hpp"
#include "plindor/middleware/record_sender.hpp"
#include "plindor/platform/descriptors.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/tasks/thread_name.hpp"
#include "plindor/platform/xlsx/export_files.hpp"
#include "plindor/server/admin_tables.hpp"
#include "plindor/server/cron.hpp"
#include "plindor/server/hinted_indexes.hpp"
#include "plindor/server/http_server.hpp"
#include "plindor/server/pending_columns.hpp"
#include "plindor/server/store_folders.hpp"
#include "plindor/utility/token.hpp"

namespace plindor::server {

namespace {

constexpr std::array<std::string_view, 2> kTaskNames = {"ListenRespMsg", "NotifyBoardCast"};
constexpr std::array<std::string_view, kTaskNames.size()> kTaskThreads = {"gm-replies", "ws-broadcast"};
constexpr std::array<std::string_view, 4> kHookNames = {"SaveEmailDb", "SaveToBak", "StopToolRuns",
                                                      "FlushAdminLog"};

std::array<std::function<void()>, 2> g_steps;
std::array<std::function<void()>, 2> g_tasks;
std::array<std::function<Result<void>()>, kHookNames.size()> g_hooks;

// Self-pipe: the handler only writes the signal number; after() reads it.
int g_signal_pipe[2] = {-1, -1};

void OnSignal(int sig) {
  int saved = errno;
  unsigned char b = static_cast<unsigned char>(sig);
  (void)!::write(g_signal_pipe[1], &b, 1);
  errno = saved;
}

std::string_view SignalName(int sig) {
  switch (sig) {
    case SIGINT: return "interrupt";
    case SIGTERM: return "terminated";
    default: return "signal";
  }
}

sigset_t ShutdownSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Installed first thing at start, so a signal that arrives while the connections open is
// kept and handled once start-up is done.
void InstallSignalHandlers() {
  if (g_signal_pipe[0] >= 0) return;
  if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) log::Panicf("signal pipe: {}", std::strerror(errno));
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
}

bool g_waited = false;
std::chrono::steady_clock::time_point g_stop_deadline{};

int WaitForSignal() {
  InstallSignalHandlers();
  unsigned char b;
  if (g_waited)
    while (::read(g_signal_pipe[0], &b, 1) == 1) {}  // nothing from an earlier wait counts
  g_waited = true;
  // Only this thread takes the signals from now on; every other thread keeps them blocked.
  sigset_t set = ShutdownSignals();
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  for (;;) {
    pollfd p{g_signal_pipe[0], POLLIN, 0};
    if (::poll(&p, 1, -1) < 0 && errno != EINTR) log::Panicf("signal wait: {}", std::strerror(errno));
    if (::read(g_signal_pipe[0], &b, 1) == 1) return b;
  }
}

// A detached thread, named `thread`; a panic there ends the process.
void StartTask(const char* name, std::string_view thread, std::function<void()> fn) {
  std::thread([name, thread, fn = std::move(fn)] {
    tasks::NameThisThread(thread);
    try {
      fn();
    } catch (const log::Panic& p) {
      log::DieOfPanic(p.what());
    } catch (const std::exception& e) {
      log::DieOfPanic(std::string(name) + ": " + e.what());
    }
  }).detach();
}

}  // namespace

void SetStartStep(StartStep slot, std::function<void()> fn) { g_steps[static_cast<size_t>(slot)] = std::move(fn); }
void SetTask(Task slot, std::function<void()> fn) { g_tasks[static_cast<size_t>(slot)] = std::move(fn); }
void SetShutdownHook(ShutdownHook slot, std::function<Result<void>()> fn) {
  g_hooks[static_cast<size_t>(slot)] = std::move(fn);
}

std::chrono::steady_clock::time_point StopDeadline() {
  if (g_stop_deadline == std::chrono::steady_clock::time_point{}) return std::chrono::steady_clock::now() + kStopTime;
  return g_stop_deadline;
}

void after() {
  int sig = WaitForSignal();
  g_stop_deadline = std::chrono::steady_clock::now() + kStopTime;
  log::Info("收到中断信号: {}", SignalName(sig));
  // Requests are not drained, and the process ends right after the saves: from here each
  // request's record is handed over, an administrator's written to the spool, before its answer
  // goes out. Those answered before wait for theirs in the records' flush (FlushAdminLog).
  middleware::SpoolOperationRecordsFromNow();
  middleware::HandRecordsBeforeAnswers();
  // A failed save, thrown or returned, does not stop the shutdown.
  for (size_t i = 0; i < g_hooks.size(); ++i) {
    if (!g_hooks[i]) continue;
    std::string failure;
    try {
      if (auto r = g_hooks[i](); !r) failure = r.error().message;
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (!failure.empty()) log::Warn("{} err: {}", kHookNames[i], failure);
  }
  xlsx::EndExportFiles();  // exports cut off by the end, or begun after it, leave no file
  log::Info("已退出");
  log::Flush();  // the process ends next without exit handlers
}

void Start() {
  InstallSignalHandlers();
  // Blocked while start-up runs and in every thread it starts: a signal would otherwise cut
  // a library's wait short (a connect failing with EINTR) instead of waiting for after().
  sigset_t set = ShutdownSignals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  WireSubsystems();
  config::Init(".env");
  utility::RecognizeOwnTokens();
  data::KeepMissesFor(config::PlayerMissSeconds([](const std::string& key) { return config::Getenv(key.c_str()); },
                                                data::kMissesKeptByDefault.count()));
  if (auto n = xlsx::RemoveStaleExportFiles(xlsx::ExportFolder()))
    log::Info("removed {} export files of stopped processes", n);
  PrepareStoreFolders();
  LockLetterFile();
  OpenRecordSpool();
  CheckAdminTables();
  CheckHintedIndexes();
  CheckPendingWidenings();
  for (auto& step : g_steps)
    if (step) step();
  for (size_t i = 0; i < g_tasks.size(); ++i)
    if (g_tasks[i]) StartTask(kTaskNames[i].data(), kTaskThreads[i], g_tasks[i]);
  // The thread becomes one of the engine's I/O threads once it serves.
  StartTask("http", "http-io", [] { ServeHttp(config::Getenv("ADMIN_SERVER_PORT")); });
  cronStart();
  after();
}

void Main() {
  // glibc raises its trim and mmap thresholds as large blocks come and go (up to 64 MB), and each
  // of its up to 64 arenas then keeps that much free memory at its top for good: a few reports
  // at once left the process holding a gigabyte it had freed. Fixed thresholds give large blocks
  // back when they are freed. A request's blocks below that (a body, its parsed text, a field,
  // the record's masked copy) are freed together at the top of its thread's arena: trimming that
  // top past 4 MiB, not one, keeps them from being given back and touched afresh every request,
  // and bounds what an arena keeps free to that.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 4 << 20);
  // Before anything opens a descriptor: each connection holds one, and the engine sizes its room
  // for connections from this limit.
  RaiseDescriptorLimit();
  try {
    Start();
  } catch (const log::Panic& p) {
    log::DieOfPanic(p.what());
  } catch (const std::exception& e) {
    log::DieOfPanic(e.what());
  }
  // Tasks and requests are cut off where they stand: skip static destructors that would race them.
  log::Flush();
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace plindor::server
