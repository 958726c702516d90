// The report cache over a real back-end database: keys, expiry at the second, overwrites, and the
// cached read of a report that queries once per day and never stores a failure.
#include "plindor/forms/feature.hpp"
#include "plindor/platform/bind/define.hpp"
#include "plindor/schema/model/cache.hpp"
#include "plindor/service/core/report_cache.hpp"
#include "plindor/service/core/report_cache_scan.hpp"
#include "plindor/utility/character/character.hpp"
#include "tests/service/admin_databases.hpp"

#include <cstdlib>
#include <ctime>

namespace plindor::service {
namespace {

// Exercises the cache both directly, through SetCache and GetCache, and through CachedRows, which
// reads a key first and runs the given query only on a miss. WaveRow is a small stand-alone row
// type that goes through the same JSON round trip as a report row. Times are passed in as Unix
// seconds, so expiry is tested without waiting.
struct WaveRow {
  std::int64_t Wave = 0;
  std::int64_t Count = 0;
  PLINDOR_FIELDS(WaveRow, PLINDOR_KEY(Wave, "wave"), PLINDOR_KEY(Count, "count"))
};
PLINDOR_JSON(WaveRow)
PLINDOR_JSON_IMPL(WaveRow)

// The back end runs in the zone start-up sets.
class ReportCacheTest : public AdminDatabases {
 protected:
  // The zone is set before anything else runs, because the expected midnights below hold only at
  // +08:00.
  void SetUp() override {
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
    AdminDatabases::SetUp();
  }
};

TEST_F(ReportCacheTest, KeysFollowEveryFieldOfTheForm) {
  forms::GrandmasterWavesReq a, b;
  EXPECT_EQ(UKey("GrandmasterWaves", a), UKey("GrandmasterWaves", b));
  b.ChannelId = "wx1";
  EXPECT_NE(UKey("GrandmasterWaves", a), UKey("GrandmasterWaves", b));
  std::string key = UKey("GrandmasterWaves", a);
  // A key is the report name, a colon and 32 characters of digest.
  EXPECT_EQ(key.size(), std::string("GrandmasterWaves:").size() + 32);
  EXPECT_EQ(UKeyOfJson("GetUserRolesInfo", "1700000000"), "GetUserRolesInfo:" + character::Md5Content("1700000000"));
}

TEST_F(ReportCacheTest, ExpiryCountsToTheSecondAndWritesReplace) {
  SetCache("k", std::vector<int>{1, 2}, 1000);
  // The expiry second itself still counts as valid: 1000 reads, 1001 does not. An expired key and
  // an absent one both read as an empty string.
  EXPECT_EQ(GetCache("k", 999), "[1,2]");
  EXPECT_EQ(GetCache("k", 1000), "[1,2]");
  EXPECT_EQ(GetCache("k", 1001), "");
  SetCache("k", std::vector<int>{3});
  EXPECT_EQ(GetCache("k", 4'000'000'000), "[3]") << "no expiry never expires";
  EXPECT_EQ(*Backend().Cache().Count(), 1);
  EXPECT_EQ(GetCache("absent"), "");
}

TEST_F(ReportCacheTest, NextMidnightIsLocal) {
  // 2026-03-01 15:00:00 +08:00 → 2026-03-02 00:00:00 +08:00
  EXPECT_EQ(NextLocalMidnight(1772348400), 1772380800);
  EXPECT_EQ(NextLocalMidnight(1772380800), 1772467200) << "midnight itself belongs to the new day";
}

TEST_F(ReportCacheTest, ACachedReportQueriesOnceAndNeverStoresAFailure) {
  int queries = 0;
  auto compute = [&]() -> Result<std::vector<WaveRow>> {
    ++queries;
    return std::vector<WaveRow>{{1, 10}, {2, 5}};
  };
  const std::int64_t now = 1772348400;
  auto first = CachedRows<WaveRow>("GrandmasterWaves:x", now, compute);
  auto second = CachedRows<WaveRow>("GrandmasterWaves:x", now, compute);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(queries, 1);
  ASSERT_EQ(second->size(), 2u);
  // The second answer was decoded from the stored text, so its fields have survived the round
  // trip.
  EXPECT_EQ((*second)[1].Count, 5);
  EXPECT_EQ(GetCache("GrandmasterWaves:x", 1772380800), R"([{"wave":1,"count":10},{"wave":2,"count":5}])");
  EXPECT_EQ(GetCache("GrandmasterWaves:x", 1772380801), "") << "gone after midnight";

  auto failing = [&]() -> Result<std::vector<WaveRow>> {
    ++queries;
    return Fail("report read failed");
  };
  EXPECT_FALSE(CachedRows<WaveRow>("GrandmasterWaves:y", now, failing));
  EXPECT_FALSE(CachedRows<WaveRow>("GrandmasterWaves:y", now, failing));
  // One query for x and one for each failing call on y, so the failure was not remembered.
  EXPECT_EQ(queries, 3);
  auto none = [&]() -> Result<std::vector<WaveRow>> { return std::vector<WaveRow>{}; };
  EXPECT_TRUE(CachedRows<WaveRow>("GrandmasterWaves:z", now, none));
  EXPECT_EQ(*Backend().Cache().Count(), 1) << "neither a failure nor an empty list is stored";

  // This comes after the row count above, which it would change. The compute function would
  // succeed, so the failure shows that an unreadable entry is not quietly queried again.
  SetCache("GrandmasterWaves:bad", std::vector<std::string>{"not a row"});
  EXPECT_FALSE(CachedRows<WaveRow>("GrandmasterWaves:bad", now, compute)) << "a stale shape is the error";
}

}  // namespace
}  // namespace plindor::service
