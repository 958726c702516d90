// The start-up look-up of the indexes that statements name in index hints: the list covers every
// hint of the sources, and a database lacking some names exactly those.
#include "plindor/server/hinted_indexes.hpp"

#include "plindor/platform/orm/db.hpp"
#include "plindor/schema/apply.hpp"
#include "plindor/schema/query/query.hpp"
#include "tests/support/services.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace plindor::server
