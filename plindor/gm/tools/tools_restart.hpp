// Tool restarts: runs "$BIN_PATH/restart.sh <version>" under /bin/bash, one run at a time, streams
// its output to the administrator's consoles as type-90 websocket messages and records each run
// in tools_restart_log. A run that outlives its time limit (TOOLS_RESTART_TIMEOUT seconds,
// 1 to 86400, default 600) is killed with its process group. Thread-safe; one reading task per run.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/schema/model/tools_restart_log.hpp"
#include "plindor/ws/message.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace plindor::gm {

inline constexpr std::string_view kRestartRunning = "工具重启正在执行，请等本次结束后再试";
inline constexpr std::string_view kShuttingDown = "服务正在关闭，请稍后再试";
inline constexpr std::string_view kStoppedByShutdown = "服务关闭，已停止\r\n";
inline constexpr std::string_view kBadVersion = "版本号只能由字母、数字、点、下划线和短横线组成，最长128个字符";
inline constexpr std::int64_t kToolOutputType = 90;

struct RestartCaller {
  std::int64_t admin_id = 0;
  std::string username = "游客";
  std::string ip;
  std::string user_agent;
};

inline constexpr std::int64_t kDefaultRestartLimitSeconds = 600;
inline constexpr std::int64_t kMaxRestartLimitSeconds = 86'400;

// The time limit a TOOLS_RESTART_TIMEOUT value gives: a whole number of seconds from 1 to a day;
// anything else logs a warning (when set) and gives the default.
std::chrono::seconds RestartTimeLimit(std::string_view value);

// Letters, digits, '.', '_' and '-', 1 to 128 of them.
bool PlainVersion(std::string_view version);

// Each byte that starts no valid UTF-8 sequence becomes U+FFFD, NULs go, and the text "\n\t"
// (backslash, n, backslash, t) becomes CR LF.
std::string CleanOutput(std::string_view piece);

class ToolRestarts {
 public:
  using Sender = std::function<void(std::int64_t admin_id, const ws::Msg& m)>;
  explicit ToolRestarts(Sender send);
  ~ToolRestarts();  // stops a run under way and waits for its task

  // Records the run and starts the script; returns the row id once it has started.
  Result<std::int64_t> ToolsRestart(const RestartCaller& caller, std::string_view version);
  Result<model::ToolsRestartLog> ToolsRestartView(std::int64_t id) const;
  struct LogPage {
    std::vector<model::ToolsRestartLog> rows;
    std::int64_t total = 0;
  };
  Result<LogPage> ToolsRestartLogList(std::int64_t page, std::int64_t page_size) const;

  // Kills the process group of the run under way, if any.
  void StopRunning();
  // True once no run is under way (false when the wait timed out).
  bool WaitIdle(std::chrono::milliseconds timeout);
  // Shutdown: refuses new runs, stops the one under way and waits up to `timeout` until its row
  // holds the output so far, its latency and the line kStoppedByShutdown.
  Result<void> StopForShutdown(std::chrono::milliseconds timeout);

 private:
  struct Run;
  void ReadOutput(Run run);
  void loadStdout(std::string_view piece, std::string& accumulated, const model::ToolsRestartLog& row) const;

  Sender send_;
  std::mutex mutex_;
  std::condition_variable idle_;
  bool running_ = false;
  bool stopping_ = false;  // set once by the shutdown
  pid_t pid_ = -1;
  int wake_[2] = {-1, -1};  // wakes the reading task when the shutdown stops its run
};

// The back end's instance, sending through the websocket hub.
ToolRestarts& Tools();

}  // namespace plindor::gm
