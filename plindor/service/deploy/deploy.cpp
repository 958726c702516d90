/*
 * Starts deployment and stop runs on container targets, takes in each script's outcome, closes
 * runs that stay silent and reads their logs back. Task and Stop write a run row in a transaction
 * and push the remote command only after the commit; the script later answers through Notify,
 * which finds the run by its trace id. Notify and the sweep compete for the same row, so both
 * close it with a write conditional on the status they read, and only the one that changed a row
 * goes on to the target, the batch counters and the console message. The batch counters must be
 * raised before AnnounceIfComplete is asked whether the batch is done.
 */
#include "plindor/service/deploy/deploy.hpp"

#include "plindor/config/db.hpp"
#include "plindor/config/env.hpp"
#include "plindor/docker/deploy.hpp"
#include "plindor/config/permissions.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/db.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/schema/model/admin_role.hpp"
#include "plindor/schema/deploy_targets.hpp"
#include "plindor/schema/model/server_deploy.hpp"
#include "plindor/schema/model/server_deploy_stat.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/user_envelope.hpp"
#include "plindor/utility/character/character.hpp"
#include "plindor/ws/hub.hpp"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <map>

namespace plindor::service {

const sDeploy Deploy;

namespace {

constexpr std::string_view kProcessMarker = "要开始的进程内容：";
// How the sweep's note begins: a run closed with it may still take the outcome of a late callback.
constexpr std::string_view kTimeoutNote = "部署超时：";

// The note's text is data here: status 4 alone also covers failed scripts and failed starts, so
// the prefix is what tells a timeout apart. Any change to the sweep's wording must keep this
// beginning, or late callbacks would be refused.
bool ClosedByTimeout(const model::ServerDeployLog& run) {
  return run.Status == kRunFailed && run.ErrorMsg.starts_with(kTimeoutNote);
}

// Serves both trace ids and batch ids. The trace id is the key by which a callback finds its run,
// so it has to be unique across runs.
std::string NewId() { return character::Md5Content(character::RandStringRunes(32)); }

// Only the year changes; month, day and clock time stay, so 2024-02-29 less 20 years gives
// 2004-02-29.
orm::Time YearsBefore(orm::Time now, int years) {
  auto w = now.ToWall();
  return orm::Time::FromWall(w.year - years, w.month, w.day, w.hour, w.minute, w.second, w.micro);
}

// SendToAdmin only queues on each console's bounded write queue, so a slow console never holds
// up the request or the script's answer.
void SendLater(std::int64_t admin_id, std::int64_t id, int code, std::string msg) {
  ws::Msg m;
  m.Type = kMsgTypeDeploy;
  m.Id = id;
  m.Code = code;
  m.Msg = std::move(msg);
  ws::SendToAdmin(admin_id, m);
}

// One wording for a callback, a failed start and a timeout. The text after the colon is whatever
// the caller passes, so it may come from this back end rather than from the remote server.
std::string ResultText(bool ok, const std::string& name, const std::string& msg) {
  return ok ? fmt::format("应用[{}]部署成功。远程服务器提示：{}", name, msg)
            : fmt::format("应用[{}]部署失败。远程服务器提示：{}", name, msg);
}

// After any change of a batch's counters: the one caller whose conditional write marks the batch
// complete announces it, to the administrator of the run that completed it.
Result<void> AnnounceIfComplete(const orm::DB& db, const model::ServerDeployLog& run) {
  auto marked = schema::MarkDeployBatchNotified(db, run.BatchID, orm::Time::Now());
  if (!marked) {
    log::Warn("Updates ServerDeployStat err:{}", marked.error().message);
    return std::unexpected(marked.error());
  }
  // False is not an error: this caller's write did not mark the batch, so it has nothing to
  // announce.
  if (!*marked) return {};
  auto st = query::Use(db).ServerDeployStat();
  auto batch = st.Where(st.BatchID.Eq(run.BatchID)).First();
  if (!batch) {
    log::Warn("stat err:{}", batch.error().message);
    return std::unexpected(batch.error());
  }
  // The code is 0 even when runs of the batch failed or timed out; the three counts in the text
  // carry the outcome.
  SendLater(run.AdminID, run.ID, 0,
            fmt::format("批量部署任务全部执行完毕，成功:{},失败:{},超时:{}", batch->Success, batch->Fail, batch->Timeout));
  return {};
}

// The thirty-second guard: the seconds still to wait before the target may run again, or 0 for
// a target that has never run. A failed read is its error: an unknown wait lets nothing through.
Result<std::int64_t> GuardWait(const orm::DB& db, std::int64_t target_id, orm::Time now) {
  // Looks at the target's runs of either publish type and any status, so a stop or a failed start
  // also holds back the next request. With the last run created at second 1000, a request at 1012
  // gets 18 and one at 1030 gets 0.
  auto t = query::Use(db).ServerDeployLog();
  auto last = t.Where(t.DeployID.Eq(target_id)).Order(t.CreatedAt.Desc()).First();
  if (!last) {
    if (orm::IsRecordNotFound(last.error())) return 0;
    return std::unexpected(last.error());
  }
  std::int64_t left = last->CreatedAt.Unix() + 30 - now.Unix();
  return left > 0 ? left : 0;
}

// The target's row, locked for the rest of the transaction so two requests for one target
// cannot both pass the guard.
Result<model::ServerDeploy> LockTarget(const orm::DB& tx, std::int64_t id) {
  // Call it with the transaction's own handle and before GuardWait: the lock makes the second
  // request wait here until the first has committed its run, which the guard then sees.
  auto t = query::Use(tx).ServerDeploy();
  return t.Clauses(orm::Locking{}).Where(t.ID.Eq(id)).First();
}

// One process expected in the container: entry is its command as "./name", seen turns true once a
// line of the process listing ends with it.
struct Watched {
  std::string entry;
  bool seen = false;
};

// For log lines only, in the form [{Name:./a IsExist:true} {Name:./b IsExist:false}].
std::string WatchedText(const std::vector<Watched>& w) {
  std::string out = "[";
  for (size_t i = 0; i < w.size(); ++i)
    out += (i ? " " : "") + fmt::format("{{Name:{} IsExist:{}}}", w[i].entry, w[i].seen ? "true" : "false");
  return out + "]";
}

// The checks of a deployment run's log and processes; they may replace code and message.
void CheckDeployment(const orm::Context& ctx, const model::ServerDeploy& target, const DeployLogViewModel& r,
                     std::int64_t& code, std::string& msg) {
  // The checks go from the log text to the live container and stop at the first finding. Code 1
  // means the log shows a problem, code 2 that the container could not be asked or lacks a
  // process. Where the run's choice of processes cannot be read, the function returns with the
  // script's own code and message untouched.
  log::Warn("parsingError log:{{ID:{} TraceID:{} LogFile:{} Status:{}}}", r.run.ID, r.run.TraceID, r.run.LogFile,
            r.run.Status);
  // One match anywhere in the log is enough, and it replaces even a failure message the script
  // sent itself.
  if (r.LogContent.find("level=error") != std::string::npos) {
    code = 1;
    msg = "拉取json配置异常，请检查";
    return;
  }
  // What follows the marker on its line is the comma-separated list of processes; it is also what
  // the choice "all" expands to further down.
  auto processes = extractFromFlagToEnd(r.LogContent, kProcessMarker);
  if (!processes) {
    code = 1;
    msg = "未找到本次需要启动的进程信息，请检查";
    return;
  }
  log::Info("本次启动进程: {}\n", *processes);
  boost::system::error_code ec;
  // Extra is the JSON that Task stored, such as {"deployServ":["all"]}. Anything else ends the
  // check here without changing the outcome.
  auto extra = boost::json::parse(r.run.Extra, ec);
  if (ec || !extra.is_object()) {
    log::Info("parsingError 1: {}\n", ec ? ec.message() : "not an object");
    return;
  }
  auto* serv = extra.as_object().if_contains("deployServ");
  if (!serv) {
    log::Info("parsingError 2: {}\n", r.run.Extra);
    return;
  }
  if (!serv->is_array()) {
    log::Info("parsingError 3: {} {}\n", boost::json::serialize(*serv), serv->is_string() ? "string" : "other");
    return;
  }
  std::vector<std::string> chosen;
  for (const auto& v : serv->as_array())
    if (v.is_string()) chosen.emplace_back(v.as_string().c_str());
  log::Info("parsingError 4: {}\n", fmt::join(chosen, " "));
  std::vector<std::string> names = chosen;
  // Only a lone "all" expands: with "a,b" in the log the names become a and b. A choice of "all"
  // next to another name is taken literally. Nothing is trimmed around the commas.
  if (chosen.size() == 1 && chosen[0] == "all") {
    names.clear();
    size_t start = 0;
    for (;;) {
      size_t comma = processes->find(',', start);
      // On the last name comma is npos, so the length is huge and substr cuts it at the end of the
      // text.
      names.push_back(processes->substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  // The process "vandrel" is left out of the watch. If nothing else was chosen the list is empty
  // and the script's outcome stands without asking Docker.
  std::vector<Watched> watched;
  for (const auto& n : names)
    if (n != "vandrel") watched.push_back({"./" + n});
  log::Info("parsingError 5: {}\n", WatchedText(watched));
  if (watched.empty()) {
    log::Warn("GameAlarm monitor is not set");
    return;
  }
  // Asked last, since it needs the remote host. A host that does not answer turns the run into a
  // failure even when the script reported success.
  auto ps = docker::GetMorvaProcess({ctx, target});
  if (!ps) {
    code = 2;
    msg = "docker通讯异常:[" + ps.error().message + "]";
    return;
  }
  std::string out = docker::Demultiplex(*ps);
  log::Info("parsingError 7: {}\n", out);
  size_t pos = 0;
  // Compares the last word of each line, so a line "12 ./alpha" marks the entry ./alpha. The whole
  // word must match: ./alpha2 does not count for ./alpha.
  while (pos <= out.size()) {
    size_t nl = out.find('\n', pos);
    std::string_view line(out.data() + pos, (nl == std::string::npos ? out.size() : nl) - pos);
    auto sp = line.rfind(' ');
    std::string_view last = sp == std::string_view::npos ? line : line.substr(sp + 1);
    for (auto& w : watched)
      if (last == w.entry) w.seen = true;
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  log::Info("monitor： {}\n  method=Notify", WatchedText(watched));
  // Names the first missing process in the order of the list; substr(2) takes off the "./" added
  // above.
  for (const auto& w : watched)
    if (!w.seen) {
      code = 2;
      msg = "服务启动异常，未监测进程到:[" + w.entry.substr(2) + "]";
      return;
    }
}

}  // namespace

std::chrono::seconds DeployRunDeadline() {
  std::string v = config::Getenv("DEPLOY_RUN_TIMEOUT_MINUTES");
  long long minutes = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), minutes);
  // A week at most: the deadline is subtracted from a time in microseconds, which a larger
  // count would wrap.
  constexpr long long kMaxMinutes = 7 * 24 * 60;
  // The whole value must be a number within range: "90" gives 90 minutes, while "90m", "0", "-5"
  // and "20000" (above the 10080 of a week) fall back to 30. The comparison of p with the end is
  // what rejects trailing characters.
  if (v.empty() || ec != std::errc{} || p != v.data() + v.size() || minutes <= 0 || minutes > kMaxMinutes) minutes = 30;
  return std::chrono::minutes(minutes);
}

// Compares whole segments between slashes, so "a/../b" and ".." are caught while "a/..b" and
// "a...b" pass.
bool HasDotDotSegment(std::string_view path) {
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    // With no further slash the length wraps to a huge value, which substr limits to the rest of
    // the path, so the last segment is tested too.
    if (path.substr(start, slash - start) == "..") return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

// Goes line by line and drops a closing CR first, so the result carries no line ending. A marker
// at the very end of its line is a success with an empty string; only a text without the marker is
// an error.
Result<std::string> extractFromFlagToEnd(std::string_view text, std::string_view marker) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, (nl == std::string_view::npos ? text.size() : nl) - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto at = line.find(marker); at != std::string_view::npos) return std::string(line.substr(at + marker.size()));
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return Fail("startFlag not found");
}

std::string CleanDeployLog(std::string_view text) {
  // UTF-8 with each invalid byte as U+FFFD, NULs dropped.
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size(), i = 0;
  while (i < n) {
    unsigned char c = s[i];
    // The lead byte's high bits give the length of the sequence; 0 stands for a byte that cannot
    // begin one, such as a stray continuation byte.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // The length test must come before the continuation bytes are read, or a sequence cut off at
    // the end would be read past the buffer.
    bool ok = len > 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) ok = (s[i + k] & 0xC0) == 0x80;
    if (ok && len > 1) {
      std::uint32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
      for (size_t k = 1; k < len; ++k) cp = cp << 6 | (s[i + k] & 0x3F);
      // Refuses overlong forms, surrogates and values above 0x10FFFF. The bytes C0 80 decode to 0,
      // below the 0x80 that two bytes require, and become two replacement characters.
      ok = (len == 2 && cp >= 0x80) || (len == 3 && cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) ||
           (len == 4 && cp >= 0x10000 && cp <= 0x10FFFF);
    }
    if (!ok) {
      out += "\xEF\xBF\xBD";
      // Moves on by one byte only, so good text after a broken lead byte survives: E4 41 becomes
      // U+FFFD and "A".
      ++i;
      continue;
    }
    if (c != 0) out.append(text.substr(i, len));
    i += len;
  }
  // Removes each occurrence in one pass from left to right; text that only comes together through
  // a removal is not searched again.
  auto erase_all = [&](std::string_view what) {
    std::string r;
    r.reserve(out.size());
    size_t p = 0;
    for (size_t at; (at = out.find(what, p)) != std::string::npos; p = at + what.size()) r.append(out, p, at - p);
    r.append(out, p);
    out = std::move(r);
  };
  // The byte pair goes first, so a pair lying inside a coloured label cannot keep the label from
  // being found.
  erase_all(std::string_view("\x01\x10", 2));
  erase_all("\x1b[36mINFO\x1b[0m");
  return out;
}

// The two answers that need no database come first. A missing role is a plain no, while any other
// read failure is passed on so the caller can tell it from a refusal.
Result<bool> MayNameLogPath(std::int64_t role_id) {
  if (role_id == config::kSuperRole) return true;
  if (role_id <= 0) return false;
  auto rt = query::Use(config::AdminDB()).AdminRole();
  auto role = rt.Where(rt.ID.Eq(role_id)).First();
  if (!role) {
    if (orm::IsRecordNotFound(role.error())) return false;
    return std::unexpected(role.error());
  }
  if (role->Status != 1) return false;
  auto ids = config::ParsePermissionIds(role->Permissions);
  // A permission list that cannot be parsed grants nothing.
  return ids && std::find(ids->begin(), ids->end(), 7) != ids->end();
}

utility::Response sDeploy::LogView(const orm::Context& ctx, std::int64_t run_id, const std::string& log_file,
                                   std::int64_t role_id) const {
  bool may = false;
  // The role is looked up only when a path was asked for, so a failing role read cannot block the
  // ordinary view. A path that is not granted raises no error here; getDeployLog just leaves it
  // aside.
  if (!log_file.empty()) {
    auto granted = MayNameLogPath(role_id);
    if (!granted) return BadInput(granted.error());
    may = *granted;
  }
  auto read = getDeployLog(ctx, run_id, log_file, may);
  // The error must be tested before the view is used: both can be set at once, and without an
  // error the view is always there.
  if (read.error) return BadInput(*read.error);
  auto data = orm::ToJson(read.view->run);
  data.as_object()["stdout"] = read.view->LogContent;
  return Ok("OK", std::move(data));
}

// Fills the view as soon as the run is found, so a later failure returns the run with empty log
// text beside the error. LogView answers the error, while Notify goes on with the view.
sDeploy::LogRead sDeploy::getDeployLog(const orm::Context& ctx, std::int64_t run_id, const std::string& requested,
                                       bool may_request_path) const {
  LogRead out;
  auto q = query::Use(config::DB());
  auto lt = q.ServerDeployLog();
  auto run = lt.WithContext(ctx).Where(lt.ID.Eq(run_id)).First();
  if (!run) {
    out.error = run.error().message == "record not found" ? Error("操作记录不存在") : run.error();
    return out;
  }
  out.view = DeployLogViewModel{*run, {}};
  auto dt = q.ServerDeploy();
  auto target = dt.WithContext(ctx).Where(dt.ID.Eq(run->DeployID)).First();
  if (!target) {
    out.error = target.error();
    return out;
  }
  // The path stored with the run wins over the requested one. The segment check comes after the
  // choice, so it covers both.
  std::string path = run->LogFile;
  if (path.empty() && may_request_path) path = requested;
  if (HasDotDotSegment(path)) {
    out.error = Error("日志路径不合法");
    return out;
  }
  auto raw = docker::ReadDeployLog({ctx, *target, path});
  if (!raw) {
    out.error = raw.error();
    return out;
  }
  // Frames come off by their length headers first, so none of their bytes reach the text.
  out.view->LogContent = CleanDeployLog(docker::Demultiplex(*raw));
  return out;
}

// Works in two phases: all run rows and the batch row are written in one transaction, then the
// commands are pushed. An error on any target in the first phase rolls back the whole batch before
// a script has started.
utility::Response sDeploy::Task(const DeployCaller& caller, std::int64_t, const std::string& version, std::int64_t,
                                const std::vector<std::int64_t>& ids,
                                const std::vector<std::string>& deploy_serv) const {
  orm::DB db = config::DB();
  std::string batch_id = NewId();
  // Task applies the waiting time only in release mode, whereas Stop applies it in every mode.
  bool guard = config::Getenv("ADMIN_MODE") == "release";
  std::vector<docker::PushDeployTaskInput> commands;
  auto tx_result = db.Transaction([&](orm::DB tx) -> Result<void> {
    orm::Time now = orm::Time::Now();
    // The row locks add up over the loop and are held until the commit. In release mode an id
    // given twice refuses the request: the second pass finds the run just created with the same
    // now and gets a wait of 30 seconds.
    for (std::int64_t id : ids) {
      auto target = LockTarget(tx, id);
      if (!target) return std::unexpected(target.error());
      if (guard) {
        auto left = GuardWait(tx, id, now);
        if (!left) return std::unexpected(left.error());
        if (*left > 0) return Fail(fmt::format("距离上次部署时间过近，请稍后{}秒后再试  id:{}", *left, id));
      }
      boost::json::array serv;
      for (const auto& s : deploy_serv) serv.emplace_back(s);
      model::ServerDeployLog run;
      run.AdminID = caller.admin_id;
      run.DeployID = target->ID;
      run.TraceID = NewId();
      run.BatchID = batch_id;
      run.ContainerName = target->ContainerName;
      run.Name = target->Name;
      run.PublishType = kPublishDeploy;
      run.Version = version;
      // CheckDeployment reads this back when the callback arrives, so the key and the array of
      // strings must match on both sides.
      run.Extra = boost::json::serialize(boost::json::object{{"deployServ", std::move(serv)}});
      run.Status = kRunRunning;
      // An open run carries an end that lies before its start; the callback, the sweep or a failed
      // start writes the real one.
      run.EndAt = YearsBefore(now, 20);
      run.CreatedAt = now;
      auto lt = query::Use(tx).ServerDeployLog();
      if (auto c = lt.WithContext(caller.ctx).Create(run); !c) return std::unexpected(c.error());
      if (run.ID <= 0) return Fail(fmt::format("创建失败，请稍后重试！ id:{}", id));
      log::Warn("DeployTask createData:{{ID:{} DeployID:{} TraceID:{} BatchID:{}}}", run.ID, run.DeployID, run.TraceID,
                run.BatchID);
      // Only collected here. Each command keeps its own copy of the target and of the run with its
      // new ID, which the second phase uses for its updates.
      commands.push_back({caller.ctx, *target, run, deploy_serv});
    }
    // The batch row has to be committed together with the runs, because Notify refuses a
    // deployment whose batch it cannot find. Its size is the number of ids.
    auto batch = schema::CreateDeployBatch(tx, caller.admin_id, batch_id, static_cast<std::int64_t>(ids.size()), now);
    if (!batch) return std::unexpected(batch.error());
    return {};
  });
  if (!tx_result) return WriteFailed(tx_result.error());

  // Pushed after the commit, so a fast script's callback finds its run and no row lock is held
  // during remote calls. One failed push does not stop the others, and the answer is still OK: the
  // failure shows in the run row and the console message.
  for (const auto& cmd : commands) {
    auto pushed = docker::PushDeployTask(cmd);
    if (pushed) continue;
    log::Info("task.PushDeployTask return err:{}", pushed.error().message);
    orm::Time now = orm::Time::Now();
    model::ServerDeploy target_row;
    target_row.RunStatus = schema::kContainerMissing;
    target_row.LastSyncAt = now;
    auto dt = query::Use(db).ServerDeploy();
    if (auto w = dt.Where(dt.ID.Eq(cmd.Deploy.ID)).Updates(target_row); !w)
      log::Warn("task.ServerDeploy() Updates LastSyncAt err:{}", w.error().message);
    // This note does not begin as the sweep's does, so ClosedByTimeout is false for the run and a
    // callback for it would be refused.
    std::string text = "创建远程任务失败:" + pushed.error().message + " ";
    model::ServerDeployLog run_row;
    run_row.ErrorMsg = text;
    run_row.Status = kRunFailed;
    run_row.EndAt = now;
    auto lt = query::Use(db).ServerDeployLog();
    if (auto w = lt.Where(lt.ID.Eq(cmd.Log.ID)).Updates(run_row); !w)
      log::Warn("task.ServerDeployLog() Updates LastSyncAt err:{}", w.error().message);
    // Has to precede AnnounceIfComplete below, which can find the batch complete only once this
    // failure is counted.
    if (auto c = schema::CountDeployResult(db, batch_id, false); !c)
      log::Warn("task.ServerDeployLog() Updates server_deploy_stat err:{}", c.error().message);
    if (cmd.Log.AdminID > 0) SendLater(cmd.Log.AdminID, cmd.Deploy.ID, utility::kCodeBadInput, ResultText(false, cmd.Deploy.Name, text));
    // A batch whose last runs all failed to start is complete here; no callback will come.
    (void)AnnounceIfComplete(db, cmd.Log);
  }
  return Ok();
}

// Each id has its own transaction and its own push, one after the other. The first problem ends
// the loop, and stops already pushed for earlier ids stay in effect. These runs get no batch id,
// so no batch counter or summary follows from them.
utility::Response sDeploy::Stop(const DeployCaller& caller, std::int64_t, std::int64_t,
                                const std::vector<std::int64_t>& ids, std::int64_t stop_type) const {
  orm::DB db = config::DB();
  for (std::int64_t id : ids) {
    // Both carry results out of the transaction, whose own result holds nothing but success or an
    // error.
    std::optional<docker::PushDeployStopInput> cmd;
    std::optional<utility::Response> refusal;
    auto tx_result = db.Transaction([&](orm::DB tx) -> Result<void> {
      orm::Time now = orm::Time::Now();
      auto target = LockTarget(tx, id);
      if (!target) return std::unexpected(target.error());
      auto left = GuardWait(tx, id, now);
      if (!left) return std::unexpected(left.error());
      if (*left > 0) {
        refusal = utility::Err(utility::kCodeWriteFailed,
                               fmt::format("Stop 距离上次部署时间过近，请稍后{}秒后再试  id:{}", *left, id));
        // Serves only to roll the transaction back; the caller gets the prepared refusal, which is
        // looked at before the transaction's error.
        return Fail("refused");
      }
      model::ServerDeployLog run;
      run.AdminID = caller.admin_id;
      run.DeployID = target->ID;
      run.TraceID = NewId();
      run.ContainerName = target->ContainerName;
      run.Name = target->Name;
      run.PublishType = kPublishStop;
      // A stop_type of 2 is stored as {"stopType":2}.
      run.Extra = fmt::format("{{\"stopType\":{}}}", stop_type);
      run.Status = kRunRunning;
      run.EndAt = now;
      run.CreatedAt = now;
      auto lt = query::Use(tx).ServerDeployLog();
      if (auto c = lt.WithContext(caller.ctx).Create(run); !c) return std::unexpected(c.error());
      if (run.ID <= 0) {
        refusal = utility::Err(utility::kCodeBadInput, fmt::format("Stop 创建失败，请稍后重试！ id:{}", id));
        return Fail("refused");
      }
      // Set as the last step, so a transaction that succeeded always leaves a command for the push
      // below.
      cmd = docker::PushDeployStopInput{caller.ctx, *target, run, stop_type};
      return {};
    });
    if (refusal) return *refusal;
    if (!tx_result) return WriteFailed(tx_result.error());
    if (auto pushed = docker::PushDeployStop(*cmd); !pushed)
      return utility::Err(utility::kCodeBadInput,
                          fmt::format("Stop 创建远程任务失败:{} id:{}", pushed.error().message, id), pushed.error());
  }
  return Ok();
}

namespace {

// The callback comes from a deployment script, which holds no token: the database's own text (its
// user, host and schema) stays in the log; the back end's (a missing row) is answered.
utility::Response NotifyFault(const Error& e) {
  if (!orm::IsServerError(e)) return utility::Err(utility::kCodeWriteFailed, e.message, e);
  return utility::ErrKeptInLog(utility::kCodeWriteFailed, std::string(utility::kServerBusy), e);
}

}  // namespace

// Takes the outcome in a fixed order: find the run, check log and processes, close the run, then
// update the target, tell the administrator and count the batch. Closing comes before the other
// writes because its row count decides whether this call may make them.
utility::Response sDeploy::Notify(const orm::Context& ctx, std::int64_t code, std::string msg,
                                  const std::string& trace_id, const std::string& log_file) const {
  orm::DB db = config::DB();
  auto q = query::Use(db);
  // Tested before anything is read or written, because the path is stored with the run and later
  // used to read the log.
  if (HasDotDotSegment(log_file)) return utility::Err(utility::kCodeBadInput, "参数错误", Error("日志路径不合法"));
  auto lt = q.ServerDeployLog();
  auto run = lt.WithContext(ctx).Where(lt.TraceID.Eq(trace_id)).Order(lt.ID).First();
  if (!run) {
    log::Warn("first err:{}", run.error().message);
    return NotifyFault(run.error());
  }
  // A script slower than the sweep's deadline still reports what it did, and that is what counts.
  if (run->Status != kRunRunning && !ClosedByTimeout(*run))
    return utility::Err(utility::kCodeWriteFailed, "操作记录不存在");
  auto dt = q.ServerDeploy();
  auto target = dt.WithContext(ctx).Where(dt.ID.Eq(run->DeployID)).First();
  if (!target) {
    log::Warn("deploy err:{}", target.error().message);
    return NotifyFault(target.error());
  }
  bool deployment = run->PublishType == kPublishDeploy;
  // A stop has neither a batch nor a log check, so the script's code decides it alone. For a
  // deployment the batch row is read just to be sure it exists before anything is written.
  if (deployment) {
    auto st = q.ServerDeployStat();
    auto batch = st.WithContext(ctx).Where(st.BatchID.Eq(run->BatchID)).Order(st.ID).First();
    if (!batch) {
      log::Warn("stat err:{}", batch.error().message);
      return NotifyFault(batch.error());
    }
    // The script may name the path, as a run that is still open has none stored. If the log cannot
    // be read, the checks still run on empty text, find no marker and turn the outcome into code
    // 1.
    auto read = getDeployLog(ctx, run->ID, log_file, true);
    if (read.error) log::Warn("解析日志失败:{}", read.error->message);
    if (read.view) CheckDeployment(ctx, *target, *read.view, code, msg);
  }
  // Taken after the checks, which may have replaced the code.
  bool ok = code == 0;
  // Written only while the run is as read: running, or closed by the sweep with the note read. A
  // sweep that closes it meanwhile leaves it to the late path; a second callback finds it closed.
  auto close = [&](const model::ServerDeployLog& as_read) -> Result<std::int64_t> {
    model::ServerDeployLog run_row;
    run_row.LogFile = log_file;
    // A late message "x" becomes "x（此前部署超时：…）". The note no longer stands at the beginning, so the
    // run stops counting as closed by timeout and a further callback is refused.
    run_row.ErrorMsg = ClosedByTimeout(as_read) ? msg + "（此前" + as_read.ErrorMsg + "）" : msg;
    run_row.Status = ok ? kRunSucceeded : kRunFailed;
    run_row.EndAt = orm::Time::Now();
    // With the status in the condition, the database lets only one of callback and sweep change
    // the row; the other gets a count of 0.
    if (!ClosedByTimeout(as_read))
      return lt.WithContext(ctx).Where(lt.ID.Eq(as_read.ID), lt.Status.Eq(kRunRunning)).Updates(run_row);
    // The exact note is part of the condition, so of two late callbacks the second matches nothing
    // once the first has rewritten it.
    return lt.WithContext(ctx)
        .Where(lt.ID.Eq(as_read.ID), lt.Status.Eq(kRunFailed), lt.ErrorMsg.Eq(as_read.ErrorMsg))
        .Updates(run_row);
  };
  auto w = close(*run);
  // No row changed although the run was read as running: someone closed it in between. The fresh
  // read tells whether it was the sweep, which allows one more try, or another callback, which
  // ends in the refusal below.
  if (w && *w == 0 && run->Status == kRunRunning) {
    auto again = lt.WithContext(ctx).Where(lt.ID.Eq(run->ID)).First();
    if (!again) {
      log::Warn("first err:{}", again.error().message);
      return NotifyFault(again.error());
    }
    if (ClosedByTimeout(*again)) {
      // Replaces the run as well, so that the note kept in the message and the late flag below
      // follow from the sweep's version.
      run = std::move(again);
      w = close(*run);
    }
  }
  if (!w) {
    log::Warn("Updates ServerDeployLog err:{}", w.error().message);
    return NotifyFault(w.error());
  }
  if (*w == 0) return utility::Err(utility::kCodeWriteFailed, "操作记录不存在");
  // Judged from the run as it was read before the write, not from the row as it stands now.
  const bool late = ClosedByTimeout(*run);
  // A late outcome is the target's only while no newer run of it has begun.
  bool newest = true;
  // Only a late outcome needs this read; ids grow with each run, so the highest id of the target
  // is its newest run.
  if (late) {
    auto last = lt.WithContext(ctx).Where(lt.DeployID.Eq(target->ID)).Order(lt.ID.Desc()).First();
    if (!last) {
      log::Warn("newest run err:{}", last.error().message);
      return NotifyFault(last.error());
    }
    newest = last->ID == run->ID;
  }
  if (newest) {
    model::ServerDeploy target_row;
    target_row.DeployStatus = ok ? schema::kDeploySucceeded : schema::kDeployFailed;
    if (auto t = dt.WithContext(ctx).Where(dt.ID.Eq(target->ID)).Updates(target_row); !t) {
      log::Warn("Updates ServerDeploy err:{}", t.error().message);
      return NotifyFault(t.error());
    }
  }
  // An admin id of 0 means the request carried no login, so there is no console to tell.
  if (run->AdminID > 0) SendLater(run->AdminID, run->ID, ok ? 0 : utility::kCodeBadInput, ResultText(ok, run->Name, msg));
  // The sweep counted the run as timed out in its batch and completed the batch: its summary,
  // already sent, stands.
  if (deployment && !late) {
    // A failed count is logged and does not undo the outcome already written.
    if (auto c = schema::CountDeployResult(db, run->BatchID, ok); !c)
      log::Warn("Notify Updates server_deploy_stat {} err:{}", ok ? "success" : "fail", c.error().message);
    if (auto a = AnnounceIfComplete(db, *run); !a)
      return NotifyFault(a.error());
  }
  return Ok();
}

// Reads the overdue runs first and then closes them one by one. With a deadline of 30 minutes at
// 12:00:00, a run created at 11:29:59 is due and one created at exactly 11:30:00 is not. The
// result counts only runs that this call closed itself.
Result<int> sDeploy::CloseTimedOutRuns(orm::Time now, std::chrono::seconds deadline) const {
  orm::DB db = config::DB();
  auto lt = query::Use(db).ServerDeployLog();
  auto due = lt.Where(lt.Status.Eq(kRunRunning),
                      lt.CreatedAt.Lt(orm::Time::FromUnixMicro(now.UnixMicro() - deadline.count() * 1'000'000)))
                 .Order(lt.ID)
                 .Find();
  if (!due) return std::unexpected(due.error());
  int closed = 0;
  long long minutes = deadline.count() / 60;
  for (const auto& run : *due) {
    // Must begin with kTimeoutNote, since ClosedByTimeout recognises the run by it. The minutes
    // are whole ones, so a deadline of 90 seconds reads as 1.
    std::string text = fmt::format("部署超时：脚本在{}分钟内没有回调", minutes);
    model::ServerDeployLog row;
    row.Status = kRunFailed;
    row.ErrorMsg = text;
    row.EndAt = now;
    auto w = lt.Where(lt.ID.Eq(run.ID), lt.Status.Eq(kRunRunning)).Updates(row);
    // One failed write does not end the sweep; that run keeps status 2 and is due again next time.
    if (!w) {
      log::Warn("CloseTimedOutRuns ServerDeployLog Updates err:{}", w.error().message);
      continue;
    }
    if (*w == 0) continue;  // a callback closed it meanwhile
    ++closed;
    model::ServerDeploy target_row;
    target_row.DeployStatus = schema::kDeployFailed;
    auto dt = query::Use(db).ServerDeploy();
    if (auto t = dt.Where(dt.ID.Eq(run.DeployID)).Updates(target_row); !t)
      log::Warn("CloseTimedOutRuns ServerDeploy Updates err:{}", t.error().message);
    if (run.AdminID > 0) SendLater(run.AdminID, run.ID, utility::kCodeBadInput, ResultText(false, run.Name, text));
    // A stop belongs to no batch, so its handling ends with the message.
    if (run.PublishType != kPublishDeploy || run.BatchID.empty()) continue;
    // Timeouts have a counter apart from failures, and it must be raised before the batch is
    // tested for completeness.
    if (auto c = schema::CountDeployTimeout(db, run.BatchID); !c)
      log::Warn("CloseTimedOutRuns server_deploy_stat timeout err:{}", c.error().message);
    (void)AnnounceIfComplete(db, run);
  }
  return closed;
}

}  // namespace plindor::service
