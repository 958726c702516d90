// The exporter as a process: a temporary root (json/, serverjson/, log/ and the working folder
// work/) and the loopback design-table server.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include <fmt/format.h>

#include "tests/support/process.hpp"
#include "tests/support/vandrel/design_server.hpp"
#include "tests/support/vandrel/design_set.hpp"
#include "vandrel/exportjson/steps.hpp"

namespace vandrel {
namespace {

using testsupport::Process;
using testsupport::ProcessOptions;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using testsupport::vandrel::DesignServer;
using testsupport::vandrel::DesignSet;
using testsupport::vandrel::DesignTable;

namespace fs = std::filesystem;

// Gives bare names, one level deep and sorted. A missing folder and an empty one both give an
// empty set, so a test that must tell them apart asks fs::exists too.
std::set<std::string> FilesIn(const std::string& dir) {
  std::set<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

struct RunResult {
  // Stays -1 when Wait gave no exit status, which matches none of the statuses the tests expect.
  int status = -1;
  std::string output;  // what the process wrote before its standard error was redirected
};

// Each test gets its own root, loopback server and copy of the design tables. The process runs in
// work/, so its default folder ../ is the root, and json/, serverjson/ and log/ are looked for
// there. SetUp makes work/ and log/ but not the other two, so finding those means that the run or
// the test made them. A test first adapts set_, then serves it, then runs the process and reads
// the folders.
class Exporter : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"work", "log"}) fs::create_directories(root_ / d);
    set_ = DesignSet();
  }

  ProcessOptions Options(std::vector<std::string> args, const std::map<std::string, std::string>& env) {
    ProcessOptions o;
    o.args = std::move(args);
    o.clean_env = true;
    // The time zone is pinned so that results cannot depend on the machine's own. Both download
    // addresses point at the loopback server, and the /mirror part shows in the request path which
    // of the two was used.
    o.env = {{"TZ", "Asia/Shanghai"},
             {"VANDREL_CONFIG_SERVER", server_.base()},
             {"VANDREL_MIRROR_SERVER", server_.base() + "/mirror"}};
    // Applied last, so a test's value replaces a default of the same name;
    // AnUnsetDownloadServerIsNamed blanks an address this way.
    for (const auto& [k, v] : env) o.env[k] = v;
    o.cwd = root_ / "work";
    return o;
  }

  RunResult Run(std::vector<std::string> args, const std::map<std::string, std::string>& env = {}) {
    Process p(VANDREL_BIN, Options(std::move(args), env));
    // The limit turns a hanging exporter into a failed expectation instead of a stuck test run.
    auto status = p.Wait(std::chrono::seconds(60));
    return {status.value_or(-1), p.Output()};
  }

  // Standard output and the terminal's standard error apart.
  struct SplitRun {
    int status = -1;
    std::string out, err;
  };
  SplitRun RunSplit(std::vector<std::string> args) {
    // The result is built before this local is destroyed, so both files are read while their
    // folder is still there.
    TempDir files;
    ProcessOptions o = Options(std::move(args), {});
    o.output_file = files / "out";
    o.error_file = files / "err";
    Process p(VANDREL_BIN, o);
    auto status = p.Wait(std::chrono::seconds(60));
    return {status.value_or(-1), ReadFile(files / "out"), ReadFile(files / "err")};
  }

  // The rest of the file name is left open, so the file is found by its prefix. The final dot
  // matters: it keeps vandrel.logstderr. files out. With several runs the first name in order
  // would be read, so tests that read the log after each of several runs clear log/ in between.
  std::string Log() {
    for (const auto& name : FilesIn(root_ / "log"))
      if (name.starts_with("vandrel.log.")) return ReadFile(root_ / ("log/" + name));
    return "";
  }
  // An empty result means either no such file or an empty one; both say that nothing was written
  // to standard error after it was redirected.
  std::string Stderr() {
    for (const auto& name : FilesIn(root_ / "log"))
      if (name.starts_with("vandrel.logstderr.")) return ReadFile(root_ / ("log/" + name));
    return "";
  }
  // The reference points into set_ and holds until that vector is changed. An unknown name throws,
  // which Google Test reports as a failure of the running test.
  const DesignTable& Table(const std::string& remote) {
    for (const auto& t : set_)
      if (t.remote == remote) return t;
    throw std::runtime_error("no table " + remote);
  }

  TempDir root_;
  DesignServer server_;
  std::vector<DesignTable> set_;
};

TEST_F(Exporter, FullRunWithDefaults) {
  // The prefix follows from the defaults, version v1.16 and mode 1.
  server_.ServeSet("/json/v1.16/server/", set_);
  RunResult r = Run({});
  ASSERT_EQ(r.status, 0) << r.output << Log();

  auto targets = server_.Targets();
  // Targets lists the requests in the order they came, so the indexes below pin the download order
  // as well: Role.json first, the server list at 185 and sensitiveword.txt last, at 260.
  ASSERT_EQ(targets.size(), 261u);
  EXPECT_EQ(targets[0], "/json/v1.16/server/Role.json");
  EXPECT_EQ(targets[4], "/json/v1.16/server/Weapons.json");
  EXPECT_EQ(targets[185], "/json/v1.16/server/Server_WX.json");
  EXPECT_EQ(targets[186], "/json/v1.16/server/Item_Gift.json");
  EXPECT_EQ(targets[260], "/json/v1.16/server/sensitiveword.txt");

  // the download folder: 257 tables and the server list
  auto downloaded = FilesIn(root_ / "json");
  EXPECT_EQ(downloaded.size(), 258u);
  // The saved name can differ from the requested one: Weapons.json is stored in lower case, and
  // EquipmentMaterials.json as equipment_materials.json.
  EXPECT_TRUE(downloaded.contains("weapons.json"));
  EXPECT_FALSE(downloaded.contains("Weapons.json"));
  EXPECT_EQ(ReadFile(root_ / "json/equipment_materials.json"), Table("EquipmentMaterials.json").content);

  // the output folder holds exactly what the built steps write
  std::set<std::string> want;
  // The expected names come from the step table itself, so a new step needs no change here, while
  // a file that no built step declares makes the comparison fail.
  for (const auto& s : exportjson::Steps()) {
    if (!s.built()) continue;
    // A step's list of written names can hold empty entries, which are passed over.
    for (auto n : s.writes)
      if (!n.empty()) want.insert(std::string(n));
  }
  EXPECT_EQ(FilesIn(root_ / "serverjson"), want);

  // copies are byte for byte
  int plain = 0;
  for (const auto& s : exportjson::Steps()) {
    // This one is also a copy step, but its copy does not last to the end of the run.
    if (s.kind != exportjson::StepKind::kCopy || s.name == "AdvertisementBace.json") continue;
    std::string name(s.name);
    EXPECT_EQ(ReadFile(root_ / ("serverjson/" + name)), ReadFile(root_ / ("json/" + name))) << name;
    // Adds one for each table the test support counts as a plain copy.
    plain += testsupport::vandrel::IsPlainCopyTable(name);
  }
  // Without this the loop would also pass if it had found next to nothing to compare.
  EXPECT_GT(plain, 150);

  EXPECT_EQ(ReadFile(root_ / "serverjson/ServerVersion.json"), "{\"version\":\"v1.16\"}\n");
  EXPECT_EQ(ReadFile(root_ / "serverjson/ServerConfig.json"),
            R"([{"serverId":100,"page":1,"maxPlayerNumber":5000,"openTime":1704420000},)"
            R"({"serverId":101,"page":1,"maxPlayerNumber":5000,"openTime":0},)"
            R"({"serverId":102,"page":1,"maxPlayerNumber":5000,"openTime":1704420000}])"
            "\n");
  // the copy of step 192 is replaced by its typed form at step 193
  EXPECT_EQ(ReadFile(root_ / "serverjson/AdvertisementBace.json"),
            R"({"groups":[[1,100],[2,5]],"ids":[1,2,3],"items":[1,"a",{"a":[1,100],"b":1}],)"
            R"("names":["x","y"],"openLevel":10,"rate":2.5,"rates":[0.1,2],"rewards":[[1001,5],["x"]],)"
            R"("texts":[["a"],["b","c"]],"title":"周末 \u003cb\u003e \u0026 \u2028"})"
            "\n");

  // values handed between steps: the gift centre's types, the role gifts' rewrite, the gift goods
  // over the shop rows and the base settings' level for the limited gifts
  std::string shop = ReadFile(root_ / "serverjson/shop.json");
  // These are searches in the raw text, so field order and the form of empty values count: a list
  // without entries is written as null here, not as [].
  EXPECT_NE(shop.find(R"("301":{"ID":301,"Materials":[{"id":1001,"count":5}],"Equipments":null,"Gift":null,)"
                      R"("Cost":[{"id":0,"count":6}],"OtherGoods":null,"AdCoolDown":0,"AdDayTimes":3,"AdDayType":null,)"
                      R"("TotalTimes":0,"FirstDouble":0,"GoodsType":1,"StartTime":0,"EndTime":-62135596800,"OpenLevel":0,)"
                      R"("MaxLevel":1000000,"PlatGroup":2,"GiftGroupID":4,"SerialID":2})"),
            std::string::npos);
  EXPECT_NE(shop.find(R"("AdDayTimes":0,"AdDayType":null,"TotalTimes":3,"FirstDouble":0,"GoodsType":12,)"), std::string::npos);
  EXPECT_NE(shop.find(R"("GoodsType":13,"StartTime":0,"EndTime":0,"OpenLevel":3,)"), std::string::npos);
  EXPECT_NE(shop.find(R"("GoodsType":14,"StartTime":0,"EndTime":0,"OpenLevel":0,"MaxLevel":50,)"), std::string::npos);
  // The same equipment id appears twice in the list: repeats are kept, not merged.
  EXPECT_NE(shop.find(R"("801":{"ID":801,"Materials":[{"id":1001,"count":1}],"Equipments":[10000001,10000001],)"
                      R"("Gift":null,"Cost":[{"id":1002,"count":60}],"OtherGoods":null,"AdCoolDown":0,"AdDayTimes":0,)"
                      R"("AdDayType":null,"TotalTimes":0,"FirstDouble":0,"GoodsType":5,"StartTime":0,"EndTime":0,"OpenLevel":5,)"),
            std::string::npos);
  EXPECT_EQ(ReadFile(root_ / "serverjson/BossWarBase.json"),
            R"({"StartTime":72000,"EndTime":77400,"CombatTimeLen":1,"AttackReport":1,"KillDelayNotify":1,"BossMinHpUp":1})"
            "\n");
  // the role of two stars: unlock cost, breach record, skills by star; the row whose star does not
  // fit the role id and the breach row whose breach does not are left out
  std::string roles = ReadFile(root_ / "serverjson/Role.json");
  EXPECT_NE(roles.find(R"("700100000010":{"ID":700100000010,"Name":"边缘 \u003c\u0026\u003e","Role":7001,"Star":0,)"
                       R"("MaxStar":1,"Level":1,"HP":100,"Sex":1,"NextLevel":700100000020,"NextStar":700100010010,"Skill":null,)"
                       R"("Cost":[{"id":1001,"count":1},{"id":1002,"count":1}],"ActiveCost":[{"id":3001,"count":50}],)"
                       R"("StarCost":[{"id":3002,"count":5}],"ComBatEffe":0,"ElementType":0})"),
            std::string::npos);
  // The last digit is the breach, so this is the level 1 record after its first breach.
  EXPECT_NE(roles.find(R"("700100000011":{"ID":700100000011,)"), std::string::npos);
  // At the top level NextLevel is 0, but NextStar still leads to the same level of the next star,
  // 700100010020. On the last star, checked next, both are 0.
  EXPECT_NE(roles.find(R"("Level":2,"HP":103,"Sex":1,"NextLevel":0,"NextStar":700100010020,"Skill":[700110],)"), std::string::npos);
  EXPECT_NE(roles.find(R"("Level":2,"HP":200,"Sex":0,"NextLevel":0,"NextStar":0,"Skill":[700111],)"), std::string::npos);
  EXPECT_EQ(roles.find(R"("Role":7002,)"), std::string::npos);
  EXPECT_EQ(roles.find(R"("700100000030")"), std::string::npos);  // level 2 with breach 10 would read as level 3
  EXPECT_NE(ReadFile(root_ / "serverjson/treasureAttr.json")
                .find(R"("700100":{"ID":700100,"Number":7001,"Name":"","Star":0,"Level":0,"NextLevelId":-1,)"),
            std::string::npos);
  EXPECT_EQ(ReadFile(root_ / "serverjson/DivinationItems.json").find("7001"), std::string::npos);

  std::string log = Log();
  // The run's version and mode open the log, ahead of any message about a download or a step.
  EXPECT_TRUE(log.starts_with("{\"level\":\"info\",\"msg\":\"param: v1.16 1\",\"time\":\"")) << log.substr(0, 200);
  for (std::size_t i = 0; i < exportjson::Steps().size(); ++i) {
    const auto& s = exportjson::Steps()[i];
    // The log counts steps from 1, so index i is step i + 1. Comparing with built() works both
    // ways: a built step must not be reported as skipped, and an unbuilt one must be.
    bool skipped = log.find(fmt::format("step {} {} is not built yet: skipped", i + 1, s.name)) != std::string::npos;
    EXPECT_EQ(skipped, !s.built()) << i + 1;
  }
  EXPECT_EQ(log.find("download faild"), std::string::npos);
  // A star of 10000 would need a fifth digit and carry into the role part of the id, making 7001
  // read as 7002. The row is left out with a message and the run goes on.
  EXPECT_NE(log.find("ExtractRole Role.json row 5 skipped: Role_evolution 10000 is not within 0 to 9999 of the role id"),
            std::string::npos);
  EXPECT_NE(log.find("ExtractRole RoleBreachMaterial.json row 4 skipped: Breach 10 is not within 0 to 9 of the role id"),
            std::string::npos);
  EXPECT_EQ(log.find("\"level\":\"debug\""), std::string::npos);
  EXPECT_EQ(Stderr(), "");
}

// Modes 1 and 2 read from the configuration server, and 3 to 6 from the mirror under a folder per
// platform. The version given with -v becomes part of each path.
TEST_F(Exporter, UrlAndServerListPerMode) {
  struct Case {
    std::string mode;
    std::string prefix;
    std::string server_list;
  } cases[] = {
      {"1", "/json/v1.17/server/", "Server_WX.json"},
      {"2", "/json/v1.17/server/", "Server_WX.json"},
      {"3", "/mirror/morva/json/wx/v1.17/server/", "Server_WX.json"},
      {"4", "/mirror/morva/json/tt/v1.17/server/", "Server_DY.json"},
      {"5", "/mirror/morva/json/mt/v1.17/server/", "Server_MT.json"},
      {"6", "/mirror/morva/json/tovtov/v1.17/server/", "Server_TovTov.json"},
  };
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + c.mode);
    // Clears the downloads of the mode before, so the file count below belongs to this run alone.
    fs::remove_all(root_ / "json");
    server_.ServeSet(c.prefix, set_);
    RunResult r = Run({"-v", "v1.17", "-m=" + c.mode});
    ASSERT_EQ(r.status, 0) << r.output;
    auto targets = server_.Targets();
    // The server's list grows over all the runs, so seen marks where this one starts: the third
    // run begins at 522 and must end at 783.
    ASSERT_EQ(targets.size(), seen + 261);
    EXPECT_EQ(targets[seen], c.prefix + "Role.json");
    EXPECT_EQ(targets[seen + 185], c.prefix + c.server_list);
    seen = targets.size();
    EXPECT_EQ(FilesIn(root_ / "json").size(), 258u);
    // Whichever list the mode asks for is saved under the one name Server_WX.json, so the later
    // steps need not know the mode.
    EXPECT_EQ(ReadFile(root_ / "json/Server_WX.json"), Table(c.server_list).content);
  }
}

// Mode 7 has no address. The URL is then just the file name, and each download fails before a
// request is sent.
TEST_F(Exporter, ModeOutsideTheTableFailsEveryDownloadAndGoesOn) {
  RunResult r = Run({"-m", "7"});
  // with an empty download folder the first step that cannot go on without its table ends the run
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(server_.Targets().empty());
  std::string log = Log();
  EXPECT_NE(log.find(R"("msg":"param: v1.16 7")"), std::string::npos);
  EXPECT_NE(log.find(R"(download faild Role.json Get \"Role.json\": unsupported protocol scheme)"), std::string::npos);
  EXPECT_NE(log.find(R"(download faild Server_WX.json )"), std::string::npos);
  EXPECT_EQ(FilesIn(root_ / "json").size(), 0u);
  // the endless mode's own fatal text, named by its step and the table it could not open
  std::string names = R"(,"step":"56","op":"LoadEndlessBase","table":"EndlessBase.json","file":")" +
                      root_ / "json/EndlessBase.json" + "\"}\n";
  EXPECT_NE(log.find(R"({"level":"error","msg":"读取日志文件失败 open )"), std::string::npos);
  std::size_t fatal = log.find(R"({"level":"fatal","msg":"vandrel::log::Fatal()");
  // The printed tail is at most 800 characters. The min keeps the start from wrapping below zero
  // when the log is shorter, which would make substr throw.
  ASSERT_NE(fatal, std::string::npos) << log.substr(log.size() - std::min<std::size_t>(log.size(), 800));
  EXPECT_NE(log.find(names), std::string::npos);
  // Nothing may follow the fatal line, so its closing fields are also the end of the log.
  EXPECT_TRUE(log.ends_with(names)) << log.substr(fatal);
  // The call stack sits inside the message, so its line breaks appear as a backslash and an n.
  // Searching from the fatal line on keeps earlier text from matching.
  EXPECT_NE(log.find("\\nvandrel::exportjson::LoadEndlessBase(", fatal), std::string::npos);
}

TEST_F(Exporter, AFailedDownloadKeepsTheEarlierFile) {
  server_.ServeSet("/json/v1.16/server/", set_);
  // Two failures with different starting points: item.json has a file from an earlier run to fall
  // back on, and Role.json has none.
  server_.Fail("/json/v1.16/server/item.json", 404);
  server_.Fail("/json/v1.16/server/Role.json", 500);
  fs::create_directories(root_ / "json");
  fs::create_directories(root_ / "serverjson");
  WriteFile(root_ / "json/item.json", "[\"earlier run\"]");
  WriteFile(root_ / "serverjson/extra.json", "not ours");
  RunResult r = Run({});
  // A failed download does not change the exit status. Even the missing Role.json does not stop
  // the run, unlike the missing EndlessBase.json in the mode 7 test.
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ReadFile(root_ / "json/item.json"), "[\"earlier run\"]");
  // The copy step worked from the file that was kept, so the old content reaches the output.
  EXPECT_EQ(ReadFile(root_ / "serverjson/item.json"), "[\"earlier run\"]");
  EXPECT_FALSE(fs::exists(root_ / "json/Role.json"));
  // The output folder is not emptied first, so files the exporter does not write stay as they
  // were.
  EXPECT_EQ(ReadFile(root_ / "serverjson/extra.json"), "not ours");
  // The message is the whole text the deployment check reads; the setting is a key of its own.
  std::string log = Log();
  for (std::string line : {"download faild item.json 404", "download faild Role.json 500"}) {
    // The 19 characters are a date and time to the second, such as 2024-01-31 08:00:00. The
    // pattern runs from the opening brace to the line break, so an added or moved key would fail
    // it.
    std::regex want(R"(\{"level":"error","msg":")" + line +
                    R"(","time":"[0-9: -]{19}","setting":"VANDREL_CONFIG_SERVER"\}\n)");
    EXPECT_TRUE(std::regex_search(log, want)) << line << "\n" << log.substr(0, 600);
  }
}

TEST_F(Exporter, AnOutputThatCannotBeWrittenIsAnErrorLineAndTheRunEndsWithZero) {
  // The table is changed before it is served. JSON has no way to write NaN, so converting the row
  // works and encoding the result fails.
  for (auto& t : set_)
    if (t.remote == "Weekend.json") t.content = R"([{"key":"rate","format":"FLOAT","value":"NaN"}])";
  server_.ServeSet("/json/v1.16/server/", set_);
  fs::create_directories(root_ / "serverjson");
  WriteFile(root_ / "serverjson/Weekend.json", "{\"rate\":1}\n");
  RunResult r = Run({});
  EXPECT_EQ(r.status, 0) << r.output;
  // The old file is intact, so a failed encoding must not have cut it short or emptied it first.
  EXPECT_EQ(ReadFile(root_ / "serverjson/Weekend.json"), "{\"rate\":1}\n");
  std::string log = Log();
  EXPECT_NE(log.find(R"("level":"error","msg":"Weekend.json Encoder failed )" + root_ / "serverjson/Weekend.json" +
                     ": json: unsupported value: NaN"),
            std::string::npos);
  // the steps after it still ran
  EXPECT_EQ(ReadFile(root_ / "serverjson/ServerVersion.json"), "{\"version\":\"v1.16\"}\n");
}

// The row is well-formed JSON, but converting it takes element 0 of a list that has no elements.
// Unlike a file that cannot be encoded, this stops the run with status 1.
TEST_F(Exporter, AMalformedShopRowEndsTheRunOnTheFatalPath) {
  for (auto& t : set_)
    if (t.remote == "shop.json") t.content = R"([{"goods_id":1,"type":3,"price_sever":[[1002,1]]}])";
  server_.ServeSet("/json/v1.16/server/", set_);
  RunResult r = Run({});
  EXPECT_EQ(r.status, 1) << r.output;
  // Both lines name the step and the table it was converting; the stack starts where the fault
  // arose, by function and line.
  std::string shop = root_ / "json/shop.json";
  std::string names = R"(,"step":"34","op":"ExtractShopGoods","table":"shop.json","file":")" + shop + "\"}";
  std::string log = Log();
  std::size_t error = log.find(R"({"level":"error","msg":"index out of range [0] with length 0","time":")");
  ASSERT_NE(error, std::string::npos) << log;
  // Cuts out the single line, without its line break, so that the ending can be compared.
  std::string error_line = log.substr(error, log.find('\n', error) - error);
  EXPECT_TRUE(error_line.ends_with(names)) << error_line;
  // The search starts at the error line, so the fatal line must come after it.
  std::size_t fatal = log.find(R"({"level":"fatal","msg":")", error);
  ASSERT_NE(fatal, std::string::npos);
  std::string fatal_line = log.substr(fatal, log.find('\n', fatal) - fatal);
  EXPECT_TRUE(fatal_line.ends_with(names)) << fatal_line;
  // The stack's first entry is the element access that failed, not the logging code that reports
  // it.
  EXPECT_TRUE(fatal_line.starts_with(R"({"level":"fatal","msg":"decltype(auto) vandrel::exportjson::At)")) << fatal_line;
  // The text ends at the colon, leaving the line number open, so edits to shop.cpp do not break
  // the test.
  EXPECT_NE(fatal_line.find(R"(vandrel/exportjson/shop.cpp:)"), std::string::npos) << fatal_line;
  EXPECT_NE(fatal_line.find(R"(\nvandrel::exportjson::RunStep()"), std::string::npos) << fatal_line;
  // the steps before it wrote their files, the shop step and the ones after it nothing
  EXPECT_TRUE(fs::exists(root_ / "serverjson/playerLevel.json"));
  EXPECT_FALSE(fs::exists(root_ / "serverjson/shop.json"));
  // Sign.json belongs to a later step, so its absence shows that the run stopped at the shop.
  EXPECT_FALSE(fs::exists(root_ / "serverjson/Sign.json"));
}

TEST_F(Exporter, AnotherFolderTakesEveryOutputAndEveryReadBack) {
  server_.ServeSet("/json/v1.16/server/", set_);
  TempDir other;
  // stale files where the outputs of the default folder would be
  fs::create_directories(root_ / "serverjson");
  fs::create_directories(root_ / "json");
  // A leftover list with server 9 in the default folder. If a step still read from there, server
  // 100 would be missing from the result checked at the end.
  WriteFile(root_ / "json/Server_WX.json", R"([{"serverId":9}])");
  WriteFile(root_ / "serverjson/MoonFestival.json", "{}");
  RunResult r = Run({"-j", other.path() + "/data/"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(FilesIn(other / "data/json").size(), 258u);
  EXPECT_TRUE(fs::exists(other / "data/serverjson/item.json"));
  EXPECT_TRUE(fs::exists(other / "data/serverjson/ServerVersion.json"));
  EXPECT_TRUE(fs::exists(other / "data/serverjson/Holiday9.json"));
  // The default output folder holds what the test put there and nothing more.
  EXPECT_EQ(FilesIn(root_ / "serverjson"), (std::set<std::string>{"MoonFestival.json"}));
  // the server list step reads the list this run downloaded
  EXPECT_NE(ReadFile(other / "data/serverjson/ServerConfig.json").find(R"({"serverId":100,)"), std::string::npos);
}

// Compared letter for letter with the program's usage text, so a change to the help of -m has to
// be made here as well.
const std::string kModeLine =
    "  -m int\n    \tmode 1:测试服 3:微信正式 4:开发 5:Ostrend 6:抖音测试. default is 3 (default 1)\n";

TEST_F(Exporter, MalformedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-x"}, "flag provided but not defined: -x\nUsage of "},
      {{"-m", "abc"}, "invalid value \"abc\" for flag -m: parse error\nUsage of "},
      {{"-v"}, "flag needs an argument: -v\nUsage of "},
      {{"-m", "1", "-x"}, "flag provided but not defined: -x\nUsage of "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    RunResult r = Run(c.args);
    // Status 2 is kept for a bad command line; a run that starts and then fails ends with 1.
    EXPECT_EQ(r.status, 2);
    // Into the log folder's standard error file, and to the terminal's standard error as well.
    EXPECT_TRUE(Stderr().find(c.message) != std::string::npos) << Stderr();
    EXPECT_NE(Stderr().find(kModeLine), std::string::npos);
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(kModeLine), std::string::npos) << r.output;
    // The command line is judged before any folder is made or request sent.
    EXPECT_FALSE(fs::exists(root_ / "json"));
    EXPECT_TRUE(server_.Targets().empty());
    // Each run leaves its own standard error file, and Stderr reads the first one it finds, so the
    // next case needs an empty folder.
    fs::remove_all(root_ / "log");
    fs::create_directories(root_ / "log");
  }
  // Without the log folder the complaint still reaches the terminal, with the same status.
  fs::remove_all(root_ / "log");
  // Run gives one combined text, so the split form is used to show that standard output stays
  // empty.
  SplitRun r = RunSplit({"-x"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("flag provided but not defined: -x\nUsage of ")) << r.err;
  // The exporter does not make the log folder itself.
  EXPECT_FALSE(fs::exists(root_ / "log"));
}

// What deploy scripts pass after the options changes nothing but a warning line: the same
// requests, files and status as the options alone.
TEST_F(Exporter, ArgumentsAfterTheOptionsAreIgnored) {
  server_.ServeSet("/json/v1.16/server/", set_);
  // The run with options alone is the yardstick: the cases below are compared with its files,
  // requests and output.
  RunResult plain = Run({"-m", "1"});
  ASSERT_EQ(plain.status, 0) << plain.output;
  std::set<std::string> outputs = FilesIn(root_ / "serverjson");
  const std::size_t requests = server_.Targets().size();
  std::size_t seen = requests;
  struct Case {
    std::vector<std::string> args;
    std::string ignored;
  } cases[] = {
      {{"-m", "1", "extra-word"}, "extra-word"},
      {{"-m=1", "deploy", "-v", "v9"}, "deploy -v v9"},
      {{"-m", "1", "--", "-x"}, "-x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    fs::remove_all(root_ / "log");
    // Removed so that the files compared below were all written by this run.
    fs::remove_all(root_ / "serverjson");
    fs::create_directories(root_ / "log");
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, plain.output);
    EXPECT_EQ(FilesIn(root_ / "serverjson"), outputs);
    auto targets = server_.Targets();
    ASSERT_EQ(targets.size(), seen + requests);
    // Compares this run's requests, from seen on, with those of the first run, in order.
    EXPECT_EQ(std::vector<std::string>(targets.begin() + seen, targets.end()),
              std::vector<std::string>(targets.begin(), targets.begin() + requests));
    seen = targets.size();
    std::string log = Log();
    EXPECT_NE(log.find(R"("msg":"param: v1.16 1")"), std::string::npos);
    // The ignored words are joined by single spaces. The closing quote shows that nothing follows
    // them, and in the third case that the -- itself is not listed.
    EXPECT_NE(log.find(R"({"level":"warning","msg":"arguments after the options ignored: )" + c.ignored + "\""),
              std::string::npos)
        << log.substr(0, 400);
    EXPECT_EQ(Stderr(), "");
  }
}

// The usage is the whole run: on standard output, status 0, nothing read or written.
TEST_F(Exporter, HelpPrintsTheUsageWithOrWithoutTheLogFolder) {
  // The order matters: the folder is removed in the second round and not made again.
  for (bool log_folder : {true, false}) {
    if (!log_folder) fs::remove_all(root_ / "log");
    // The last list shows that a valid option before -h does not start a run.
    for (std::vector<std::string> args : {std::vector<std::string>{"-h"}, {"--help"}, {"-help"}, {"-m", "3", "-h"}}) {
      SCOPED_TRACE(::testing::PrintToString(args) + (log_folder ? " with" : " without") + " ../log");
      SplitRun r = RunSplit(args);
      EXPECT_EQ(r.status, 0);
      EXPECT_TRUE(r.out.starts_with("Usage of ")) << r.out;
      EXPECT_NE(r.out.find(kModeLine), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("Downloads one platform build's design tables"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("  VANDREL_CONFIG_SERVER  "), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("  VANDREL_MIRROR_SERVER  "), std::string::npos) << r.out;
      EXPECT_EQ(r.err, "");
    }
    // This passes for an empty folder and for a missing one, so the next check tells whether a
    // missing folder was left missing.
    EXPECT_EQ(FilesIn(root_ / "log"), std::set<std::string>{});
    EXPECT_EQ(fs::exists(root_ / "log"), log_folder);
  }
  EXPECT_FALSE(fs::exists(root_ / "json"));
  EXPECT_TRUE(server_.Targets().empty());
}

TEST_F(Exporter, AnUnsetDownloadServerIsNamed) {
  struct Case {
    std::string mode, setting, server_list;
  } cases[] = {{"1", "VANDREL_CONFIG_SERVER", "Server_WX.json"}, {"4", "VANDREL_MIRROR_SERVER", "Server_DY.json"}};
  for (const auto& [mode, setting, server_list] : cases) {
    SCOPED_TRACE(mode);
    fs::remove_all(root_ / "log");
    fs::create_directories(root_ / "log");
    // Set but empty counts as not set. The other address stays in place, so the message has to
    // name the one this mode needs.
    Run({"-m", mode}, {{setting, ""}});
    std::string log = Log();
    EXPECT_NE(log.find("download faild Role.json " + setting + " is not set"), std::string::npos) << log.substr(0, 400);
    // The server list is reported under the name asked for, Server_DY.json in mode 4, not under
    // the name it would be saved as.
    EXPECT_NE(log.find("download faild " + server_list + " " + setting + " is not set"), std::string::npos);
    // That is the message for a mode without any address; a known mode with a blank setting must
    // be told apart from it.
    EXPECT_EQ(log.find("unsupported protocol scheme"), std::string::npos);
  }
  EXPECT_TRUE(server_.Targets().empty());
}

// A normal run needs the log folder and gives up with status 1 before it does anything else,
// whereas help and a bad command line are answered without the folder.
TEST_F(Exporter, MissingLogFolderEndsAtOnce) {
  fs::remove_all(root_ / "log");
  RunResult r = Run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(root_ / "json"));
  EXPECT_FALSE(fs::exists(root_ / "log"));
  EXPECT_TRUE(server_.Targets().empty());
}

TEST_F(Exporter, FoldersThatCannotBeMadeEndTheRunBeforeAnyDownload) {
  // An ordinary file stands where the base folder should be, so no folder can be made beneath it.
  WriteFile(root_ / "plain-file", "x");
  RunResult r = Run({"-j", root_ / "plain-file"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "failed to create base directory: mkdir " + root_ / "plain-file" + ": not a directory\n");
  EXPECT_TRUE(server_.Targets().empty());
  // The parameters are logged before the folders are made, so even a run that ends this early
  // leaves its first log line.
  EXPECT_NE(Log().find("param: v1.16 1"), std::string::npos);
}

}  // namespace
}  // namespace vandrel
