/*
 * Runs the restart script as a child process and turns its output into log lines, console messages
 * and one database row. ToolsRestart claims the single slot, creates the row, starts the script
 * and hands a Run to a detached thread; ReadOutput polls the pipe there, reaps the child, stores
 * the text and frees the slot. running_, stopping_ and pid_ pass between callers and that thread
 * under mutex_, and idle_ tells waiters that the slot is free.
 */
#include "plindor/gm/tools/tools_restart.hpp"

#include "plindor/config/db.hpp"
#include "plindor/config/env.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/platform/bind/text.hpp"
#include "plindor/platform/json/write.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/process/process.hpp"
#include "plindor/platform/tasks/thread_name.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/ws/hub.hpp"

#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace plindor::gm {

namespace {

constexpr std::size_t kReadSize = 1024;
// After the kill, how long output of escaped grandchildren may still hold the pipe open; at
// shutdown the wait for the record is short, so the reading stops sooner.
constexpr int kDrainAfterKillMs = 5'000;
constexpr int kDrainAfterShutdownMs = 1'000;

orm::Time NowSeconds() { return orm::Time::FromUnix(orm::Time::Now().Unix()); }

}  // namespace

std::chrono::seconds RestartTimeLimit(std::string_view value) {
  // A leading plus is refused separately: "+30" ends in the warning and 600 s, while an empty
  // value gives 600 s silently.
  if (auto s = bind::ParseInt(value, 1, kMaxRestartLimitSeconds); s && !value.starts_with('+'))
    return std::chrono::seconds(*s);
  if (!value.empty())
    log::Warn("TOOLS_RESTART_TIMEOUT=\"{}\" 不是 1 到 {} 之间的整秒数，使用 {}", value, kMaxRestartLimitSeconds,
              kDefaultRestartLimitSeconds);
  return std::chrono::seconds(kDefaultRestartLimitSeconds);
}

bool PlainVersion(std::string_view version) {
  if (version.empty() || version.size() > 128) return false;
  for (char ch : version) {
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
              ch == '_' || ch == '-';
    if (!ok) return false;
  }
  return true;
}

std::string CleanOutput(std::string_view piece) {
  std::string valid = json::ToValidUtf8(piece);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size(); ++i) {
    if (valid[i] == '\0') continue;
    // Near the end compare sees fewer than four characters and reports a difference, so nothing
    // past the text is read. On a match i moves by 3 here and by 1 in the loop: the six characters
    // a\n\tb come out as a, CR, LF, b.
    if (valid.compare(i, 4, "\\n\\t") == 0) {
      out += "\r\n";
      i += 3;
      continue;
    }
    out += valid[i];
  }
  return out;
}

struct ToolRestarts::Run {
  model::ToolsRestartLog row;
  process::Child child;
  std::string accumulated;
  std::chrono::seconds limit;
};

ToolRestarts::ToolRestarts(Sender send) : send_(std::move(send)) {
  // On failure both ends are -1: poll passes over a negative descriptor and StopForShutdown skips
  // its write, so runs work without the wake-up.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

ToolRestarts::~ToolRestarts() {
  // The detached thread uses this object, so the kill lets it finish, the wait gives it up to 30
  // s, and only then do the wake descriptors close.
  StopRunning();
  WaitIdle(std::chrono::seconds(30));
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

// Runs in the caller's thread until the reader starts and in the reader from then on, so
// `accumulated` has one user at a time. Without a positive AdminID no message goes out, but the
// text is still logged and collected.
void ToolRestarts::loadStdout(std::string_view piece, std::string& accumulated, const model::ToolsRestartLog& row) const {
  std::string text = CleanOutput(piece);
  log::Info("loadStdout：{}", text);
  accumulated += text;
  if (row.AdminID > 0) send_(row.AdminID, ws::Msg{.Type = kToolOutputType, .Id = row.ID, .Code = 0, .Msg = text});
}

Result<std::int64_t> ToolRestarts::ToolsRestart(const RestartCaller& caller, std::string_view version) {
  if (!PlainVersion(version)) return Fail(std::string(kBadVersion));
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return Fail(std::string(kShuttingDown));
    if (running_) return Fail(std::string(kRestartRunning));
    // Claimed before the database and process work, which runs without the lock: a second call
    // meanwhile is refused. pid_ stays -1 until the script has started.
    running_ = true;
  }
  // A failure between the claim and the thread's start must call this, or later restarts would be
  // refused as still running; afterwards ReadOutput frees the slot.
  auto release = [this] {
    std::lock_guard lock(mutex_);
    running_ = false;
    pid_ = -1;
    idle_.notify_all();
  };

  std::string script = config::Getenv("BIN_PATH") + "/restart.sh";
  std::vector<std::string> argv{"/bin/bash", script, std::string(version)};
  std::string command = argv[0] + " " + argv[1] + " " + argv[2];

  Run run;
  run.limit = RestartTimeLimit(config::Getenv("TOOLS_RESTART_TIMEOUT"));
  run.row.Version = std::string(version);
  run.row.AdminID = caller.admin_id;
  run.row.Username = caller.username;
  run.row.IP = caller.ip;
  run.row.UserAgent = caller.user_agent;
  run.row.Command = command;
  run.row.CreatedAt = run.row.UpdatedAt = NowSeconds();
  auto q = query::Use(config::DB());
  if (auto created = q.ToolsRestartLog().Create(run.row); !created) {
    release();
    return std::unexpected(created.error());
  }
  if (run.row.ID <= 0) {
    release();
    return Fail("创建重启记录失败，请稍后重试！");
  }

  loadStdout("执行命令：" + command + "\r\n", run.accumulated, run.row);
  auto child = process::Start(argv);
  if (!child) {
    log::Warn("ToolsRestart err, command:{} err:{}", command, child.error().message);
    release();
    return std::unexpected(child.error());
  }
  {
    std::lock_guard lock(mutex_);
    // Pairs with StopForShutdown under the same lock: if that came first, it saw pid_ at -1 and
    // the kill falls to the next line; if it comes later, it finds the pid and kills the group
    // there.
    pid_ = child->pid;
    if (stopping_) process::KillGroup(pid_);  // the shutdown came while the run was being set up
  }
  run.child = *child;
  log::Info("OK..");
  std::int64_t id = run.row.ID;
  std::thread([this, run = std::move(run)]() mutable {
    tasks::NameThisThread("tool-output");
    ReadOutput(std::move(run));
  }).detach();
  return id;
}

void ToolRestarts::ReadOutput(Run run) {
  auto deadline = std::chrono::steady_clock::now() + run.limit;
  bool killed = false;
  bool shutdown_noted = false;
  int drain_ms = kDrainAfterKillMs;
  char buf[kReadSize];
  for (;;) {
    if (!shutdown_noted) {
      bool stopping = false;
      {
        std::lock_guard lock(mutex_);
        stopping = stopping_;
      }
      if (stopping) {
        shutdown_noted = killed = true;
        drain_ms = kDrainAfterShutdownMs;
        loadStdout(kStoppedByShutdown, run.accumulated, run.row);
      }
    }
    int wait_ms = drain_ms;
    if (!killed) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Never negative, as poll would then wait without end. The 60 s cap splits a 600 s limit
      // into rounds, each of which looks at stopping_ again, even without a wake pipe.
      wait_ms = static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(left.count(), 60'000)));
    }
    // The wake byte is not read out, so once the shutdown is noted -1 takes the descriptor's
    // place; otherwise poll would return at once each time and the drain time could not run out.
    pollfd p[2] = {{run.child.output, POLLIN, 0}, {shutdown_noted ? -1 : wake_[0], POLLIN, 0}};
    int ready = ::poll(p, 2, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    // Only the wake byte arrived: go round to see stopping_ instead of blocking in read. With
    // output pending, the read comes first and the flag is seen in the next round.
    if (ready > 0 && (p[1].revents & POLLIN) && !(p[0].revents & (POLLIN | POLLHUP))) continue;
    if (ready == 0) {
      if (killed) break;  // something the script left behind still holds the pipe
      if (std::chrono::steady_clock::now() < deadline) continue;
      process::KillGroup(run.child.pid);
      killed = true;
      loadStdout("执行超时，已停止：超过 " + std::to_string(run.limit.count()) + " 秒\r\n", run.accumulated, run.row);
      continue;
    }
    ssize_t n = ::read(run.child.output, buf, sizeof buf);
    if (n > 0) {
      loadStdout(std::string_view(buf, static_cast<std::size_t>(n)), run.accumulated, run.row);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) loadStdout(std::string("stdout.Read err:") + std::strerror(errno) + "\r\n", run.accumulated, run.row);
    break;
  }
  ::close(run.child.output);
  if (auto waited = process::Wait(run.child.pid); !waited)
    loadStdout("cmd.Wait() err:" + waited.error().message + "\r\n", run.accumulated, run.row);

  orm::Time now = NowSeconds();
  auto q = query::Use(config::DB());
  auto t = q.ToolsRestartLog();
  auto updated = t.Where(t.ID.Eq(run.row.ID))
                     .Updates({{"stdout", orm::Value(run.accumulated)},
                               {"latency", orm::Value(now.Unix() - run.row.CreatedAt.Unix())},
                               {"updated_at", orm::Value(now)}});
  if (!updated) log::Info("restartModel Updates err：{}", updated.error().message);
  // A throwaway string: the row's update is already done, so this closing line reaches the log and
  // the console but not the stored stdout.
  std::string last;
  loadStdout("restart complete", last, run.row);

  // Comes last, so WaitIdle returns true only after the update was tried. Notifying under the lock
  // keeps a waiting destructor from destroying idle_ while notify_all still uses it.
  std::lock_guard lock(mutex_);
  running_ = false;
  pid_ = -1;
  idle_.notify_all();
}

Result<model::ToolsRestartLog> ToolRestarts::ToolsRestartView(std::int64_t id) const {
  if (id <= 0) return Fail("ID不能为空");
  auto q = query::Use(config::DB());
  auto t = q.ToolsRestartLog();
  return t.Where(t.ID.Eq(id)).First();
}

Result<ToolRestarts::LogPage> ToolRestarts::ToolsRestartLogList(std::int64_t page, std::int64_t page_size) const {
  auto checked = forms::CalculatePage(page, page_size, "Limit");
  if (!checked) return std::unexpected(checked.error());
  const forms::Paging& paging = *checked;
  auto q = query::Use(config::DB());
  auto t = q.ToolsRestartLog();
  LogPage out;
  auto rows = t.Select(t.ID, t.AdminID, t.CreatedAt, t.Username, t.Version, t.IP, t.Command, t.Latency)
                  .Order(t.ID.Desc())
                  .Limit(paging.PerPage)
                  .Offset(paging.Offset)
                  .Find();
  if (!rows) return std::unexpected(rows.error());
  out.rows = std::move(*rows);
  auto total = t.Count();
  if (!total) return std::unexpected(total.error());
  out.total = *total;
  return out;
}

void ToolRestarts::StopRunning() {
  std::lock_guard lock(mutex_);
  if (pid_ > 0) process::KillGroup(pid_);
}

Result<void> ToolRestarts::StopForShutdown(std::chrono::milliseconds timeout) {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (!running_) return {};
    if (pid_ > 0) process::KillGroup(pid_);
    unsigned char b = 1;
    if (wake_[1] >= 0) (void)!::write(wake_[1], &b, 1);
  }
  if (!WaitIdle(timeout))
    return Fail("the tool run was stopped but its record was not written within " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) + " s");
  return {};
}

bool ToolRestarts::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout, [this] { return !running_; });
}

ToolRestarts& Tools() {
  // Not deleted, so no destructor runs at exit and a reading thread that is still busy keeps a
  // live object.
  static ToolRestarts* tools = new ToolRestarts([](std::int64_t admin, const ws::Msg& m) { ws::SendToAdmin(admin, m); });
  return *tools;
}

}  // namespace plindor::gm
