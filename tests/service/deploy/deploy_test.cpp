/*
 * Drives deployments and stops through the deploy service, from starting a script in a container
 * to the script's callback, the sweep of overdue runs and the reading of logs. Task and Stop store
 * a run with its own trace id, and a deployment also a batch, before the script starts; Notify
 * finds the run by that trace id, closes it and updates target and batch. DockerDouble records the
 * commands sent and answers log and process reads from text set by SetLog. That text must
 * therefore be in place before a callback, and a run must exist before its trace id can be
 * reported.
 */
#include "plindor/service/deploy/deploy.hpp"

#include "plindor/docker/deploy.hpp"
#include "plindor/schema/model/server_deploy.hpp"
#include "plindor/schema/model/server_deploy_log.hpp"
#include "plindor/schema/model/server_deploy_stat.hpp"
#include "tests/service/admin_databases.hpp"
#include "tests/support/docker_double.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace plindor::service {
namespace {

using testsupport::DockerDouble;
using testsupport::ExecRecord;
using testsupport::Frame;

// Process list served to Notify. Its checks find world and gate here, but not chapter, which has
// arguments after its name, nor store, whose line ends in a space; NotifyChecksTheLogAndProcesses
// relies on both.
const std::string kPs =
    "root 1 0.0 g1 ./world\nroot 2 0.0 g1 ./gate\nroot 3 0.0 g1 ./chapter -c x\nroot 4 g1 ./store \n";

// Fixture with one engine that answers by command. log_ and ps_ are shared between the test and
// the engine's output callback, and mu_ guards them on both sides.
class DeployService : public AdminDatabases {
 protected:
  void SetUp() override {
    AdminDatabases::SetUp();
    ::setenv("ADMIN_MODE", "debug", 1);
    ::setenv("DEPLOY_SH_URL", "http://scripts/", 1);
    ::setenv("DEPLOY_NOTIFY_URL", "http://back/api/deploy/notify", 1);
    ::setenv("DEPLOY_MORVA_START", "world,gate", 1);
    // Containers g1 to g3 exist; a target named otherwise, such as "gone", cannot be started.
    docker_.SetContainers({{"/g1"}, {"/g2"}, {"/g3"}});
    // The third element of the command is the shell text. A cat gets the log, cut into pieces so
    // the reader must join frames that arrive split, and a ps gets the process list in one frame.
    // Stream 1 is standard output. Other commands, the scripts among them, print nothing.
    docker_.SetOutput([this](const ExecRecord& e) -> std::vector<std::string> {
      std::lock_guard l(mu_);
      if (e.cmd.at(2).starts_with("cat ")) return testsupport::SplitPieces(Frame(1, log_), 5);
      if (e.cmd.at(2).starts_with("ps ")) return {Frame(1, ps_)};
      return {};
    });
  }
  void TearDown() override {
    // Left set, these variables would carry over into later tests of the same process.
    for (const char* k : {"ADMIN_MODE", "DEPLOY_SH_URL", "DEPLOY_NOTIFY_URL", "DEPLOY_MORVA_START"}) ::unsetenv(k);
    AdminDatabases::TearDown();
  }

  // An empty address means the fixture's own engine; a test passes another to reach a host that
  // behaves differently.
  std::int64_t AddTarget(const std::string& container, const std::string& addr = {}) {
    model::ServerDeploy t;
    t.Environment = "debug";
    t.ServerType = "morva";
    t.ContainerName = container;
    t.Name = "name-" + container;
    t.DockerAddr = addr.empty() ? docker_.addr() : addr;
    t.RunStatus = 2;
    t.DeployStatus = 1;
    t.CreatedAt = orm::Time::Now();
    auto dt = Backend().ServerDeploy();
    // LastSyncAt was not set, so its column is left out of the insert and takes the database's
    // default.
    EXPECT_TRUE(dt.Omit(dt.LastSyncAt).Create(t));
    return t.ID;
  }
  std::vector<model::ServerDeployLog> Runs() {
    auto lt = Backend().ServerDeployLog();
    // Ordered by id, so back() is the newest run and the indexes follow the order in which the
    // runs were stored.
    return *lt.Order(lt.ID).Find();
  }
  model::ServerDeployStat Batch(const std::string& id) {
    auto st = Backend().ServerDeployStat();
    return *st.Where(st.BatchID.Eq(id)).First();
  }
  // A deployment of the target that the sweep closed, a minute past its one-minute deadline.
  model::ServerDeployLog TimedOutRun(std::int64_t target) {
    // This log and process list would pass Notify's checks, so a later callback with code 0 turns
    // the run into a success.
    SetLog("要开始的进程内容：world\n", kPs);
    EXPECT_EQ(Deploy.Task(caller_, 0, "1", 2, {target}, {"world"}).code, 0);
    // The sweep takes the current time as an argument, so the test moves it two minutes ahead
    // without waiting. Expecting exactly 1 means that no other open run may be overdue when this
    // helper is called.
    auto later = orm::Time::FromUnix(orm::Time::Now().Unix() + 2 * 60);
    EXPECT_EQ(*Deploy.CloseTimedOutRuns(later, std::chrono::minutes(1)), 1);
    return Runs().back();
  }
  void SetLog(std::string log, std::string ps) {
    std::lock_guard l(mu_);
    log_ = std::move(log);
    ps_ = std::move(ps);
  }

  DockerDouble docker_;
  std::mutex mu_;
  std::string log_, ps_;
  // Administrator 5 is recorded in the runs started by this caller.
  DeployCaller caller_{{}, 5};
};

TEST_F(DeployService, TaskStoresRunsAndBatchAndStartsTheScript) {
  auto a = AddTarget("g1"), b = AddTarget("g2");
  // The version holds a space and a quote to test how it is passed to the shell.
  auto r = Deploy.Task(caller_, 0, "1.2 it's", 2, {a, b}, {"world", "gate"});
  ASSERT_EQ(r.code, 0) << r.msg;
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 2u);
  for (const auto& run : runs) {
    EXPECT_EQ(run.Status, kRunRunning);
    EXPECT_EQ(run.PublishType, kPublishDeploy);
    EXPECT_EQ(run.Extra, R"({"deployServ":["world","gate"]})");
    EXPECT_EQ(run.TraceID.size(), 32u);
    // An open deployment carries an end twenty years before its start, for example 2004 for a run
    // created in 2024, which sets it apart from one that has ended.
    EXPECT_EQ(run.EndAt.ToWall().year + 20, run.CreatedAt.ToWall().year) << "placeholder until the run ends";
    EXPECT_EQ(run.AdminID, 5);
  }
  // The trace id is separate for the two runs because the callback identifies its run by it; the
  // batch id is shared so that their results add up in one row.
  EXPECT_NE(runs[0].TraceID, runs[1].TraceID);
  EXPECT_EQ(runs[0].BatchID, runs[1].BatchID);
  auto batch = Batch(runs[0].BatchID);
  EXPECT_EQ(batch.Total, 2);
  // 1 means the batch still waits for results, and 2 that it is complete.
  EXPECT_EQ(batch.IsNotify, 1);
  auto execs = docker_.Execs();
  ASSERT_EQ(execs.size(), 2u);
  // The script address is put together from DEPLOY_SH_URL, the target's server type and
  // ADMIN_MODE.
  EXPECT_EQ(execs[0].cmd.at(2).find("'http://scripts/morva_deployment_debug.sh'") != std::string::npos, true);
  // Inside single quotes the shell has no escape, so a quote is written by closing the string,
  // adding \' and opening it again: it's becomes 'it'\''s'.
  EXPECT_NE(execs[0].cmd.at(2).find("'1.2 it'\\''s' '" + runs[0].TraceID + "'"), std::string::npos);
  EXPECT_TRUE(execs[0].started);
}

TEST_F(DeployService, TaskRefusalsLeaveNothing) {
  auto a = AddTarget("g1");
  // The existing target comes first and the unknown one second, so the empty tables below show
  // that nothing was written for the first either.
  auto r = Deploy.Task(caller_, 0, "1", 2, {a, 999}, {"all"});
  EXPECT_EQ(r.code, 50001);
  EXPECT_EQ(r.msg, "record not found");
  EXPECT_TRUE(Runs().empty());
  EXPECT_TRUE(Backend().ServerDeployStat().Find()->empty());
  EXPECT_TRUE(docker_.Execs().empty());
  // The guard counts only on release, for deployments.
  ASSERT_EQ(Deploy.Task(caller_, 0, "1", 2, {a, a}, {"world"}).code, 0);
  ::setenv("ADMIN_MODE", "release", 1);
  // The target was deployed twice a moment ago in debug mode, which passed; the same haste is
  // refused on release.
  auto guarded = Deploy.Task(caller_, 0, "1", 1, {a}, {"world"});
  EXPECT_EQ(guarded.code, 50001);
  EXPECT_TRUE(guarded.msg.starts_with("距离上次部署时间过近，请稍后")) << guarded.msg;
  // The two runs of the debug call, and none for the refused one.
  EXPECT_EQ(Runs().size(), 2u);
}

TEST_F(DeployService, StartFailuresCloseTheRunAndCompleteTheBatch) {
  auto a = AddTarget("gone"), b = AddTarget("g1");
  ::unsetenv("ADMIN_MODE");  // no script variant: refused before anything is sent
  // The call itself still answers 0: a script that cannot be started is recorded in its run and is
  // no error of the request.
  auto r = Deploy.Task(caller_, 0, "1", 2, {a, b}, {"world"});
  ASSERT_EQ(r.code, 0);
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 2u);
  for (const auto& run : runs) {
    EXPECT_EQ(run.Status, kRunFailed);
    EXPECT_TRUE(run.ErrorMsg.starts_with("创建远程任务失败:")) << run.ErrorMsg;
    // Closing the run has replaced the placeholder, so its end no longer lies twenty years back.
    EXPECT_FALSE(run.EndAt.ToWall().year + 20 == run.CreatedAt.ToWall().year) << "an ended run has its end";
  }
  EXPECT_TRUE(docker_.Execs().empty());
  auto batch = Batch(runs[0].BatchID);
  EXPECT_EQ(batch.Fail, 2);
  EXPECT_EQ(batch.IsNotify, 2) << "no callback will come: the batch is complete";

  ::setenv("ADMIN_MODE", "debug", 1);
  // Here the mode is valid but the engine does not list the container, which leads to another
  // message and marks the target as missing, 4.
  auto c = AddTarget("gone2");
  ASSERT_EQ(Deploy.Task(caller_, 0, "1", 1, {c}, {"world"}).code, 0);
  auto last = Runs().back();
  EXPECT_EQ(last.ErrorMsg, "创建远程任务失败:docker中没有找到容器:gone2 ");
  auto target = Backend().ServerDeploy();
  EXPECT_EQ(target.Where(target.ID.Eq(c)).First()->RunStatus, 4);

  // A type stored before types were checked would make curl fetch another script.
  auto d = AddTarget("g1"), e = AddTarget("g2");
  // Written by SQL because Edit refuses such a type. Braces are a pattern to curl, which would
  // request one address for morva and one for login.
  Sql("UPDATE {db}.server_deploy SET server_type='{morva,login}' WHERE id IN (" + std::to_string(d) + "," +
      std::to_string(e) + ")");
  ASSERT_EQ(Deploy.Task(caller_, 0, "1", 1, {d}, {"world"}).code, 0);
  EXPECT_EQ(Runs().back().Status, kRunFailed);
  EXPECT_NE(Runs().back().ErrorMsg.find("服务器类型不合法"), std::string::npos) << Runs().back().ErrorMsg;
  // Stop is given e, which has no run yet; d has just had one, and the guard on recent runs would
  // answer before the type is looked at.
  auto stop = Deploy.Stop(caller_, 0, 1, {e}, 2);
  EXPECT_NE(stop.msg.find("服务器类型不合法"), std::string::npos) << stop.msg;
  EXPECT_EQ(Runs().back().Status, kRunFailed);
  // Holds for the whole test: none of the failures above got as far as creating an exec.
  EXPECT_TRUE(docker_.Execs().empty());
}

TEST_F(DeployService, ADeploymentToASilentHostFailsNamingTheHost) {
  DockerDouble silent;
  silent.SetSilent(true);
  auto target = AddTarget("g1", silent.addr());
  // Task waits for the engine's deadline, so this call takes about five seconds and then answers
  // 0, with the failure in the run.
  ASSERT_EQ(Deploy.Task(caller_, 0, "1", 1, {target}, {"world"}).code, 0);
  auto run = Runs().back();
  EXPECT_EQ(run.Status, kRunFailed);
  EXPECT_EQ(run.ErrorMsg, "创建远程任务失败:docker: the engine at " + silent.addr().substr(6) +
                              " gave no answer within 5s ");
  auto batch = Batch(run.BatchID);
  EXPECT_EQ(batch.Fail, 1);
  // An engine that does not answer leaves the target marked 4, the same as a missing container.
  EXPECT_EQ(Backend().ServerDeploy().Where(Backend().ServerDeploy().ID.Eq(target)).First()->RunStatus, 4);
}

TEST_F(DeployService, StopRunsUntilTheFirstRefusal) {
  auto a = AddTarget("g1"), b = AddTarget("g2"), c = AddTarget("g3");
  // Gives b a fresh run, so that the guard refuses it when Stop reaches it.
  ASSERT_EQ(Deploy.Task(caller_, 0, "1", 1, {b}, {"world"}).code, 0);
  // Targets are taken in order: a is stopped, b is refused, and c is not reached. The guard works
  // here in debug mode, where a second deployment would pass.
  auto r = Deploy.Stop(caller_, 0, 2, {a, b, c}, 9);
  EXPECT_EQ(r.code, 50001);
  EXPECT_TRUE(r.msg.starts_with("Stop 距离上次部署时间过近")) << r.msg;
  auto runs = Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].DeployID, a);
  EXPECT_EQ(runs[1].Extra, R"({"stopType":9})");
  EXPECT_EQ(runs[1].Status, kRunRunning);
  // A stop is stored with its end equal to its start, not with the early placeholder a deployment
  // gets.
  EXPECT_EQ(runs[1].EndAt.Unix(), runs[1].CreatedAt.Unix());
  auto execs = docker_.Execs();
  ASSERT_EQ(execs.size(), 2u);
  // The stop script takes the container, the stop type, the trace id and the callback address, in
  // that order and quoted.
  EXPECT_NE(execs[1].cmd.at(2).find("./stop.sh 'g1' '9' '" + runs[1].TraceID + "' 'http://back/api/deploy/notify'"),
            std::string::npos)
      << execs[1].cmd.at(2);
  // The engine now refuses to create an exec. Target c was not reached above and so has no recent
  // run, which leaves the engine's answer as the reason for the failure.
  docker_.SetExecCreateStatus(409);
  auto failed = Deploy.Stop(caller_, 0, 1, {c}, 2);
  EXPECT_EQ(failed.code, 40001);
  EXPECT_TRUE(failed.msg.starts_with("Stop 创建远程任务失败:Error response from daemon:")) << failed.msg;
  EXPECT_EQ(Runs().back().Status, kRunFailed);
}

// The guard's read failing is no wait: the deployment and the stop are refused with its error,
// and nothing is written or sent.
TEST_F(DeployService, AGuardThatCannotReadTheLastRunLetsNothingThrough) {
  auto a = AddTarget("g1");
  ASSERT_EQ(Deploy.Stop(caller_, 0, 1, {a}, 2).code, 0);
  // The last run is there, thirty seconds past, with a status its field cannot hold.
  Sql("ALTER TABLE {db}.server_deploy_log MODIFY status BIGINT");
  // With the run moved a minute back the guard would let the calls pass, as the last Stop of this
  // test shows, so the refusals come from the status: 5000000000 does not fit a 32-bit field.
  Sql("UPDATE {db}.server_deploy_log SET status = 5000000000, created_at = created_at - INTERVAL 1 MINUTE");
  size_t execs = docker_.Execs().size();
  ::setenv("ADMIN_MODE", "release", 1);
  // Both calls are made while the array is filled, in release mode and with the column still
  // widened; the results are judged after mode and schema are restored.
  struct Case {
    const char* what;
    utility::Response r;
  } cases[] = {{"task", Deploy.Task(caller_, 0, "1", 1, {a}, {"world"})}, {"stop", Deploy.Stop(caller_, 0, 1, {a}, 2)}};
  ::setenv("ADMIN_MODE", "debug", 1);
  // Counting does not read the status column, so it works on the altered table. A failed count
  // gives -1, which cannot be mistaken for the expected 1.
  auto rows = [&] {
    auto n = Backend().ServerDeployLog().Count();
    return n ? *n : -1;
  }();
  Sql("UPDATE {db}.server_deploy_log SET status = 3");
  Sql("ALTER TABLE {db}.server_deploy_log MODIFY status INT");
  for (const auto& c : cases) {
    EXPECT_EQ(c.r.code, 50001) << c.what;
    EXPECT_NE(c.r.msg.find("converting column \"status\""), std::string::npos) << c.what << ": " << c.r.msg;
  }
  // The one row is the first Stop's run; neither refused call added its own.
  EXPECT_EQ(rows, 1);
  EXPECT_TRUE(Backend().ServerDeployStat().Find()->empty());
  EXPECT_EQ(docker_.Execs().size(), execs);
  // Readable again, it lets both through.
  EXPECT_EQ(Deploy.Stop(caller_, 0, 1, {a}, 2).code, 0);
}

TEST_F(DeployService, NotifyChecksTheLogAndProcesses) {
  // The text after the marker lists the processes the script set out to start, and these must show
  // up in the process list: with archive added to world,gate just archive is reported. An error
  // line, a missing marker or a process not found turns code 0 into a failure. A code other than 0
  // fails with the script's own message, even when log and processes are in order. One log has a
  // 70,000-character line before the marker, which must still be found.
  struct Case {
    std::vector<std::string> serv;
    std::string log, ps;
    std::int64_t code;
    std::string msg;
    std::int32_t status;
    std::string want_msg;
  } cases[] = {
      {{"all"}, "x\n要开始的进程内容：world,gate\r\n", kPs, 0, "done", kRunSucceeded, "done"},
      {{"all"}, "要开始的进程内容：world,gate,archive\n", kPs, 0, "done", kRunFailed, "服务启动异常，未监测进程到:[archive]"},
      {{"vandrel", "world"}, "要开始的进程内容：\n", kPs, 0, "ok", kRunSucceeded, "ok"},
      {{"vandrel"}, "要开始的进程内容：x\n", "", 7, "own", kRunFailed, "own"},
      {{"chapter"}, "要开始的进程内容：chapter\n", kPs, 0, "ok", kRunFailed, "服务启动异常，未监测进程到:[chapter]"},
      {{"store"}, "要开始的进程内容：store\n", kPs, 0, "ok", kRunFailed, "服务启动异常，未监测进程到:[store]"},
      {{"world"}, "time=1 level=error x\n要开始的进程内容：world\n", kPs, 0, "ok", kRunFailed, "拉取json配置异常，请检查"},
      {{"world"}, "no marker\n", kPs, 0, "ok", kRunFailed, "未找到本次需要启动的进程信息，请检查"},
      {{"world"}, std::string(70'000, 'a') + "\n要开始的进程内容：world\n", kPs, 0, "ok", kRunSucceeded, "ok"},
      {{"world"}, "要开始的进程内容：world\n", kPs, 3, "script failed", kRunFailed, "script failed"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new target for each case, so the state checked below cannot stem from an earlier one.
    auto target = AddTarget("g1");
    ASSERT_EQ(Deploy.Task(caller_, 0, "1", 1, {target}, c.serv).code, 0);
    auto run = Runs().back();
    // Set after Task and before Notify, because it is the callback that reads the log and the
    // process list.
    SetLog(c.log, c.ps);
    auto r = Deploy.Notify({}, c.code, c.msg, run.TraceID, "/logs/run.log");
    ASSERT_EQ(r.code, 0) << n << r.msg;
    auto after = Runs().back();
    EXPECT_EQ(after.Status, c.status) << n;
    EXPECT_EQ(after.ErrorMsg, c.want_msg) << n;
    EXPECT_EQ(after.LogFile, "/logs/run.log");
    auto dt = Backend().ServerDeploy();
    // The target takes over the outcome: 3 for a run that succeeded, 4 for one that failed.
    EXPECT_EQ(dt.Where(dt.ID.Eq(target)).First()->DeployStatus, c.status == kRunSucceeded ? 3 : 4) << n;
    // Code 0 would be a success, so a failed run that accepted this second report would change its
    // outcome and count twice in the batch.
    auto again = Deploy.Notify({}, 0, "x", run.TraceID, "");
    EXPECT_EQ(again.code, 50001);
    EXPECT_EQ(again.msg, "操作记录不存在");
    auto batch = Batch(run.BatchID);
    EXPECT_EQ(batch.Success + batch.Fail, 1) << "counted once";
    EXPECT_EQ(batch.IsNotify, 2);
    ++n;
  }
  // A trace id that matches no run gets another message than a run that is already closed.
  EXPECT_EQ(Deploy.Notify({}, 0, "x", "nope", "").msg, "record not found");
}

TEST_F(DeployService, NotifyOfAStopSkipsTheChecksAndBadPathsAreRefused) {
  auto target = AddTarget("g1");
  ASSERT_EQ(Deploy.Stop(caller_, 0, 1, {target}, 2).code, 0);
  auto run = Runs().back();
  // The path contains a .. segment. The callback is refused before the run is closed, so the run
  // stays open and the next callback can still complete it.
  auto bad = Deploy.Notify({}, 0, "ok", run.TraceID, "/logs/../etc/shadow");
  EXPECT_EQ(bad.code, 40001);
  EXPECT_EQ(Runs().back().Status, kRunRunning);
  // An error line and an empty process list would fail a deployment; a stop succeeds with them.
  SetLog("level=error\n", "");
  ASSERT_EQ(Deploy.Notify({}, 0, "stopped", run.TraceID, "").code, 0);
  EXPECT_EQ(Runs().back().Status, kRunSucceeded);
  EXPECT_EQ(Runs().back().ErrorMsg, "stopped");
  EXPECT_EQ(docker_.Execs().size(), 1u) << "no log read, no process list";
}

TEST_F(DeployService, ConcurrentCallbacksAnnounceTheBatchOnce) {
  std::vector<std::int64_t> ids;
  for (const char* c : {"g1", "g2", "g3"}) ids.push_back(AddTarget(c));
  SetLog("要开始的进程内容：world\n", kPs);
  ASSERT_EQ(Deploy.Task(caller_, 0, "1", 2, ids, {"world"}).code, 0);
  auto runs = Runs();
  std::vector<std::thread> threads;
  // The trace id is copied into the lambda, as run refers to another element by the time the
  // thread may read it.
  for (const auto& run : runs)
    threads.emplace_back([&, trace = run.TraceID] { EXPECT_EQ(Deploy.Notify({}, 0, "ok", trace, "/l").code, 0); });
  for (auto& t : threads) t.join();
  auto batch = Batch(runs[0].BatchID);
  // Three callbacks update one row at once; a lost update would leave fewer than 3 successes and a
  // batch that is not complete.
  EXPECT_EQ(batch.Success, 3);
  EXPECT_EQ(batch.IsNotify, 2);
}

TEST_F(DeployService, SweepClosesStaleRunsAndALateCallbackTakesItsOutcome) {
  auto a = AddTarget("g1"), b = AddTarget("g2");
  SetLog("要开始的进程内容：world\n", kPs);
  ASSERT_EQ(Deploy.Task(caller_, 0, "1", 2, {a, b}, {"world"}).code, 0);
  auto runs = Runs();
  // One of the two runs reports, so the batch has one success and stays open.
  ASSERT_EQ(Deploy.Notify({}, 0, "ok", runs[0].TraceID, "/l").code, 0);
  EXPECT_EQ(Batch(runs[0].BatchID).IsNotify, 1);
  // Not due yet.
  EXPECT_EQ(*Deploy.CloseTimedOutRuns(orm::Time::Now(), std::chrono::minutes(30)), 0);
  // 31 minutes ahead is past the 30-minute deadline. The run that has reported is closed already,
  // which leaves one for the sweep.
  auto later = orm::Time::FromUnix(orm::Time::Now().Unix() + 31 * 60);
  EXPECT_EQ(*Deploy.CloseTimedOutRuns(later, std::chrono::minutes(30)), 1);
  auto closed = Runs()[1];
  EXPECT_EQ(closed.Status, kRunFailed);
  EXPECT_EQ(closed.ErrorMsg, "部署超时：脚本在30分钟内没有回调");
  // The end is the time handed to the sweep, not the clock's, and so lies in the future for this
  // test.
  EXPECT_EQ(closed.EndAt.Unix(), later.Unix());
  auto batch = Batch(runs[0].BatchID);
  // A timeout has its own counter. One success and one timeout make up the total of 2, which
  // completes the batch.
  EXPECT_EQ(batch.Timeout, 1);
  EXPECT_EQ(batch.Success, 1);
  EXPECT_EQ(batch.IsNotify, 2);
  // The script was only slow: its report is the run's outcome, and the note keeps the timeout.
  auto before = orm::Time::Now();
  // The sweep closed this run, yet its first callback is accepted: it replaces status, message,
  // log file and end, and appends the earlier timeout text to the message.
  EXPECT_EQ(Deploy.Notify({}, 0, "ok", runs[1].TraceID, "/l").code, 0);
  auto reported = Runs()[1];
  EXPECT_EQ(reported.Status, kRunSucceeded);
  EXPECT_EQ(reported.ErrorMsg, "ok（此前部署超时：脚本在30分钟内没有回调）");
  EXPECT_EQ(reported.LogFile, "/l");
  // The end is now the time of the callback, which lies before the sweep's made-up time.
  EXPECT_GE(reported.EndAt.Unix(), before.Unix());
  EXPECT_LT(reported.EndAt.Unix(), later.Unix());
  auto dt = Backend().ServerDeploy();
  EXPECT_EQ(dt.Where(dt.ID.Eq(b)).First()->DeployStatus, 3);
  // The batch's summary went out with the timeout counted; it stands.
  batch = Batch(runs[0].BatchID);
  // Still one success, although both runs now stand as succeeded: a late report does not count in
  // a batch already completed.
  EXPECT_EQ(batch.Success, 1);
  EXPECT_EQ(batch.Timeout, 1);
  // Reported once: a second callback, and the sweep, find it closed.
  auto again = Deploy.Notify({}, 1, "failed", runs[1].TraceID, "/l");
  EXPECT_EQ(again.code, 50001);
  EXPECT_EQ(again.msg, "操作记录不存在");
  EXPECT_EQ(Runs()[1].Status, kRunSucceeded);
  // The sweep passes over the run too, even at the later time.
  EXPECT_EQ(*Deploy.CloseTimedOutRuns(later, std::chrono::minutes(30)), 0);
}

TEST_F(DeployService, ALateCallbackOfAFailureAndOfAnOlderRun) {
  auto a = AddTarget("g1");
  auto first = TimedOutRun(a);
  EXPECT_EQ(first.ErrorMsg, "部署超时：脚本在1分钟内没有回调");
  // A newer run of the target begins before the old one reports.
  model::ServerDeployLog newer = first;
  newer.ID = 0;
  newer.TraceID = "newer";
  newer.Status = kRunSucceeded;
  newer.ErrorMsg = "";
  ASSERT_TRUE(Backend().ServerDeployLog().Create(newer));
  auto dt = Backend().ServerDeploy();
  // The sweep left the target at 4. Setting 3, as the newer run would have, makes it visible if
  // the late failure writes its 4.
  model::ServerDeploy mark;
  mark.DeployStatus = 3;
  ASSERT_TRUE(dt.Where(dt.ID.Eq(a)).Updates(mark));

  EXPECT_EQ(Deploy.Notify({}, 1, "脚本失败", first.TraceID, "/l").code, 0);
  // The newer run is last, so the reported one is next to last; the id check confirms it.
  auto reported = Runs()[Runs().size() - 2];
  EXPECT_EQ(reported.ID, first.ID);
  EXPECT_EQ(reported.Status, kRunFailed);
  EXPECT_EQ(reported.ErrorMsg, "脚本失败（此前部署超时：脚本在1分钟内没有回调）");
  EXPECT_EQ(dt.Where(dt.ID.Eq(a)).First()->DeployStatus, 3) << "the newer run's target state is kept";
  // Reported once; and a run that failed to start never takes a report.
  EXPECT_EQ(Deploy.Notify({}, 0, "ok", first.TraceID, "/l").code, 50001);
  // This run has the same failed status as a timed-out one but never started, so the status alone
  // does not decide whether a late report is taken.
  ASSERT_EQ(Deploy.Task(caller_, 0, "1", 1, {AddTarget("gone")}, {"world"}).code, 0);
  auto unstarted = Runs().back();
  ASSERT_EQ(unstarted.Status, kRunFailed);
  EXPECT_EQ(Deploy.Notify({}, 0, "ok", unstarted.TraceID, "/l").code, 50001);
  EXPECT_EQ(Runs().back().Status, kRunFailed);
}

// A late report whose target's newest run cannot be read answers the error and leaves the
// target's state alone, where it once took the run for the newest.
TEST_F(DeployService, ALateCallbackThatCannotReadTheNewestRunAnswersTheError) {
  auto a = AddTarget("g1");
  auto first = TimedOutRun(a);
  Sql("ALTER TABLE {db}.server_deploy_log MODIFY status BIGINT");
  // Inserted by SQL because the model's status field cannot hold this value. The row gets the
  // highest id and is thus the target's newest run.
  Sql("INSERT INTO {db}.server_deploy_log (admin_id, deploy_id, trace_id, batch_id, container_name, name, "
      "publish_type, version, extra, status, error_msg, log_file, end_at, created_at) VALUES (5, " +
      std::to_string(a) + ", 'newer', '', 'g1', 'n', 1, '1', '{}', 5000000000, '', '', NOW(), NOW())");
  auto r = Deploy.Notify({}, 0, "ok", first.TraceID, "/l");
  // The row has to go before the column is narrowed, since 5000000000 does not fit INT.
  Sql("DELETE FROM {db}.server_deploy_log WHERE trace_id = 'newer'");
  Sql("ALTER TABLE {db}.server_deploy_log MODIFY status INT");
  EXPECT_EQ(r.code, 50001);
  EXPECT_NE(r.msg.find("converting column \"status\""), std::string::npos) << r.msg;
  auto dt = Backend().ServerDeploy();
  EXPECT_EQ(dt.Where(dt.ID.Eq(a)).First()->DeployStatus, 4) << "the sweep's state stands";
}

// The callback holds no token: a statement the database refuses answers the busy text, naming no
// database user, host or schema, while the back end's own texts (a missing run) are answered.
TEST_F(DeployService, ACallbackWhoseStatementFailsNamesNothingOfTheDatabase) {
  auto a = AddTarget("g1");
  auto run = TimedOutRun(a);
  // Only the table of targets is moved away. The runs remain readable, so the callback finds its
  // run and fails at a later statement.
  Sql("RENAME TABLE {db}.server_deploy TO {db}.server_deploy_away");
  auto r = Deploy.Notify({}, 0, "ok", run.TraceID, "/l");
  Sql("RENAME TABLE {db}.server_deploy_away TO {db}.server_deploy");
  EXPECT_EQ(r.code, 50001);
  EXPECT_EQ(r.msg, "服务器繁忙，请稍后重试");
  // The detail is dropped here as well, whereas the lists for administrators put the database's
  // text into this field.
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(Deploy.Notify({}, 0, "x", "nope", "").msg, "record not found");
}

TEST_F(DeployService, LogReadHonoursARequestedPathOnlyWhenAllowed) {
  auto target = AddTarget("g1");
  // A stop that has not reported yet has no log file stored, so a path can come only from the
  // request.
  ASSERT_EQ(Deploy.Stop(caller_, 0, 1, {target}, 2).code, 0);
  auto run = Runs().back();
  // The coloured INFO is removed together with its colour codes, the control bytes 1 and 16 are
  // dropped, and the byte ff, which is not valid UTF-8, becomes the replacement character EF BF
  // BD. What is left reads "a b " and that character.
  SetLog("a\x1b[36mINFO\x1b[0m b\x01\x10 \xff", "");
  auto refused = Deploy.getDeployLog({}, run.ID, "/etc/passwd", false);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->message, "没有找到日志路径");
  auto allowed = Deploy.getDeployLog({}, run.ID, "/logs/x.log", true);
  ASSERT_FALSE(allowed.error) << allowed.error->message;
  EXPECT_EQ(allowed.view->LogContent, "a b \xEF\xBF\xBD");
  // The -- keeps cat from reading a path as an option, and the quotes keep the shell from
  // splitting it.
  EXPECT_EQ(docker_.Execs().back().cmd.at(2), "cat -- '/logs/x.log'");
  // A .. segment is refused even for a caller who may name a path.
  auto dots = Deploy.getDeployLog({}, run.ID, "/logs/../../etc/passwd", true);
  ASSERT_TRUE(dots.error);
  EXPECT_EQ(Deploy.getDeployLog({}, 12345, "", true).error->message, "操作记录不存在");
}

TEST_F(DeployService, LogViewLetsOnlyServerConfigurationRolesNameAPath) {
  // Permission 7 is what counts: role 2 has it, role 3 does not, and role 4 has it but is switched
  // off with status 2.
  Sql("INSERT INTO {admin}.admin_role (id, name, `key`, permissions, sort, status) VALUES "
      "(2, 'ops', 'ops', '[1,7]', 1, 1), (3, 'gm', 'gm', '[1]', 2, 1), (4, 'off', 'off', '[7]', 3, 2)");
  auto target = AddTarget("g1");
  ASSERT_EQ(Deploy.Stop(caller_, 0, 1, {target}, 2).code, 0);
  auto run = Runs().back();
  SetLog("hello", "");
  struct Case {
    std::int64_t role;
    bool may;
  } cases[] = {{1, true}, {2, true}, {3, false}, {4, false}, {0, false}, {99, false}};
  // Role 1 may name a path without a row being added here, while 0 and 99 are refused.
  for (const auto& c : cases) {
    EXPECT_EQ(MayNameLogPath(c.role), c.may) << c.role;
    auto r = Deploy.LogView({}, run.ID, "/logs/x.log", c.role);
    if (c.may) {
      ASSERT_EQ(r.code, 0) << r.msg;
      EXPECT_EQ(r.data->at("stdout").as_string(), "hello");
      EXPECT_EQ(r.data->at("trace_id").as_string(), run.TraceID);
    } else {
      EXPECT_EQ(r.code, 40001);
      EXPECT_EQ(r.msg, "没有找到日志路径");
    }
  }
  EXPECT_EQ(Deploy.LogView({}, 777, "", 1).msg, "操作记录不存在");

  // A role that cannot be read is no refusal of the path: the view answers the read's error.
  Sql("RENAME TABLE {admin}.admin_role TO {admin}.admin_role_away");
  // With the table away, role 2 cannot be read and yields an error instead of false. Role 1 is
  // still allowed, so its answer does not depend on the table.
  auto granted = MayNameLogPath(2);
  auto view = Deploy.LogView({}, run.ID, "/logs/x.log", 2);
  auto super = MayNameLogPath(1);
  auto plain = Deploy.LogView({}, run.ID, "", 3);  // no path asked: no role read
  // Restored before the ASSERT below, which would leave the test early on a failure and skip the
  // renaming.
  Sql("RENAME TABLE {admin}.admin_role_away TO {admin}.admin_role");
  ASSERT_FALSE(granted);
  // 1146 is MySQL's code for a table that does not exist.
  EXPECT_EQ(granted.error().code, 1146) << granted.error().message;
  EXPECT_EQ(view.code, 40001);
  EXPECT_NE(view.msg.find("admin_role"), std::string::npos) << view.msg;
  EXPECT_TRUE(super && *super);
  EXPECT_EQ(plain.msg, "没有找到日志路径");
}

TEST(DeployText, MarkerLinesPathsAndDeadline) {
  // The marker may stand in the middle of a line; the result runs from behind it to the line end,
  // without the carriage return.
  EXPECT_EQ(*extractFromFlagToEnd("a\r\nxx要开始的进程内容：w,g\r\nz", "要开始的进程内容："), "w,g");
  // Nothing after the marker is an empty result and no error, while a text without the marker is
  // an error.
  EXPECT_EQ(*extractFromFlagToEnd(std::string(100'000, 'q') + "M:\n", "M:"), "");
  EXPECT_EQ(extractFromFlagToEnd("none", "M:").error().message, "startFlag not found");
  // Only a whole segment of two dots counts, so "..b" passes, while ".." at the start, in the
  // middle or at the end is found.
  for (auto [path, bad] : std::initializer_list<std::pair<const char*, bool>>{
           {"/a/b.log", false}, {"/a/..b/c", false}, {"..", true}, {"/a/../b", true}, {"a/..", true}, {"", false}})
    EXPECT_EQ(HasDotDotSegment(path), bad) << path;
  ::setenv("DEPLOY_RUN_TIMEOUT_MINUTES", "5", 1);
  EXPECT_EQ(DeployRunDeadline(), std::chrono::minutes(5));
  // The upper limit is 10080 minutes, 7 x 24 x 60 or one week. A negative value, one minute more,
  // the largest 64-bit number and one too large for 64 bits fall back to the default of 30 instead
  // of being cut to the limit.
  for (const char* refused : {"-1", "10081", "9223372036854775807", "99999999999999999999"}) {
    ::setenv("DEPLOY_RUN_TIMEOUT_MINUTES", refused, 1);
    EXPECT_EQ(DeployRunDeadline(), std::chrono::minutes(30)) << refused;
  }
  ::setenv("DEPLOY_RUN_TIMEOUT_MINUTES", "10080", 1);
  EXPECT_EQ(DeployRunDeadline(), std::chrono::minutes(10080));
  ::unsetenv("DEPLOY_RUN_TIMEOUT_MINUTES");
  EXPECT_EQ(DeployRunDeadline(), std::chrono::minutes(30));
}

}  // namespace
}  // namespace plindor::service
