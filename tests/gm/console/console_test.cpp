// The role figures (role file table, role counts of game database 1 and their cache), the
// design-folder switch, which stays inside JSON_PATH, and the boot settings' selectors.
#include "plindor/gm/console/console_settings.hpp"
#include "plindor/gm/console/role_figures.hpp"
#include "plindor/gmdata/gmdata.hpp"
#include "plindor/platform/log/log.hpp"
#include "tests/service/admin_databases.hpp"
#include "tests/support/game_databases.hpp"
#include "tests/support/process.hpp"
#include "tests/support/zone.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

namespace g = plindor::gm_services;
namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteFile;

// Going through JSON lets one string comparison check key names, nesting and the order of stars
// and levels together.
std::string Table(const std::vector<g::StarInfo>& t) { return boost::json::serialize(boost::json::value_from(t)); }

TEST(RoleLevel, StarsAndLevelsOfOneNameWithTheSmallestId) {
  TempDir dir;
  // Ann has star 2, level 1 twice, under ids 7 and 3, and the expected entry keeps 3. The file
  // also has star 2 before star 1 and level 3 before level 2, so the ascending result shows
  // sorting rather than file order. The null entry must be skipped without failing the read.
  WriteFile(dir / "role.json",
            R"({"9":{"ID":7,"Name":"Ann","Role":1,"Star":2,"MaxStar":5,"Level":1},)"
            R"("10":{"ID":3,"Name":"Ann","Star":2,"Level":1},)"
            R"("2":{"ID":8,"Name":"Ann","Star":1,"Level":3},)"
            R"("3":{"ID":5,"Name":"Ann","Star":1,"Level":2},)"
            R"("4":{"ID":1,"Name":"Bob","Star":1,"Level":1},"5":null})");
  setenv("ROLE_JSON", (dir / "role.json").c_str(), 1);
  auto ann = g::GetRoleLevel("Ann");
  ASSERT_TRUE(ann) << ann.error().message;
  EXPECT_EQ(Table(*ann), R"([{"star":1,"levels":[{"level":2,"id":5},{"level":3,"id":8}]},)"
                         R"({"star":2,"levels":[{"level":1,"id":3}]}])");
  // Names match by exact case, and an unknown name is an empty list, not an error.
  EXPECT_TRUE(g::GetRoleLevel("ann")->empty());

  // The path stays the same while the content changes, so this passes only if the file is read
  // again on each call. A field of the wrong type and text cut short give the same conversion
  // error; a file that can't be opened has its own.
  WriteFile(dir / "role.json", R"({"1":{"ID":"x"}})");
  EXPECT_EQ(g::GetRoleLevel("Ann").error().message, "Json转换失败");
  WriteFile(dir / "role.json", "[1,2");
  EXPECT_EQ(g::GetRoleLevel("Ann").error().message, "Json转换失败");
  setenv("ROLE_JSON", (dir / "missing.json").c_str(), 1);
  EXPECT_EQ(g::GetRoleLevel("Ann").error().message, "无法读取JSON文件");
}

TEST(RoleCounts, EndTimeDefaultsToTheLastSecondOfYesterday) {
  // The day boundary is a local one: in UTC the same instant is still 14 November, and yesterday
  // would have ended at 1'699'919'999 instead.
  testsupport::ScopedZone zone("Asia/Shanghai");
  // 2023-11-15 06:13:20 +08:00; yesterday ended at 2023-11-14 23:59:59 +08:00.
  EXPECT_EQ(g::RolesEndTime(0, 1'700'000'000), 1'699'977'599);
  // A negative end time counts as not given, just like 0. This instant is exactly local midnight,
  // so yesterday ended one second before it.
  EXPECT_EQ(g::RolesEndTime(-5, 1'699'977'600), 1'699'977'599);           // just after midnight
  // One second earlier the local day is still the 14th, so the answer drops a whole day, to
  // 1'699'891'199.
  EXPECT_EQ(g::RolesEndTime(0, 1'699'977'599), 1'699'977'599 - 86'400);  // just before it
  EXPECT_EQ(g::RolesEndTime(42, 1'700'000'000), 42);
}

class RoleCountsDb : public testsupport::GameDatabases {};

TEST_F(RoleCountsDb, CountedPerRoleNumberAndCachedPerEndTime) {
  // End times no other test (or earlier repetition) of the process caches, in rising order.
  const std::int64_t end = NewPlayerId(), later = NewPlayerId(), latest = NewPlayerId();
  // The two lengths lie on either side of a step in the role number: 59 characters count as one
  // role, 60 as two.
  std::string roles59(59, 'r'), roles60(60, 'r');
  // Account 1 is created exactly at the end time and must be counted, so the bound is inclusive;
  // account 5 comes after it and must not be.
  Sql(1, "INSERT INTO user_account (id, createtime) VALUES (1, " + std::to_string(end) + "), (2, 1), (3, 1), (4, 1), (5, " +
             std::to_string(later) + ")");
  // Players 2 and 3 make up the count of 2. Player 4 has NULL roles and player 6 has no account,
  // so neither appears in the result.
  Sql(1, "INSERT INTO player_material (playerid, roles) VALUES (1, '" + roles59 + "'), (2, '" + roles60 + "'), (3, '" +
             roles60 + "'), (4, NULL), (5, '" + roles60 + "'), (6, '" + roles60 + "')");
  auto first = g::GetUserRolesInfo(end);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(boost::json::serialize(*first), R"([{"role_nums":1,"count":1},{"role_nums":2,"count":2}])");

  // With the rows gone, a fresh query for the same end time would give a different answer, which
  // makes a cached one recognisable.
  Sql(1, "DELETE FROM player_material");
  EXPECT_EQ(boost::json::serialize(*g::GetUserRolesInfo(end)), boost::json::serialize(*first));  // no second query
  // No rows at all give JSON null, not an empty array.
  EXPECT_TRUE(g::GetUserRolesInfo(later)->is_null());  // another end time reads afresh

  // Only an end time not asked for before reaches the database, so the missing table shows up as
  // an error here.
  Sql(1, "DROP TABLE player_material");
  EXPECT_FALSE(g::GetUserRolesInfo(latest));
}

TEST(DesignFolderSwitch, OnlyFoldersBelowJsonPath) {
  TempDir work, outside;
  fs::create_directories(work / "json/v2");
  // This sibling's path begins with the same text as JSON_PATH, so comparing plain string prefixes
  // would wrongly accept it.
  fs::create_directories(work / "json2");
  WriteFile(work / "json/v2/item.json", R"([{"Uid":1,"Type":1,"Name":"coin"}])");
  WriteFile(work / "json2/item.json", "[]");
  WriteFile(outside / "item.json", "[]");
  // The link's own path is below JSON_PATH but its target isn't, so links must be resolved before
  // the folder is judged.
  fs::create_directory_symlink(outside.path(), work / "json/link");
  setenv("JSON_PATH", (work / "json").c_str(), 1);
  char old[4096];
  ASSERT_TRUE(getcwd(old, sizeof old));
  // The switch records its choice in json_path.txt in the working directory, so the test moves
  // into its own folder first.
  ASSERT_EQ(chdir(work.path().c_str()), 0);

  // Whether a folder outside exists is never told.
  for (const std::string& refused :
       {outside.path(), work / "json/link", work / "json/../json2", work / "json2", outside / "missing",
        work / "json/link/missing", work / "json/../gone", std::string("/no/such/place")}) {
    auto r = g::SetNewJsonPath(refused);
    ASSERT_FALSE(r) << refused;
    EXPECT_EQ(r.error().message, "路径不在配置目录内") << refused;
  }
  EXPECT_FALSE(g::SetNewJsonPath(work / "json/none"));
  // Refused switches must leave no record behind.
  EXPECT_FALSE(fs::exists(work / "json_path.txt"));
  // The recorded path is the normalised one, without the dot component.
  ASSERT_TRUE(g::SetNewJsonPath(work / "json/./v2"));
  EXPECT_EQ(testsupport::ReadFile(work / "json_path.txt"), work / "json/v2");
  // A successful switch also loads the tables of the new folder: the single coin entry comes from
  // v2.
  EXPECT_EQ(plindor::gmdata::MaterialsDict()->size(), 1u);
  setenv("JSON_PATH", "", 1);
  EXPECT_FALSE(g::SetNewJsonPath(work / "json/v2"));
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
  ASSERT_EQ(chdir(old), 0);
}

// The console starts from the boot settings, so they answer whatever their selectors could read:
// a selector table that can't be read leaves its lists empty (the server lists null), every other
// key as it is, and one error-level line naming the keys.
class BootSettings : public plindor::service::AdminDatabases {
 protected:
  std::string Log() {
    plindor::log::Flush();  // lines leave through a background writer
    return testsupport::ReadFile(dir_ / "main.log");
  }
  TempDir dir_;
};

TEST_F(BootSettings, ASelectorThatCannotBeReadIsEmptyAndLoggedAsAnError) {
  plindor::log::SetupMain(plindor::log::Level::Debug,
                          plindor::log::SinkOptions{plindor::log::RotateOptions{.path = dir_ / "main.log"}, -1});
  setenv("ADMIN_WEB_TITLE", "ops", 1);
  Sql("INSERT INTO {db}.channel (id, type, channel_id, name, updated_at, created_at) VALUES "
      "(1, 1, 'wx1', 'WeChat one', NOW(), NOW())");
  Sql("INSERT INTO {db}.server_option (id, name, server_id) VALUES (1, 's7', 7)");
  // The settings with both tables readable serve as the baseline for the comparisons below.
  auto whole = g::BootConfig();
  EXPECT_EQ(whole.size(), 15u);
  EXPECT_EQ(whole.at("channel_option").as_array().size(), 2u);
  EXPECT_EQ(whole.at("channel_tree_option").as_array().size(), 5u);
  EXPECT_EQ(whole.at("server_option").as_array().size(), 2u);
  EXPECT_EQ(whole.at("server_simple_option").as_array().size(), 1u);
  // The log accumulates over the whole test, so it must hold no such line before the tables are
  // taken away.
  EXPECT_EQ(Log().find("boot config"), std::string::npos) << Log();

  struct Away {
    std::string table;
    std::vector<std::string> empty, null;  // keys answered empty, and null
  } aways[] = {{"channel", {"channel_option", "channel_tree_option"}, {}},
               {"server_option", {}, {"server_option", "server_simple_option"}}};
  for (const Away& a : aways) {
    Sql("RENAME TABLE {db}." + a.table + " TO {db}." + a.table + "_away");
    auto settings = g::BootConfig();
    // The table gets its name back before anything is checked, so a failed check can't leave it
    // renamed for the next round.
    Sql("RENAME TABLE {db}." + a.table + "_away TO {db}." + a.table);
    EXPECT_EQ(settings.size(), 15u) << a.table;
    for (const auto& key : a.empty) EXPECT_TRUE(settings.at(key).as_array().empty()) << key;
    for (const auto& key : a.null) EXPECT_TRUE(settings.at(key).is_null()) << key;
    // Keys outside both lists must equal the baseline, so one unreadable table can't disturb the
    // other's selectors.
    for (const auto& [key, value] : whole) {
      if (std::ranges::find(a.empty, key) == a.empty.end() && std::ranges::find(a.null, key) == a.null.end()) {
        EXPECT_EQ(settings.at(key), value) << a.table << ": " << key;
      }
    }
    std::string said = Log();
    // Searching for the round's own first key keeps the second round from matching the line logged
    // in the first.
    auto at = said.find("boot config: " + (a.empty.empty() ? a.null[0] : a.empty[0]));
    ASSERT_NE(at, std::string::npos) << said;
    auto begins = said.rfind('\n', at);
    std::string head = said.substr(begins == std::string::npos ? 0 : begins + 1, at);
    EXPECT_NE(head.find("ERRO"), std::string::npos) << head;
  }
  unsetenv("ADMIN_WEB_TITLE");
}

}  // namespace
