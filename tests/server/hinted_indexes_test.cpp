// The start-up look-up of the indexes that statements name in index hints: the list covers every
// hint of the sources, and a database lacking some names exactly those. The newest month table of
// each family read through an index is judged the same way, and each one missing is logged.
#include "plindor/server/hinted_indexes.hpp"

#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/db.hpp"
#include "plindor/platform/orm/ddl.hpp"
#include "plindor/schema/model/chapter_logs_user_detail.hpp"
#include "plindor/schema/apply.hpp"
#include "plindor/schema/query/query.hpp"
#include "tests/support/process.hpp"
#include "tests/support/services.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace plindor::server {
namespace {

namespace fs = std::filesystem;

std::set<std::string> ListedIndexes() {
  std::set<std::string> out;
  for (const HintedIndex& h : HintedIndexes()) out.insert(std::string(h.index));
  return out;
}

TEST(HintedIndexes, EveryHintOfTheSourcesIsLookedUp) {
  // `IndexHint{IndexHint::Kind::Force, {"a", "b"}}` and the like: every name between the braces.
  static const std::regex kHint(R"(IndexHint::Kind::\w+,\s*\{([^}]*)\})");
  static const std::regex kName(R"("([^"]+)\")");
  const std::set<std::string> listed = ListedIndexes();
  std::size_t hints = 0;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(PLINDOR_SOURCE_DIR) / "plindor")) {
    if (entry.path().extension() != ".cpp" || entry.path().string().find("/platform/") != std::string::npos) continue;
    std::ifstream in(entry.path());
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    for (std::sregex_iterator h(text.begin(), text.end(), kHint), end; h != end; ++h) {
      ++hints;
      const std::string names = (*h)[1];
      for (std::sregex_iterator n(names.begin(), names.end(), kName); n != end; ++n)
        EXPECT_TRUE(listed.contains((*n)[1])) << (*n)[1] << " of " << entry.path();
    }
  }
  EXPECT_GT(hints, 5u);
}

TEST(HintedIndexes, ADatabaseLackingSomeNamesExactlyThose) {
  testsupport::TempDatabase db;
  auto h = orm::Open(db.dsn());
  ASSERT_TRUE(h) << h.error().message;
  orm::DB sql(*h);
  for (const std::string& ddl : schema::SchemaFor(query::kBackend)) ASSERT_TRUE(sql.Exec(ddl));

  auto none = MissingHintedIndexes(*h);
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_TRUE(none->empty());

  ASSERT_TRUE(sql.Exec("ALTER TABLE orders DROP INDEX paid_ranking"));
  ASSERT_TRUE(sql.Exec("DROP TABLE player_cache"));
  auto missing = MissingHintedIndexes(*h);
  ASSERT_TRUE(missing) << missing.error().message;
  std::vector<std::string> named;
  for (const HintedIndex& m : *missing) named.push_back(std::string(m.table) + "." + std::string(m.index));
  EXPECT_EQ(named, (std::vector<std::string>{"orders.paid_ranking", "player_cache.level", "player_cache.server_id"}));
}

TEST(MonthIndexes, EachNamesAnIndexItsFamilyDeclares) {
  for (const MonthIndex& m : MonthIndexes()) {
    bool declared = false;
    for (const query::TableInfo& t : query::Tables()) {
      if (t.meta().table != m.family) continue;
      for (const orm::IndexMeta& idx : t.meta().indexes) declared = declared || idx.name == m.index;
    }
    EXPECT_TRUE(declared) << m.family << "." << m.index;
  }
}

class NewestMonthTables : public ::testing::Test {
 protected:
  void SetUp() override {
    auto h = orm::Open(db_.dsn());
    ASSERT_TRUE(h) << h.error().message;
    handle = *h;
  }
  void Sql(const std::string& sql) {
    auto r = orm::DB(handle).Exec(sql);
    ASSERT_TRUE(r) << r.error().message << "\n" << sql;
  }
  // A battle table of the back end's layout, less the named indexes.
  void Battles(const std::string& table, const std::vector<std::string>& without = {}) {
    Sql(orm::CreateTableSql(model::ChapterLogsUserDetail::Meta(), table));
    for (const std::string& index : without) Sql("ALTER TABLE `" + table + "` DROP INDEX `" + index + "`");
  }
  std::vector<std::string> Missing() {
    auto missing = MissingMonthIndexes(handle);
    EXPECT_TRUE(missing) << missing.error().message;
    std::vector<std::string> named;
    if (missing)
      for (const MissingMonthIndex& m : *missing) named.push_back(m.table + "." + std::string(m.index));
    return named;
  }

  // The main log into a file of the test's own; Logged() reads what it holds so far.
  void LogToFile() {
    log::SetupMain(log::Level::Debug, log::SinkOptions{log::RotateOptions{.path = log_dir_ / "main.log"}, -1});
  }
  std::string Logged() {
    log::Flush();
    const std::string path = log_dir_ / "main.log";
    return std::filesystem::exists(path) ? testsupport::ReadFile(path) : std::string();
  }

  testsupport::TempDatabase db_;
  testsupport::TempDir log_dir_;
  orm::HandlePtr handle;
};

TEST_F(NewestMonthTables, OnlyTheNewestMonthOfAFamilyIsJudged) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Missing(), V{}) << "no month table";
  Battles("chapter_logs_user_details", {"extra_idx"});
  EXPECT_EQ(Missing(), V{}) << "the base table is no month's";
  Battles("chapter_logs_user_details_202312", {"extra_idx"});
  EXPECT_EQ(Missing(), V{"chapter_logs_user_details_202312.extra_idx"});
  Battles("chapter_logs_user_details_202401");
  EXPECT_EQ(Missing(), V{}) << "an older month is left to the schema tool";
  Battles("chapter_logs_user_details_202402", {"extra_idx", "chapter_difficulty_event_at"});
  Battles("chapter_logs_user_details_20240301", {"extra_idx"});  // a day's copy, not a month
  EXPECT_EQ(Missing(),
            (V{"chapter_logs_user_details_202402.extra_idx", "chapter_logs_user_details_202402.chapter_difficulty_event_at"}));
  // An index of the declared columns under the game's own name serves, as the schema tool counts
  // it; an operator's copy is no month, however it sorts.
  Battles("chapter_logs_user_details_202403", {"extra_idx"});
  Sql("ALTER TABLE chapter_logs_user_details_202403 ADD INDEX game_extra (extra(128))");
  Battles("chapter_logs_user_details_bak", {"extra_idx"});
  EXPECT_EQ(Missing(), V{});
}

TEST_F(NewestMonthTables, AMissingIndexIsLoggedWithTheToolAndAPresentOneIsNot) {
  LogToFile();
  Battles("chapter_logs_user_details_202401", {"extra_idx"});
  Battles("chapter_logs_user_details_202402");
  CheckMonthIndexes(handle);
  EXPECT_EQ(Logged(), "") << "the newest month has every index";

  Battles("chapter_logs_user_details_202403", {"extra_idx"});
  CheckMonthIndexes(handle);
  const std::string text = Logged();
  EXPECT_NE(text.find("ERRO"), std::string::npos) << text;
  EXPECT_NE(text.find("index extra_idx of month table chapter_logs_user_details_202403"), std::string::npos) << text;
  EXPECT_NE(text.find("`plindor-schema apply`"), std::string::npos) << text;
  EXPECT_EQ(text.find("chapter_difficulty_event_at"), std::string::npos) << text;
  EXPECT_EQ(text.find("202401"), std::string::npos) << text;
}

TEST_F(NewestMonthTables, TablesOfNoFamilysFormAreNamedInOneLine) {
  LogToFile();
  Battles("chapter_logs_user_details_202401");
  CheckFamilyNames({handle, nullptr});
  EXPECT_EQ(Logged(), "") << "every table is of its family's form";

  Sql("CREATE TABLE chapter_logs_user_details_bak (id bigint primary key, note text)");
  Sql("CREATE TABLE changed_logs_old (id bigint primary key)");
  CheckFamilyNames({handle, handle});  // two settings naming one database
  const std::string text = Logged();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_NE(text.find("WARN"), std::string::npos) << text;
  EXPECT_NE(text.find(": changed_logs_old, chapter_logs_user_details_bak"), std::string::npos) << text;
  EXPECT_NE(text.find("chapter_logs_user_details_<yyyymm>"), std::string::npos) << text;
}

// A game database's player_attr is judged as the schema tool judges it, and each game database
// lacking the index is named in a warning with its server number.
using GameIndexesCheck = NewestMonthTables;

TEST_F(GameIndexesCheck, APlayerTableWithoutItsIndexIsNamedByServer) {
  auto named = [&] {
    auto missing = MissingGameIndexes(handle);
    EXPECT_TRUE(missing) << missing.error().message;
    std::vector<std::string> out;
    if (missing)
      for (const GameIndex& g : *missing) out.push_back(std::string(g.table) + "." + std::string(g.index));
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(named(), V{"player_attr.playerid"}) << "no table";
  for (const std::string& ddl : schema::SchemaFor(query::kGame)) Sql(ddl);
  EXPECT_EQ(named(), V{}) << "the schema tool's layout";
  Sql("ALTER TABLE player_attr DROP INDEX playerid");
  EXPECT_EQ(named(), V{"player_attr.playerid"});

  LogToFile();
  CheckGameIndexes({{3, handle}, {4, nullptr}});
  std::string text = Logged();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_NE(text.find("WARN"), std::string::npos) << text;
  EXPECT_NE(text.find("index playerid of table player_attr is missing in the game database of server 3"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("`plindor-schema apply`"), std::string::npos) << text;

  // The game's own index of the column serves, under any name.
  Sql("ALTER TABLE player_attr ADD INDEX game_player (playerid)");
  EXPECT_EQ(named(), V{});
  CheckGameIndexes({{3, handle}});
  EXPECT_EQ(Logged(), text) << "nothing more logged";
}

}  // namespace
}  // namespace plindor::server
