// Deployments and stops of the real binary against the Docker Engine double, with the scripts'
// callback and the messages that reach the operator's console.
#include "tests/server/admin_backend.hpp"
#include "tests/support/docker_double.hpp"
#include "tests/support/ws_client.hpp"

#include <regex>

namespace admintest {
namespace {

using testsupport::ExecRecord;
using testsupport::Frame;

// Plays a deployment through from the operator's request to the console message, with a Docker
// double recording the commands. The fixture registers two targets that point at the double. A
// test sends a deploy or stop request, takes the trace id out of the recorded command and calls
// notify with it, as the script would. The answer then reaches the operator over a websocket,
// which must be connected before that callback.
class Deploy : public AdminBackend {
 protected:
  Deploy() {
    docker_.SetContainers({{"/g1"}, {"/g2"}});
    // The double answers by the kind of command: cat gives the list of processes to start, ps
    // shows world running, and anything else prints nothing. The command text is the third element
    // of the argument list.
    docker_.SetOutput([](const ExecRecord& e) -> std::vector<std::string> {
      // The framed output is sent in pieces, so the reader has to join a frame that arrives split
      // up.
      if (e.cmd.at(2).starts_with("cat ")) return testsupport::SplitPieces(Frame(1, "要开始的进程内容：world\n"), 3);
      if (e.cmd.at(2).starts_with("ps ")) return {Frame(1, "root 1 g1 ./world\n")};
      return {};
    });
    backend.Set("ADMIN_MODE", "debug");
    backend.Set("DEPLOY_SH_URL", "http://scripts/");
    backend.Set("DEPLOY_NOTIFY_URL", "http://back/api/deploy/notify");
    // g1 is inserted first and g2 second. The tests address them as ids 1 and 2, so this order
    // matters.
    for (const char* c : {"g1", "g2"})
      BackendSql(std::string("INSERT INTO server_deploy (environment, server_type, container_name, name, docker_addr, "
                             "ca_pem, cert_pem, key_pem, remark, run_status, deploy_status, created_at) VALUES "
                             "('debug', 'morva', '") +
                 c + "', 'srv-" + c + "', '" + docker_.addr() + "', '', '', '', '', 2, 1, NOW())");
  }

  // Returns the 32-digit hex trace id from the newest command. It needs at least one recorded
  // command, so call it after a request that succeeded. The match points into execs, and the
  // returned string is a copy made before execs goes away.
  std::string LastTrace() {
    auto execs = docker_.Execs();
    std::smatch m;
    const std::string& cmd = execs.back().cmd.at(2);
    EXPECT_TRUE(std::regex_search(cmd, m, std::regex("'([0-9a-f]{32})'"))) << cmd;
    return m[1];
  }
  // Sends no login header. The trace id in the query is what ties the callback to its run.
  boost::json::value NotifyCall(const std::string& query) { return Call("GET", "/api/deploy/notify?" + query); }

  testsupport::DockerDouble docker_;
};

TEST_F(Deploy, ADeploymentRunsItsScriptAndItsCallbackClosesTheBatchOnce) {
  Start();
  std::string token = TokenOf("admin");
  testsupport::WsClient console;
  ASSERT_TRUE(console.Connect(backend.port(), "/ws", {{"authorization", token}})) << console.error();

  // A process name with a semicolon could end the shell command early. It must be refused before
  // anything runs, hence the check that nothing was recorded.
  auto bad = Call("POST", "/api/deploy/task", {Auth(token)}, R"({"type":1,"id":1,"version":"v","deployServ":["x;y"]})");
  EXPECT_EQ(Code(bad), 40001);
  EXPECT_TRUE(docker_.Execs().empty());

  auto r = Call("POST", "/api/deploy/task", {Auth(token)}, R"({"type":1,"id":1,"version":"v 1","deployServ":["world"]})");
  ASSERT_EQ(Code(r), 0) << r;
  std::string trace = LastTrace();
  // The version contains a space to show that it reaches the script as one quoted argument,
  // followed by the trace id.
  EXPECT_NE(docker_.Execs().back().cmd.at(2).find("'v 1' '" + trace + "'"), std::string::npos);

  auto done = NotifyCall("code=0&msg=ok&traceID=" + trace + "&logFile=/logs/run.log");
  ASSERT_EQ(Code(done), 0) << done;
  std::vector<std::string> got;
  // The two messages may arrive in either order. Sorting them gives the target's result first and
  // the batch summary second.
  for (int i = 0; i < 2; ++i)
    if (auto m = console.Read(5s)) got.push_back(*m);
  std::sort(got.begin(), got.end());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0].find("应用[srv-g1]部署成功。远程服务器提示：ok"), std::string::npos) << got[0];
  EXPECT_NE(got[1].find("批量部署任务全部执行完毕，成功:1,失败:0,超时:0"), std::string::npos) << got[1];
  EXPECT_NE(got[1].find(R"("type":91)"), std::string::npos);

  // The first callback closed the run, so the same trace id no longer finds an open record.
  auto again = NotifyCall("code=0&msg=ok&traceID=" + trace);
  EXPECT_EQ(Code(again), 50001);
  EXPECT_EQ(Msg(again), "操作记录不存在");
  EXPECT_EQ(Code(NotifyCall("code=0&msg=ok")), 40001);
  EXPECT_EQ(Code(NotifyCall("code=x&traceID=" + trace)), 40001);
  EXPECT_FALSE(console.Read(300ms)) << "the batch is announced once";
}

TEST_F(Deploy, AStopReachesItsScriptAndAFailedCallbackTellsTheOperator) {
  Start();
  std::string token = TokenOf("admin");
  testsupport::WsClient console;
  ASSERT_TRUE(console.Connect(backend.port(), "/ws", {{"authorization", token}})) << console.error();
  // Here type 2 goes with a list of ids, while the request below uses type 1 and a single id.
  auto r = Call("POST", "/api/deploy/stop", {Auth(token)}, R"({"type":2,"ids":[2],"stop_type":9})");
  ASSERT_EQ(Code(r), 0) << r;
  std::string trace = LastTrace();
  EXPECT_NE(docker_.Execs().back().cmd.at(2).find("./stop.sh 'g2' '9' '" + trace + "'"), std::string::npos);
  // The stop just sent counts as the last operation on target 2, so a second one right after it is
  // refused.
  auto again = Call("POST", "/api/deploy/stop", {Auth(token)}, R"({"type":1,"id":2,"stop_type":2})");
  EXPECT_EQ(Code(again), 50001);
  EXPECT_TRUE(Msg(again).starts_with("Stop 距离上次部署时间过近")) << again;

  // %20 must arrive in the operator's message as a space. The callback itself answers 0, since
  // reporting a failed run is a successful call.
  ASSERT_EQ(Code(NotifyCall("code=1&msg=disk%20full&traceID=" + trace)), 0);
  auto m = console.Read(5s);
  ASSERT_TRUE(m);
  EXPECT_NE(m->find("应用[srv-g2]部署失败。远程服务器提示：disk full"), std::string::npos) << *m;
  EXPECT_NE(m->find(R"("code":40001)"), std::string::npos);

  // A viewer without the server-configuration permission may not deploy.
  auto refused = Call("POST", "/api/deploy/task", {Auth(TokenOf("viewer"))},
                      R"({"type":1,"id":1,"version":"v","deployServ":["all"]})");
  EXPECT_NE(Code(refused), 0);
}

}  // namespace
}  // namespace admintest
