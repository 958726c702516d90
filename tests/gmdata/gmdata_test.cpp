// The item dictionary's and gift packs' loads and folder switches, the design folder of the
// settings, and the look-ups of the dictionaries this build leaves empty.
#include "plindor/gmdata/gmdata.hpp"
#include "tests/support/process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace plindor::gmdata {
namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

std::string Names() {
  std::string out;
  for (const Material& m : *MaterialsDict()) out += std::to_string(m.ID) + "/" + std::to_string(m.Type) + "/" + m.Name + ";";
  return out;
}

TEST(GmData, ItemsLoadWithKeysOfAnyCaseAndInOrder) {
  TempDir dir;
  WriteFile(dir / "item.json", R"([{"uid":7,"TYPE":2,"name":"b","extra":[1]},{"Uid":3,"Type":1,"Name":"a"},{}])");
  ASSERT_TRUE(LoadMorvaJson(dir.path()));
  EXPECT_EQ(Names(), "7/2/b;3/1/a;0/0/;");

  struct Case {
    const char* text;
  } bad[] = {{"[{\"Uid\":"}, {"{\"Uid\":1}"}, {"[1]"}, {"[{\"Uid\":1.5}]"}, {"[{\"Name\":3}]"}};
  for (const auto& c : bad) {
    SCOPED_TRACE(c.text);
    WriteFile(dir / "item.json", c.text);
    EXPECT_FALSE(LoadMorvaJson(dir.path()));
    EXPECT_EQ(Names(), "7/2/b;3/1/a;0/0/;") << "a failed load keeps the list";
  }
  EXPECT_FALSE(LoadItemData(dir.path(), ""));
  EXPECT_EQ(LoadItemData(dir.path(), "").error().message, "file cannot be blank");

  // Each failure tells its own cause and the file.
  std::filesystem::create_directory(dir / "folder.json");
  WriteFile(dir / "cut.json", "[{\"Uid\":");
  const std::string base = dir.path();
  EXPECT_EQ(LoadItemData(base, "none.json").error().message, "open " + base + "/none.json: No such file or directory");
  EXPECT_EQ(LoadItemData(base, "folder.json").error().message, "read " + base + "/folder.json: Is a directory");
  EXPECT_TRUE(LoadItemData(base, "cut.json").error().message.starts_with(base + "/cut.json: invalid JSON"));
}

std::string Packs() {
  std::string out;
  for (const LimitGiftItem& p : *LimitGiftList())
    out += std::to_string(p.Id) + "/" + p.TypeName + "/" + p.ValueStr + "/" + std::to_string(p.MaxPayCount) + ";";
  return out;
}

// The gift packs come with the items from the same folder; a folder without a readable gift file
// empties them with a warning, and a folder whose items fail changes neither.
TEST(GmData, LimitGiftsLoadWithTheItemsAndFollowTheFolder) {
  TempDir first, second;
  WriteFile(first / "item.json", "[]");
  WriteFile(first / "LimitGift.json",
            R"([{"id":802,"type":5,"typeName":"等级","value":[10,20],"triggerCounter":2,"award":[[1001,1],[]],)"
            R"("price":[1,60],"time":3600,"cd":60,"note":"x"},{"ID":801,"TypeName":"关卡","Value":[7]},{}])");
  ASSERT_TRUE(LoadMorvaJson(first.path()));
  EXPECT_EQ(Packs(), "802/等级/10,20/2;801/关卡/7/0;0///0;");
  auto pack = GetLimitGift(802);
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->Award, (std::vector<std::vector<std::int64_t>>{{1001, 1}, {}}));
  EXPECT_EQ(pack->Price, (std::vector<std::int64_t>{1, 60}));
  EXPECT_EQ(pack->Time, 3600);
  EXPECT_EQ(pack->Cd, 60);

  WriteFile(second / "item.json", "[");
  EXPECT_FALSE(LoadMorvaJson(second.path()));
  EXPECT_EQ(Packs(), "802/等级/10,20/2;801/关卡/7/0;0///0;") << "a failed switch keeps the packs";

  WriteFile(second / "item.json", "[]");
  struct Case {
    const char* name;
    const char* text;  // nullptr: no file
    const char* logged;
  } cases[] = {
      {"no file", nullptr, "LimitGift.json: No such file or directory"},
      {"cut JSON", R"([{"id":1)", "invalid JSON"},
      {"an id beyond 32 bits", R"([{"id":4294967296}])", "LimitGift.json"},
      {"a text for a list", R"([{"id":1,"value":"10"}])", "LimitGift.json"},
      {"no list", R"({"id":1})", "LimitGift.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(LoadMorvaJson(first.path()));
    std::filesystem::remove(second / "LimitGift.json");
    if (c.text) WriteFile(second / "LimitGift.json", c.text);
    ::testing::internal::CaptureStderr();
    auto loaded = LoadMorvaJson(second.path());
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(loaded) << "the items loaded: the switch stands";
    EXPECT_EQ(Packs(), "");
    EXPECT_FALSE(GetLimitGift(802));
    EXPECT_NE(out.find("限时礼包列表未加载"), std::string::npos) << out;
    EXPECT_NE(out.find(c.logged), std::string::npos) << out;
  }
  SetLimitGiftList({});
}

TEST(GmData, FolderSwitchWritesJsonPathOnlyOnSuccess) {
  TempDir work, good, empty;
  WriteFile(good / "item.json", R"([{"Uid":1,"Type":1,"Name":"金币"}])");
  WriteFile(work / "a-file", "x");
  char old[4096];
  ASSERT_TRUE(getcwd(old, sizeof old));
  ASSERT_EQ(chdir(work.path().c_str()), 0);

  auto missing = SetConfPath(work / "nowhere");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().code, kItemLoadFailed);
  auto file = SetConfPath(work / "a-file");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message, "路径未找到");
  auto no_items = SetConfPath(empty.path());
  ASSERT_FALSE(no_items);
  EXPECT_EQ(no_items.error().code, kItemLoadFailed);
  EXPECT_FALSE(std::filesystem::exists(work / "json_path.txt"));

  ASSERT_TRUE(SetConfPath(good.path()));
  EXPECT_EQ(Names(), "1/1/金币;");
  std::ifstream in(work / "json_path.txt");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), good.path());
  EXPECT_EQ(std::filesystem::status(work / "json_path.txt").permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0600));
  ASSERT_EQ(chdir(old), 0);
}

TEST(GmData, DesignFolderJoinsAndCleans) {
  struct Case {
    const char* path;
    const char* version;
    const char* want;
  } cases[] = {
      {"resource/json", "", "resource/json"}, {"", "v1", "v1"}, {"", "", ""},
      {"/srv/json/", "v1/", "/srv/json/v1"},  {"a//b", "../c", "a/c"}, {"/srv", "./v1", "/srv/v1"},
  };
  for (const auto& c : cases) EXPECT_EQ(DesignFolder(c.path, c.version), c.want) << c.path << " + " << c.version;
}

TEST(GmData, LookUpsOfTheEmptyDictionaries) {
  EXPECT_EQ(GetGoodLabel(101), "未关联商品信息(101)");
  EXPECT_EQ(GetTreasureId(10120005123), 12);
  EXPECT_EQ(GetTreasureStar(10120005123), 5);
  EXPECT_EQ(GetTreasureLevel(10120005123), 123);
  EXPECT_EQ(GetTreasureId(1012000512), 0);
  EXPECT_EQ(GetTreasureStar(10120012123), -1);
  EXPECT_EQ(GetTreasureLevel(-1234), -234);
  EXPECT_EQ(GetEquipmentStartID(5003), 5001);
  EXPECT_EQ(GetEquipmentStartID(5001), 5001);
  EXPECT_EQ(GetDifficultName(0), "普通");
  EXPECT_EQ(GetDifficultName(1), "困难");
  EXPECT_EQ(GetDifficultName(2), "噩梦");
  EXPECT_EQ(GetDifficultName(3), "普通");
  EXPECT_EQ(GetServerName(1), "未知");
  EXPECT_EQ(GetRoleNameByType(1), "");
  EXPECT_FALSE(GetChapterById(1));
  EXPECT_TRUE(GetChaptersMap().empty());
  EXPECT_FALSE(GetDanByScore(100));
  EXPECT_EQ(GetTreasureByTID(10120005123), "");
}

TEST(GmData, LookUpsWhenFilled) {
  Goods = {{101, "礼包"}};
  Servers = {{.ServerId = 2, .ServerName = "s2"}, {.ServerId = 2, .ServerName = "s2b"}};
  KingSeasonDans = std::vector<KingSeasonDan>{{.Id = 3, .Count = 200}, {.Id = 2, .Count = 100}, {.Id = 1, .Count = 0}};
  Chapters = std::vector<Chapter>{{.ID = 1, .Difficulty = 0, .Name = "a"}, {.ID = 1, .Difficulty = 0, .Name = "b"}};
  EXPECT_EQ(GetGoodLabel(101), "礼包(101)");
  EXPECT_EQ(GetServerName(2), "s2b") << "the last entry wins";
  EXPECT_EQ(GetDanByScore(150)->Id, 2);
  EXPECT_EQ(GetDanByScore(200)->Id, 3);
  EXPECT_EQ(GetDanByScore(0)->Id, 1);
  EXPECT_FALSE(GetDanByScore(-1));
  EXPECT_EQ(GetChaptersMap().at("1_0").Name, "b");
  EXPECT_EQ(GetChapterById(1)->Name, "a");
  Goods.clear();
  Servers.clear();
  KingSeasonDans.reset();
  Chapters.reset();
}

}  // namespace
}  // namespace plindor::gmdata
