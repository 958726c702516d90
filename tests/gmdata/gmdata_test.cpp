// The design lists' loads and folder switches, the design folder of the settings, and the
// look-ups of the dictionaries, empty and filled.
#include "plindor/gmdata/gmdata.hpp"
#include "tests/support/process.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <regex>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace plindor::gmdata {
namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// Lists the items in their loaded order as id/type/name, so one comparison checks content, order
// and count together.
std::string Names() {
  std::string out;
  for (const Material& m : *MaterialsDict()) out += std::to_string(m.ID) + "/" + std::to_string(m.Type) + "/" + m.Name + ";";
  return out;
}

TEST(GmData, ItemsLoadWithKeysOfAnyCaseAndInOrder) {
  TempDir dir;
  // Covers keys in mixed case, an unknown key that is ignored, and an empty object, which becomes
  // an entry of zeros and is not dropped.
  WriteFile(dir / "item.json", R"([{"uid":7,"TYPE":2,"name":"b","extra":[1]},{"Uid":3,"Type":1,"Name":"a"},{}])");
  ASSERT_TRUE(LoadMorvaJson(dir.path()));
  EXPECT_EQ(Names(), "7/2/b;3/1/a;0/0/;");

  // In turn: cut text, an object where a list is needed, an element that is no object, a fraction
  // for a whole number, and a number for a name.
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
  // A blank name is refused with a text of its own; joined to the folder, it would name the folder
  // itself.
  EXPECT_EQ(LoadItemData(dir.path(), "").error().message, "file cannot be blank");

  // Each failure tells its own cause and the file.
  std::filesystem::create_directory(dir / "folder.json");
  WriteFile(dir / "cut.json", "[{\"Uid\":");
  const std::string base = dir.path();
  EXPECT_EQ(LoadItemData(base, "none.json").error().message, "open " + base + "/none.json: No such file or directory");
  // On Linux a folder can be opened for reading and only the read fails, hence "read" here and
  // "open" for the missing file.
  EXPECT_EQ(LoadItemData(base, "folder.json").error().message, "read " + base + "/folder.json: Is a directory");
  EXPECT_TRUE(LoadItemData(base, "cut.json").error().message.starts_with(base + "/cut.json: invalid JSON"));
}

// ValueStr is not a key of the file but the value list joined by commas, [10,20] giving "10,20";
// MaxPayCount comes from "triggerCounter".
std::string Packs() {
  std::string out;
  for (const LimitGiftItem& p : *LimitGiftList())
    out += std::to_string(p.Id) + "/" + p.TypeName + "/" + p.ValueStr + "/" + std::to_string(p.MaxPayCount) + ";";
  return out;
}

// The gift packs come with the items from the same folder; a folder without a gift file empties
// them with a warning, one whose gift file does not load keeps them with an error line, and a
// folder whose items fail changes neither.
TEST(GmData, LimitGiftsLoadWithTheItemsAndFollowTheFolder) {
  TempDir first, second;
  WriteFile(first / "item.json", "[]");
  // The first pack sets every field looked at below; the other two leave fields out, down to an
  // empty object, and must still load with zeros and empty texts.
  WriteFile(first / "LimitGift.json",
            R"([{"id":802,"type":5,"typeName":"等级","value":[10,20],"triggerCounter":2,"award":[[1001,1],[]],)"
            R"("price":[1,60],"time":3600,"cd":60,"note":"x"},{"ID":801,"TypeName":"关卡","Value":[7]},{}])");
  ASSERT_TRUE(LoadMorvaJson(first.path()));
  EXPECT_EQ(Packs(), "802/等级/10,20/2;801/关卡/7/0;0///0;");
  auto pack = GetLimitGift(802);
  ASSERT_TRUE(pack);
  // The empty inner list stays in place, so the positions in the file are kept.
  EXPECT_EQ(pack->Award, (std::vector<std::vector<std::int64_t>>{{1001, 1}, {}}));
  EXPECT_EQ(pack->Price, (std::vector<std::int64_t>{1, 60}));
  EXPECT_EQ(pack->Time, 3600);
  EXPECT_EQ(pack->Cd, 60);

  WriteFile(second / "item.json", "[");
  // The items decide over the whole switch: they fail here, so the gift packs are not touched
  // either.
  EXPECT_FALSE(LoadMorvaJson(second.path()));
  EXPECT_EQ(Packs(), "802/等级/10,20/2;801/关卡/7/0;0///0;") << "a failed switch keeps the packs";

  WriteFile(second / "item.json", "[]");
  const std::string loaded_packs = "802/等级/10,20/2;801/关卡/7/0;0///0;";
  // From here on the second folder's items load, so each case turns on its gift file alone.
  // 4294967296 is 2^32, one more than 32 bits can hold.
  struct Case {
    const char* name;
    const char* text;  // nullptr: no file
    const char* logged;
    const char* line;  // the warning of a missing file, the error line of one that does not load
    std::string packs;
  } cases[] = {
      {"no file", nullptr, "LimitGift.json: No such file or directory", "level=warn msg=\"限时礼包列表未加载", ""},
      {"cut JSON", R"([{"id":1)", "invalid JSON", "level=error msg=\"限时礼包列表未更新", loaded_packs},
      {"an id beyond 32 bits", R"([{"id":4294967296}])", "LimitGift.json", "level=error msg=\"限时礼包列表未更新", loaded_packs},
      {"a text for a list", R"([{"id":1,"value":"10"}])", "LimitGift.json", "level=error msg=\"限时礼包列表未更新", loaded_packs},
      {"no list", R"({"id":1})", "LimitGift.json", "level=error msg=\"限时礼包列表未更新", loaded_packs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round starts from the same three packs, whatever the round before left behind.
    ASSERT_TRUE(LoadMorvaJson(first.path()));
    std::filesystem::remove(second / "LimitGift.json");
    if (c.text) WriteFile(second / "LimitGift.json", c.text);
    ::testing::internal::CaptureStderr();
    auto loaded = LoadMorvaJson(second.path());
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(loaded) << "the items loaded: the switch stands";
    EXPECT_EQ(Packs(), c.packs);
    // The look-up by id must agree with the list: 802 is found exactly when the packs were kept.
    EXPECT_EQ(GetLimitGift(802).has_value(), !c.packs.empty());
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    EXPECT_NE(out.find(c.logged), std::string::npos) << out;
  }
  // The list is global; without this, later tests would begin with these packs.
  SetLimitGiftList({});
}

// A design folder with every list's file: two chapters, two tasks, one award, three dans written
// from the lowest, one shop goods, roles of two types, treasures of two kinds and one pack.
void WriteDesignFolder(const TempDir& dir) {
  // The items are the one list a folder must have; an empty one is enough for the load to succeed.
  WriteFile(dir / "item.json", "[]");
  WriteFile(dir / "LimitGift.json", R"([{"id":802,"typeName":"等级","value":[10]}])");
  // The keys vary in case on purpose, and the null at the end is a row of its own that still
  // counts.
  WriteFile(dir / "chapter.json",
            R"([{"ID":1,"type":1,"difficulty":0,"name":"第一章","chapter":10,"combatEffeLimit":[[1.5,2]],)"
            R"("unlockSkills":[3],"extra":{"x":1}},{"id":2,"DIFFICULTY":1,"Name":"第二章","Chapter":12},null])");
  WriteFile(dir / "SevenDaysActivityTaskList.json",
            R"([{"ID":11,"DayValue":1,"TaskType":3,"TaskNum":5,"ActiveAward":10,"AwardGroup":[[1001,5]],)"
            R"("Describe":"登录[0]次"},{"id":12,"dayvalue":2,"describe":"通关"}])");
  WriteFile(dir / "SevenDaysActivityReward.json",
            R"([{"ID":21,"ActiveValue":20,"ShowType":1,"AwardGroup":[[1002,1]],"Describe":"宝箱"}])");
  // Ascending bounds on purpose: the look-up has to work although the file runs the other way.
  WriteFile(dir / "KingSeasonDan.json",
            R"([{"Id":1,"DanName":"青铜","Count":0},{"Id":2,"DanName":"白银","Count":100,"Reward":[1,2]},)"
            R"({"Id":3,"DanName":"黄金","Count":200}])");
  // An object keyed by goods id, not a list. Member 9 is null and must not become goods.
  WriteFile(dir / "webproduct.json",
            R"({"7":{"id":7,"name":"","cost":[{"id":1002,"count":60}],"goodsType":3},"9":null})");
  // Two records share type 1 and one has type 2; "Cost" and "Skill" may be null without failing
  // the load.
  WriteFile(dir / "Role.json",
            R"({"100000010":{"ID":100000010,"Name":"剑士","Role":1,"Star":0,"MaxStar":5,"Level":1,"HP":100,)"
            R"("Skill":[7],"Cost":null,"ComBatEffe":1.5},"100010020":{"ID":100010020,"Name":"剑士","Role":1,"Star":1,)"
            R"("Level":2},"200000010":{"ID":200000010,"Name":"弓手","Role":2,"Star":0,"Level":1,"Skill":null}})");
  // Two records of kind 12, one of kind 13 and one without a kind, which leaves two treasures.
  WriteFile(dir / "treasureAttr.json",
            R"({"1":{"ID":1,"Number":12,"Name":"青龙剑","Quality":3,"Star":0,"Level":1,"StarUpProbability":0.5},)"
            R"("2":{"ID":2,"Number":12,"Name":"青龙剑二","Quality":4},"3":{"ID":3,"Number":13,"Name":"玄武盾","Quality":2},)"
            R"("4":{"ID":4,"Name":"no kind"}})");
}

// Each loaded list's length, in one line.
std::string Lengths() {
  // The words before the equals signs also serve as the list names in the test of missing files,
  // so the two must stay alike.
  return fmt::format("packs={} chapters={} tasks={} awards={} dans={} goods={} roles={} treasures={}",
                     LimitGiftList()->size(), Chapters.Get()->size(), NoviceTaskList.Get()->size(),
                     NoviceActivityAward.Get()->size(), KingSeasonDans.Get()->size(), AllShopGoods.Get()->size(),
                     Roles.Get()->size(), Treasures.Get()->size());
}

// A folder of items only: every other list empty again, for the tests after.
void EmptyLists() {
  // Works because a missing file empties its list; only the items need a file for the load to
  // succeed.
  TempDir none;
  WriteFile(none / "item.json", "[]");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(LoadMorvaJson(none.path()));
  ::testing::internal::GetCapturedStderr();
}

TEST(GmData, EachListLoadsFromItsFileOfTheFolder) {
  TempDir dir;
  WriteDesignFolder(dir);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(LoadMorvaJson(dir.path()));
  const std::string out = ::testing::internal::GetCapturedStderr();
  // Null rows, null members and the treasure without a kind are accepted silently.
  EXPECT_EQ(out.find("level=warn"), std::string::npos) << out;
  EXPECT_EQ(out.find("level=error"), std::string::npos) << out;
  // Not plain row counts: the null chapter is counted, the null goods are not, and four treasure
  // records give two kinds.
  EXPECT_EQ(Lengths(), "packs=1 chapters=3 tasks=2 awards=1 dans=3 goods=1 roles=3 treasures=2");

  // Chapters: the keys of any case, in file order; a null row is an empty chapter.
  const auto chapters = Chapters.Get();
  // The number of rooms is stored under the key "chapter", not under a name of its own.
  EXPECT_EQ((*chapters)[0].RoomCount, 10);
  EXPECT_EQ((*chapters)[0].CombatEffeLimit, (std::vector<std::vector<double>>{{1.5, 2}}));
  EXPECT_EQ((*chapters)[0].UnlockSkills, (std::vector<int>{3}));
  EXPECT_EQ(GetChapterById(2)->Name, "第二章");
  EXPECT_EQ(GetChapterById(2)->Difficulty, 1);
  EXPECT_EQ(GetChapterById(2)->RoomCount, 12);
  // Keyed by id and difficulty: 1 with 0, 2 with 1 and, for the null row, 0 with 0 are three
  // different keys.
  EXPECT_EQ(GetChaptersMap().size(), 3u);

  auto task = GetNoviceTask(11);
  ASSERT_TRUE(task);
  EXPECT_EQ(task->TaskNum, 5);
  EXPECT_EQ(task->AwardGroup, (std::vector<std::vector<std::int64_t>>{{1001, 5}}));
  EXPECT_EQ(task->Describe, "登录[0]次");
  EXPECT_EQ(GetNoviceTask(12)->DayValue, 2);
  EXPECT_EQ(GetNoviceAward(21)->ActiveValue, 20);
  // 11 is the id of a task; tasks and awards are looked up in separate lists.
  EXPECT_FALSE(GetNoviceAward(11));

  // The dans, written from the lowest, are looked up from the highest bound down.
  EXPECT_EQ(GetDanByScore(150)->DanName, "白银");
  EXPECT_EQ(GetDanByScore(200)->DanName, "黄金");
  EXPECT_EQ(GetDanByScore(0)->DanName, "青铜");
  EXPECT_EQ(GetDanByScore(150)->Reward, (std::vector<int>{1, 2}));

  auto goods = GetShopGood(7);
  ASSERT_TRUE(goods);
  EXPECT_EQ(goods->GoodsType, 3);
  // The file's "cost" becomes Costs, one entry for each id and count.
  ASSERT_EQ(goods->Costs.size(), 1u);
  EXPECT_EQ(goods->Costs[0].Id, 1002);
  EXPECT_EQ(goods->Costs[0].Count, 60);
  EXPECT_FALSE(GetShopGood(9)) << "a null member is no goods";
  EXPECT_EQ(GetShopGoods().count(7), 1u);

  // Roles: "Role" is the type and "Star" the evolution, in file order.
  const auto roles = Roles.Get();
  EXPECT_EQ((*roles)[1].Id, 100010020);
  EXPECT_EQ((*roles)[1].Evolution, 1);
  EXPECT_EQ((*roles)[1].Level, 2);
  EXPECT_EQ((*roles)[0].Skill, (std::vector<int>{7}));
  // Both records of type 1 carry this name, so the type yields one name whatever their star.
  EXPECT_EQ(GetRoleNameByType(1), "剑士");
  EXPECT_EQ(GetRoleNameByType(2), "弓手");

  // Treasures: one per kind, named by its first record; a record without a kind names none.
  EXPECT_EQ(GetTreasureByTID(10120005123), "青龙剑");
  EXPECT_EQ(GetTreasureByTID(10130000001), "玄武盾");
  EXPECT_EQ(GetTreasureByTID(1012000512), "") << "no kind digits";
  // Quality 3 belongs to record 1; record 2 of the same kind, with 4, must not have replaced it.
  EXPECT_EQ(Treasures.Get()->front().Quality, 3);

  // A reader keeps the list it took across a switch; the next reader sees the new one.
  TempDir other;
  WriteFile(other / "item.json", "[]");
  WriteFile(other / "chapter.json", R"([{"ID":5,"name":"第五章"}])");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(LoadMorvaJson(other.path()));
  ::testing::internal::GetCapturedStderr();
  // chapters was taken before the switch and must still hold the old rows, so a reader needs no
  // lock while it works through a list.
  EXPECT_EQ(chapters->size(), 3u);
  EXPECT_EQ((*chapters)[1].Name, "第二章");
  EXPECT_EQ(Chapters.Get()->size(), 1u);
  EXPECT_EQ(GetChapterById(5)->Name, "第五章");
  EmptyLists();
}

// Per file: a folder without it empties only its list, with one warning naming the file; one
// whose file does not load keeps that list as it was, with an error line naming the file.
TEST(GmData, AMissingDesignFileEmptiesItsListAndOneThatDoesNotLoadKeepsIt) {
  // What Lengths gives for the folder of WriteDesignFolder; a row added there has to be counted
  // here as well.
  const std::string full = "packs=1 chapters=3 tasks=2 awards=1 dans=3 goods=1 roles=3 treasures=2";
  // One way of spoiling a file per row: a wrong type, a value out of range (3000000000 is above
  // 2147483647), a list where an object is needed or the reverse, cut text, or a folder under the
  // file's name.
  struct Case {
    const char* file;
    const char* bad;  // nullptr: a folder in its place
    const char* list;
  } cases[] = {
      {"LimitGift.json", R"([{"id":"x"}])", "packs"},
      {"chapter.json", R"({"ID":1})", "chapters"},
      {"chapter.json", R"([{"ID":1,"chapter":3000000000}])", "chapters"},
      {"chapter.json", nullptr, "chapters"},
      {"SevenDaysActivityTaskList.json", R"([{"ID":"11"}])", "tasks"},
      {"SevenDaysActivityReward.json", "[", "awards"},
      {"KingSeasonDan.json", R"([{"Count":1.5}])", "dans"},
      {"webproduct.json", R"([{"id":7}])", "goods"},
      {"webproduct.json", R"({"7":{"cost":{"id":1}}})", "goods"},
      {"Role.json", R"({"1":{"Star":99999999999}})", "roles"},
      {"Role.json", R"({"1":[1]})", "roles"},
      {"treasureAttr.json", R"({"1":{"Name":5}})", "treasures"},
      {"treasureAttr.json", "[]", "treasures"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + (c.bad ? c.bad : "(a folder)"));
    // Three folders that differ in a single file: complete, without it, and with a spoiled one.
    TempDir loaded, without, bad;
    WriteDesignFolder(loaded);
    WriteDesignFolder(without);
    WriteDesignFolder(bad);
    std::filesystem::remove(without / c.file);
    std::filesystem::remove(bad / c.file);
    // A folder under that name does exist, so it counts as a file that does not load and not as a
    // missing one.
    if (c.bad) WriteFile(bad / c.file, c.bad);
    else std::filesystem::create_directory(bad / c.file);
    // Sets one count to zero: for "chapters", chapters=3 becomes chapters=0 and the rest stays as
    // it is.
    const std::string empty = std::regex_replace(full, std::regex(std::string(c.list) + "=\\d+"), std::string(c.list) + "=0");

    // The lists must be full first; starting from empty ones, an emptied list could not be told
    // from an untouched one.
    ASSERT_TRUE(LoadMorvaJson(loaded.path()));
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(LoadMorvaJson(without.path()));
    std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Lengths(), empty);
    // [^\n]* keeps the match on one line, so the level and the file name must belong to the same
    // message.
    EXPECT_EQ(std::regex_search(out, std::regex("level=warn[^\n]*" + without / c.file + ": No such file")), true) << out;
    // Also shows that the lists whose files are present raise no warning of their own.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << "the folder's line and the one warning: " << out;

    // The folder without the file has just emptied the list, so it is filled again; otherwise
    // there would be nothing to keep.
    ASSERT_TRUE(LoadMorvaJson(loaded.path()));
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(LoadMorvaJson(bad.path()));
    out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Lengths(), full) << "the list it had is kept";
    EXPECT_NE(out.find("level=error"), std::string::npos) << out;
    EXPECT_NE(out.find(bad / c.file), std::string::npos) << out;
    // The level tells the two outcomes apart: a warning for an emptied list, an error for a kept
    // one.
    EXPECT_EQ(out.find("level=warn"), std::string::npos) << out;
  }
  EmptyLists();
}

// Readers during switches back and forth see one folder's whole list each time, never a mix.
TEST(GmData, ReadersDuringSwitchesSeeWholeLists) {
  TempDir a, b;
  WriteFile(a / "item.json", "[]");
  WriteFile(b / "item.json", "[]");
  // The folders differ in both length and name, so a list mixed from the two shows up in one check
  // or the other.
  WriteFile(a / "chapter.json", R"([{"ID":1,"name":"a"},{"ID":2,"name":"a"},{"ID":3,"name":"a"}])");
  WriteFile(b / "chapter.json", R"([{"ID":1,"name":"b"},{"ID":2,"name":"b"}])");
  ::testing::internal::CaptureStderr();
  std::atomic<bool> done = false;
  std::atomic<int> mixed = 0, reads = 0;
  std::thread reader([&] {
    // The second condition secures at least one read, even if all switches are over before this
    // thread starts.
    while (!done || reads == 0) {
      // Taken once per round: the size and the names must come from the same list, and a second
      // Get could already return the other folder's.
      const auto chapters = Chapters.Get();
      ++reads;
      // Until the first switch is through, the list may still be empty from the tests before; that
      // is no mix.
      if (chapters->empty()) continue;
      const std::string& name = chapters->front().Name;
      const std::size_t want = name == "a" ? 3 : 2;
      bool whole = chapters->size() == want;
      for (const Chapter& c : *chapters) whole = whole && c.Name == name;
      if (!whole) ++mixed;
    }
  });
  for (int i = 0; i < 200; ++i)
    if (!LoadMorvaJson(i % 2 ? a.path() : b.path())) {
      // No ASSERT here: returning early would destroy a thread that was not joined, which ends the
      // whole program.
      ADD_FAILURE() << "switch " << i;
      break;
    }
  // Must be set before the join, since the reader loops until it sees it.
  done = true;
  reader.join();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
  EmptyLists();
}

TEST(GmData, FolderSwitchWritesJsonPathOnlyOnSuccess) {
  TempDir work, good, empty;
  WriteFile(good / "item.json", R"([{"Uid":1,"Type":1,"Name":"金币"}])");
  WriteFile(work / "a-file", "x");
  char old[4096];
  ASSERT_TRUE(getcwd(old, sizeof old));
  // json_path.txt is written to the working directory, so the test moves to a temporary one.
  ASSERT_EQ(chdir(work.path().c_str()), 0);

  auto missing = SetConfPath(work / "nowhere");
  ASSERT_FALSE(missing);
  // A folder that does not exist is refused as a path, which must not look like a folder whose
  // items failed.
  EXPECT_NE(missing.error().code, kItemLoadFailed);
  auto file = SetConfPath(work / "a-file");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message, "路径未找到");
  // The folder exists but holds no item.json, so this time the items are what fails.
  auto no_items = SetConfPath(empty.path());
  ASSERT_FALSE(no_items);
  EXPECT_EQ(no_items.error().code, kItemLoadFailed);
  // None of the three failures may leave a path behind.
  EXPECT_FALSE(std::filesystem::exists(work / "json_path.txt"));

  // Good items beside two files that do not load: a cut chapter list, and a list where the roles
  // need an object.
  TempDir broken;
  WriteFile(broken / "item.json", R"([{"Uid":2,"Type":1,"Name":"钻石"}])");
  WriteFile(broken / "chapter.json", R"([{"ID":6,"name":)");
  WriteFile(broken / "Role.json", "[]");
  auto kept = SetConfPath(broken.path());
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().code, kListsKept);
  // The message names each kept list in turn, separated by ；, here the chapters and then the
  // roles.
  EXPECT_TRUE(kept.error().message.starts_with("章节列表未更新，沿用已加载的列表: ")) << kept.error().message;
  EXPECT_NE(kept.error().message.find("；角色列表未更新，沿用已加载的列表: "), std::string::npos)
      << kept.error().message;
  EXPECT_EQ(Names(), "2/1/钻石;") << "the items that loaded stay switched";
  // kListsKept is an error that still switches: the items are the new ones, so the path is written
  // too.
  EXPECT_TRUE(std::filesystem::exists(work / "json_path.txt"));

  ASSERT_TRUE(SetConfPath(good.path()));
  EXPECT_EQ(Names(), "1/1/金币;");
  std::ifstream in(work / "json_path.txt");
  std::stringstream text;
  text << in.rdbuf();
  // The file holds the bare path, without a line end.
  EXPECT_EQ(text.str(), good.path());
  // Only the owner may read and write the file.
  EXPECT_EQ(std::filesystem::status(work / "json_path.txt").permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0600));
  // Goes back before the temporary folders are destroyed, and so that later tests do not run
  // inside a deleted one.
  ASSERT_EQ(chdir(old), 0);
}

TEST(GmData, DesignFolderJoinsAndCleans) {
  // The version is joined below the path and the result cleaned: "a//b" with "../c" is a/b/../c
  // and so a/c. Two empty parts stay empty and do not become ".".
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

// Needs the lists to be empty, which is why the tests before clear what they loaded.
TEST(GmData, LookUpsOfTheEmptyDictionaries) {
  EXPECT_EQ(GetGoodLabel(101), "未关联商品信息(101)");
  // 10120005123 reads as kind 12, star 5 and level 123. One digit fewer no longer fits the pattern
  // and gives kind 0.
  EXPECT_EQ(GetTreasureId(10120005123), 12);
  EXPECT_EQ(GetTreasureStar(10120005123), 5);
  EXPECT_EQ(GetTreasureLevel(10120005123), 123);
  EXPECT_EQ(GetTreasureId(1012000512), 0);
  // The star digits here say 12, which is no valid star and gives -1.
  EXPECT_EQ(GetTreasureStar(10120012123), -1);
  // The level is the last three digits, and the sign is kept.
  EXPECT_EQ(GetTreasureLevel(-1234), -234);
  EXPECT_EQ(GetEquipmentStartID(5003), 5001);
  EXPECT_EQ(GetEquipmentStartID(5001), 5001);
  EXPECT_EQ(GetDifficultName(0), "普通");
  EXPECT_EQ(GetDifficultName(1), "困难");
  EXPECT_EQ(GetDifficultName(2), "噩梦");
  // A difficulty beyond the known 0 to 2 falls back to the name of 0.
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
  // Assigned directly, not loaded from a file, so the dans are given from the highest bound down,
  // the order the look-up uses.
  KingSeasonDans = std::vector<KingSeasonDan>{{.Id = 3, .Count = 200}, {.Id = 2, .Count = 100}, {.Id = 1, .Count = 0}};
  Chapters = std::vector<Chapter>{{.ID = 1, .Difficulty = 0, .Name = "a"}, {.ID = 1, .Difficulty = 0, .Name = "b"}};
  EXPECT_EQ(GetGoodLabel(101), "礼包(101)");
  EXPECT_EQ(GetServerName(2), "s2b") << "the last entry wins";
  EXPECT_EQ(GetDanByScore(150)->Id, 2);
  EXPECT_EQ(GetDanByScore(200)->Id, 3);
  EXPECT_EQ(GetDanByScore(0)->Id, 1);
  // Below the lowest bound of 0, so there is no dan.
  EXPECT_FALSE(GetDanByScore(-1));
  // The key is id and difficulty, "1_0". Both chapters have it, and the map keeps the later one,
  // while the look-up by id returns the first.
  EXPECT_EQ(GetChaptersMap().at("1_0").Name, "b");
  EXPECT_EQ(GetChapterById(1)->Name, "a");
  // These lists are global; they are emptied so that other tests find them as they were.
  Goods.clear();
  Servers.clear();
  KingSeasonDans.reset();
  Chapters.reset();
}

}  // namespace
}  // namespace plindor::gmdata
