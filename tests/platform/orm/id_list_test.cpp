// Id lists against the real server: chunks at their boundaries, duplicates sent once, the rows of
// every chunk merged in the caller's order, and the look between chunks that stops an export.
#include "plindor/platform/orm/id_list.hpp"

#include "plindor/platform/orm/ddl.hpp"
#include "tests/platform/orm/records.hpp"
#include "tests/support/services.hpp"

#include <gtest/gtest.h>

namespace plindor::orm::testing {
namespace {

constexpr std::size_t kChunk = kIdsPerStatement;
constexpr std::int64_t kRows = static_cast<std::int64_t>(kChunk) + 8;

class IdLists : public ::testing::Test {
 protected:
  void SetUp() override {
    auto h = Open(db_.dsn());
    ASSERT_TRUE(h) << h.error().message;
    h_ = *h;
    ASSERT_TRUE(DB(h_).Exec(CreateTableSql(Item::Meta())));
    // Player ids run against the row ids, so that every chunk's rows interleave with the others'.
    auto filled = DB(h_).Exec(fmt::format(
        "INSERT INTO items (playerid, name, born_at) SELECT {} - seq, CONCAT('n', seq), NOW() FROM seq_1_to_{}",
        kRows + 1, kRows));
    ASSERT_TRUE(filled) << filled.error().message;
  }

  // The items of the players, ordered by their row ids, and the sizes of the statements' lists.
  struct Read {
    std::vector<std::int64_t> row_ids;
    std::vector<std::size_t> sent;
  };
  Read ReadPlayers(const std::vector<std::int64_t>& players) {
    Read out;
    TypedQuery<Item> t{DB(h_)};
    auto rows = ReadByIds<Item>(
        players,
        [&](const std::vector<std::int64_t>& chunk) {
          out.sent.push_back(chunk.size());
          return t.Where(t.Playerid.In(chunk)).Order(t.Playerid.Desc()).Find();  // not the merged order
        },
        [](const Item& a, const Item& b) { return a.ID < b.ID; });
    EXPECT_TRUE(rows) << rows.error().message;
    if (rows)
      for (const Item& r : *rows) out.row_ids.push_back(r.ID);
    return out;
  }

  testsupport::TempDatabase db_;
  HandlePtr h_;
};

std::vector<std::int64_t> Players(std::int64_t first, std::int64_t n) {
  std::vector<std::int64_t> out;
  for (std::int64_t i = 0; i < n; ++i) out.push_back(first + i);
  return out;
}

TEST_F(IdLists, ChunksAtTheirBoundariesMergedInTheCallersOrder) {
  const auto n = static_cast<std::int64_t>(kChunk);
  std::vector<std::int64_t> twice = Players(1, n + 1);
  twice.insert(twice.end(), twice.rbegin(), twice.rend());
  struct Case {
    const char* name;
    std::vector<std::int64_t> players;
    std::size_t rows;
    std::vector<std::size_t> sent;  // each chunk padded to a power of two
  };
  const std::vector<Case> cases = {
      {"none", {}, 0, {}},
      {"one", {5}, 1, {1}},
      {"three, padded to four", {9, 2, 7}, 3, {4}},
      {"a chunk less one", Players(1, n - 1), kChunk - 1, {kChunk}},
      {"a chunk", Players(1, n), kChunk, {kChunk}},
      {"a chunk and one", Players(1, n + 1), kChunk + 1, {kChunk, 1}},
      {"each twice, out of order", twice, kChunk + 1, {kChunk, 1}},
      {"players without rows left out", Players(kRows - 1, 4), 2, {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read got = ReadPlayers(c.players);
    EXPECT_EQ(got.sent, c.sent);
    ASSERT_EQ(got.row_ids.size(), c.rows);
    EXPECT_TRUE(std::is_sorted(got.row_ids.begin(), got.row_ids.end()));
    EXPECT_EQ(std::adjacent_find(got.row_ids.begin(), got.row_ids.end()), got.row_ids.end()) << "a row twice";
    // Player p is the row kRows + 1 - p.
    std::vector<std::int64_t> want;
    for (std::int64_t p : DistinctIds(c.players))
      if (p >= 1 && p <= kRows) want.push_back(kRows + 1 - p);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got.row_ids, want);
  }
}

TEST_F(IdLists, TheLookBetweenChunksStopsTheRest) {
  const std::vector<std::int64_t> players = Players(1, static_cast<std::int64_t>(3 * kChunk));
  int looks = 0, chunks = 0;
  auto each = [&](const std::vector<std::int64_t>&) -> Result<void> {
    ++chunks;
    return {};
  };
  IdChunking going{.between = [&]() -> Result<void> {
    ++looks;
    return {};
  }};
  ASSERT_TRUE(ForEachIdChunk(players, each, going));
  EXPECT_EQ(chunks, 3);
  EXPECT_EQ(looks, 2) << "none before the first chunk";

  chunks = looks = 0;
  IdChunking gone{.between = [&]() -> Result<void> {
    ++looks;
    return Fail("client gone");
  }};
  auto stopped = ForEachIdChunk(players, each, gone);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "client gone");
  EXPECT_EQ(chunks, 1);

  // A failed chunk is the answer, and nothing after it is read.
  chunks = 0;
  TypedQuery<Item> t{DB(h_)};
  auto failed = ReadByIds<Item>(
      players,
      [&](const std::vector<std::int64_t>& chunk) {
        ++chunks;
        return t.Table("no_such_table").Where(t.Playerid.In(chunk)).Find();
      },
      [](const Item& a, const Item& b) { return a.ID < b.ID; });
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message.find("no_such_table"), std::string::npos) << failed.error().message;
  EXPECT_EQ(chunks, 1);
}

}  // namespace
}  // namespace plindor::orm::testing
