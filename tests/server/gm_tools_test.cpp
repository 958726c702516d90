// The GM tools on the real binary: the tool restart under its permission with its output on the
// websocket, the clock refused outside a debug back end, the version relay and the ranking and
// alarm routes' failure answers.
#include "tests/server/admin_backend.hpp"
#include "tests/support/version_double.hpp"
#include "tests/support/ws_client.hpp"

#include <boost/json/serialize.hpp>

#include <fstream>
#include <thread>
#include <sys/stat.h>

namespace admintest {
namespace {

// Each test calls Start() itself, so it can still replace the script or set the version double's
// answers first. The members are built before the constructor body runs, so the folder and the
// double already exist when their path and URL go into the settings.
class GmTools : public AdminBackend {
 protected:
  GmTools() {
    // Echoing $1 proves that the version reaches the script as its first argument. The temporary
    // stream closes at the end of this statement, so the script is complete on disk before its
    // mode is set.
    std::ofstream(bin_ / "restart.sh") << "#!/bin/bash\necho \"hello $1\"\n";
    ::chmod((bin_ / "restart.sh").c_str(), 0755);
    backend.Set("BIN_PATH", bin_.path());
    // Release mode is what makes editServerDate refuse in the clock test below.
    backend.Set("ADMIN_MODE", "release");
    backend.Set("VERSION_URL", versions_.url());
  }
  testsupport::TempDir bin_;
  testsupport::VersionDouble versions_;
};

TEST_F(GmTools, ToolRestartNeedsItsPermissionAndStreamsToTheConsole) {
  Start();
  std::string admin = TokenOf("admin"), viewer = TokenOf("viewer");
  auto refused = Call("POST", "/api/gm/tools/restart", {Auth(viewer)}, R"({"version":"1.0.2"})");
  EXPECT_EQ(Code(refused), 402) << refused;

  testsupport::WsClient console;
  ASSERT_TRUE(console.Connect(backend.port(), "/ws", {{"authorization", admin}})) << console.error();
  // Answered, so registered before the run starts: the hub lists a console before reading it.
  ASSERT_TRUE(console.Send(R"({"type":1})"));
  ASSERT_EQ(console.Read(30s).value_or("<none>"), R"({"type":1, "pong":1})") << process->Output();
  // The semicolon would start a second command if a shell ever read the version. The single
  // restart_log row expected below also shows that neither this call nor the empty version was
  // recorded as a run.
  auto bad = Call("POST", "/api/gm/tools/restart", {Auth(admin)}, R"({"version":"1.0.2;id"})");
  EXPECT_EQ(Code(bad), 1) << bad;
  auto empty = Call("POST", "/api/gm/tools/restart", {Auth(admin)}, R"({"version":""})");
  EXPECT_EQ(Msg(empty), "版本号不能为空");
  auto ok = Call("POST", "/api/gm/tools/restart", {Auth(admin)}, R"({"version":"1.0.2"})");
  EXPECT_EQ(boost::json::serialize(ok), R"({"code":0,"msg":"Execute Command finished","data":null})");

  std::vector<std::string> texts;
  // Messages of other types may come in between, so only type 90 is collected. A read that gets
  // nothing within 10 seconds fails the test instead of looping on.
  while (texts.size() < 3) {
    auto m = console.Read(10s);
    ASSERT_TRUE(m) << process->Output();
    auto v = boost::json::parse(*m);
    if (v.at("type").as_int64() == 90) texts.emplace_back(v.at("msg").as_string());
  }
  EXPECT_EQ(texts[0], "执行命令：/bin/bash " + bin_.path() + "/restart.sh 1.0.2\r\n");
  EXPECT_EQ(texts[1], "hello 1.0.2\n");
  EXPECT_EQ(texts[2], "restart complete");

  auto list = Call("GET", "/api/gm/tools/restart_log", {Auth(admin)});
  ASSERT_EQ(Code(list), 0) << list;
  EXPECT_EQ(list.at("data").at("list").as_array().size(), 1u);
  EXPECT_EQ(list.at("data").at("pageCount").as_int64(), 0);  // max(total, 1) / 10, rounded down
  EXPECT_EQ(list.at("data").at("pageSize").as_int64(), 0);   // echoed as sent
  auto view = Call("GET", "/api/gm/tools/restartView?id=1", {Auth(admin)});
  // The stored output is the command line and the script's own line joined; the closing "restart
  // complete" goes to the console but is not kept here.
  EXPECT_EQ(view.at("data").at("stdout").as_string(), texts[0] + texts[1]);
  EXPECT_EQ(Msg(Call("GET", "/api/gm/tools/restartView?id=0", {Auth(admin)})), "ID不能为空");
}

// Gone, or a zombie nobody has reaped yet.
bool Ended(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The state letter follows the command name in parentheses, and that name may itself hold spaces
  // or a ')', so the search runs from the end. In "412 (sleep) S 1" the letter two places after
  // the last ')' is S, so the process still lives.
  auto close = line.rfind(')');
  return close != std::string::npos && line.compare(close + 2, 1, "Z") == 0;
}

TEST_F(GmTools, AShutdownStopsTheRunningScript) {
  // The exec keeps the shell's process id, so the number written by $$ stays that of the sleeping
  // process. Rewriting the existing file leaves its executable mode in place.
  std::ofstream(bin_ / "restart.sh") << "#!/bin/bash\necho $$ > " << (bin_ / "pid") << "\nexec sleep 60\n";
  Start();
  auto ok = Call("POST", "/api/gm/tools/restart", {Auth(TokenOf("admin"))}, R"({"version":"1"})");
  ASSERT_EQ(Code(ok), 0) << ok;
  std::string pid;
  // The script writes its id some time after the answer, so this polls for up to 100 x 50 ms, or 5
  // seconds.
  for (int i = 0; i < 100 && pid.empty(); ++i) {
    std::this_thread::sleep_for(50ms);
    std::ifstream(bin_ / "pid") >> pid;
  }
  ASSERT_FALSE(pid.empty());
  // Without this check, a script that had ended by itself would pass the last one.
  EXPECT_FALSE(Ended(pid));
  process->Signal(SIGTERM);
  process->Stop();
  bool ended = false;
  for (int i = 0; i < 100 && !ended; ++i) {
    std::this_thread::sleep_for(50ms);
    ended = Ended(pid);
  }
  EXPECT_TRUE(ended);
}

TEST_F(GmTools, ClockVersionsRankingsAndAlarmsAnswerTheirFailures) {
  versions_.SetJson("/version/scan", R"({"error":"","data":["1.0.1","1.0.2"]})");
  versions_.SetJson("/version/update", R"({"error":"locked","data":null})");
  Start();
  std::string admin = TokenOf("admin");
  EXPECT_EQ(boost::json::serialize(Call("POST", "/api/gm/editServerDate", {Auth(admin)}, R"({"date":"2024-05-15 13:45:00"})")),
            R"({"code":1,"msg":"正式服不允许操作！"})");
  auto date = Call("GET", "/api/gm/getServerDate", {Auth(admin)});
  // A date such as "2024-05-15 13:45:00" has 10 + 1 + 8 = 19 characters.
  EXPECT_EQ(date.at("data").at("date").as_string().size(), 19u);
  EXPECT_EQ(boost::json::serialize(Call("GET", "/api/gm/versionList", {Auth(admin)}).at("data")),
            R"({"versionOptions":[{"value":"1.0.1","label":"1.0.1"},{"value":"1.0.2","label":"1.0.2"}]})");
  EXPECT_EQ(Msg(Call("POST", "/api/gm/releaseVersion", {Auth(admin)}, R"({"index":1,"version":"1.0.2"})")),
            "更新过程发生错误，请联系技术处理. err:locked");
  // Whole answers are compared as text, which pins the key order too: this refusal carries
  // "data":null, while the clock's refusal has no data key at all.
  EXPECT_EQ(boost::json::serialize(Call("GET", "/api/ranking/getBossRankingList?server_id=7", {Auth(admin)})),
            R"({"code":1,"msg":"请选择一个有效的服务器","data":null})");
  EXPECT_EQ(Msg(Call("POST", "/api/ranking/clearBossRank", {Auth(admin)}, R"({"user_id":0,"server_id":1})")),
            "玩家ID不能为空");
  auto attr = Call("GET", "/api/alarm/attr/list?player_id=0", {Auth(admin)});
  EXPECT_EQ(Code(attr), 40001);
  EXPECT_EQ(boost::json::serialize(Call("GET", "/api/alarm/attr/list?player_id=3", {Auth(admin)}).at("data")),
            R"({"page":0,"pageSize":0,"pageCount":0,"list":null})");
}

}  // namespace
}  // namespace admintest
