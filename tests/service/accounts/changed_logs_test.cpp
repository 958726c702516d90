// The currency views: the change-log list over three monthly change tables and the base (every
// page of tied changes once, the page-size limit), the statistics merge per source (sums that do
// not fit refused), the spending ranking with recharge totals, and the item ranking as an
// aggregation on the log indexes.
#include "plindor/schema/model/changed_log.hpp"
#include "plindor/service/accounts/changed_logs.hpp"
#include "tests/service/accounts/log_views.hpp"

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <algorithm>

namespace plindor::service {
namespace {

using boost::json::parse;
using std::to_string;

// Adds the monthly change tables and one registered channel to what LogViews sets up. Every test
// gets its own fixture object, so rows and ids of one test are not counted on by another.
class ChangedLogsTest : public LogViews {
 protected:
  void SetUp() override {
    LogViews::SetUp();
    // The three tables take the layout of the ChangedLog model under other names. The base table
    // changed_logs is not created here, yet tests insert into it, so it has to exist once
    // LogViews::SetUp has run.
    for (const char* t : {"changed_logs_202401", "changed_logs_202402", "changed_logs_202403"})
      CreateAs<model::ChangedLog>(t);
    // The one registered channel. The tests that filter by the group "2" expect exactly the rows
    // of c1, while c2 has no row here and is found only by its own id.
    Sql(1, "INSERT INTO channel (type, channel_id, name, updated_at, created_at) VALUES (1, 'c1', 'wx', NOW(), NOW())");
  }
  // Writes one change straight into the named table. The amounts are fixed, so tests tell rows
  // apart by id, player, server, source, time and channel. The date column is derived from the
  // same time, which keeps both columns on one moment. The channel is taken by value because it is
  // escaped in place.
  void Change(const std::string& table, std::int64_t id, std::int64_t user, int server, int source, int time,
              std::string channel) {
    // Doubles each single quote so that the text stays one SQL literal. After the insert the
    // original quote sits at at + 1, so the step of 2 passes both: in a'b the quote at 1 becomes
    // two, and the search goes on from 3. A smaller step would find the same quote again and never
    // end.
    for (std::size_t at = 0; (at = channel.find('\'', at)) != std::string::npos; at += 2) channel.insert(at, 1, '\'');
    Sql(1, "INSERT INTO " + table + " (id, channel_id, user_id, server_id, source, coin, diamond, coin_sum, "
           "diamond_sum, times, time, date) VALUES (" + to_string(id) + ", '" + channel + "', " + to_string(user) +
           ", " + to_string(server) + ", " + to_string(source) + ", -1, 0, 9, 9, 1, " + to_string(time) +
           ", FROM_UNIXTIME(" + to_string(time) + "))");
  }
  // Keeps the order of the answer, so comparing the result also checks the sorting. A list that is
  // not an array, such as null, gives no ids and thus compares equal to an empty page.
  static std::vector<std::int64_t> Ids(const boost::json::value& data) {
    std::vector<std::int64_t> ids;
    // The guard comes first because as_array throws on a value of another kind.
    if (data.at("list").is_array())
      for (const auto& r : data.at("list").as_array()) ids.push_back(r.at("id").as_int64());
    return ids;
  }
};

TEST_F(ChangedLogsTest, TheListMergesEveryChangeTableNewestFirstUnderOneBoundFilter) {
  const std::int64_t a = NewPlayerId(), b = NewPlayerId();
  AddPlayer(1, a, 1, 1, "alpha");
  // 2024-01-10, 2024-02-10, 2024-03-10 and 2024-03-11 at +8.
  Change("changed_logs_202401", 1, a, 1, 3, 1704816000, "c1");
  // The four rows lie in four different tables, and their times rise with their ids. Newest first
  // over the merged tables is therefore 4, 3, 2, 1, which no single table could answer.
  Change("changed_logs_202402", 2, a, 1, 3, 1707494400, "c2");
  Change("changed_logs_202403", 3, b, 2, 4, 1710000000, "c1");
  // The channel text holds quotes and an OR that would match every row if it were pasted into the
  // query. The case that filters by it expects row 4 alone.
  Change("changed_logs", 4, a, 1, 3, 1710100000, "c1' OR '1'='1");
  // Both ends are in Unix seconds and enclose all four rows, from 1704816000 to 1710100000, so in
  // the cases below only the other filters decide.
  const std::vector<std::int64_t> all{1704000000, 1711000000};

  // One filter and page per case. An empty channel and a 0 for player, source or server mean no
  // filter on that field.
  struct Case {
    const char* name;
    std::string channel;
    std::int64_t user;
    int source, server;
    std::int64_t page, size;
    std::vector<std::int64_t> ids;
    std::int64_t page_count;
  };
  // The page count is rounded up from the matching rows: 4 rows at 2 a page make 2 pages, and page
  // 2 skips 4 and 3 to show 2 and 1. A filter that matches nothing gives 0 pages, not 1.
  const Case cases[] = {
      {"everything, newest first", "", 0, 0, 0, 1, 10, {4, 3, 2, 1}, 1},
      {"second page of two", "", 0, 0, 0, 2, 2, {2, 1}, 2},
      {"no page values: page 1 of 10", "", 0, 0, 0, 0, 0, {4, 3, 2, 1}, 1},
      {"a player", "", a, 0, 0, 1, 10, {4, 2, 1}, 1},
      {"a source and a server", "", 0, 4, 2, 1, 10, {3}, 1},
      {"the WeChat group", "2", 0, 0, 0, 1, 10, {3, 1}, 1},
      {"one channel id", "c2", 0, 0, 0, 1, 10, {2}, 1},
      {"an empty group", "3", 0, 0, 0, 1, 10, {}, 0},
      {"a channel text is a value, not SQL", "c1' OR '1'='1", 0, 0, 0, 1, 10, {4}, 1},
  };
  for (const Case& c : cases) {
    auto r = ChangedLogs.List({}, c.page, c.size, c.channel, c.user, c.source, all, c.server);
    // Asserted before the data is dereferenced, as a failed answer need not carry any.
    ASSERT_EQ(r.code, 0) << c.name << ": " << r.msg << " " << r.error;
    EXPECT_EQ(Ids(*r.data), c.ids) << c.name;
    EXPECT_EQ(r.data->at("pageCount"), c.page_count) << c.name;
  }

  // A range whose two ends are equal still finds the change of that very second, so both ends are
  // inclusive. Of the three changes of this player only row 1 is at 1704816000.
  auto one = ChangedLogs.List({}, 1, 10, "", a, 0, {1704816000, 1704816000}, 0);
  ASSERT_EQ(one.code, 0);
  const auto& row = one.data->at("list").at(0).as_object();
  // The change row itself holds no name: this one comes from the player added at the top of the
  // test.
  EXPECT_EQ(row.at("nickName"), "alpha");
  EXPECT_EQ(row.at("channel_id"), "c1");
  EXPECT_TRUE(row.at("date").as_string().starts_with("2024-01-10T")) << row.at("date");
  // Only the presence of these keys is checked, so a changed value would not fail here.
  for (const char* key : {"id", "user_id", "server_id", "source", "coin", "diamond", "coin_sum", "diamond_sum", "times", "time"})
    EXPECT_TRUE(row.contains(key)) << key;
}

TEST_F(ChangedLogsTest, ListFailuresAreAnsweredNotHiddenAsEmptyPages) {
  // A member table that lacks a column breaks the union's count.
  Sql(1, "CREATE TABLE changed_logs_209912 (id BIGINT PRIMARY KEY)");
  // The failure has to surface as an error with its step in the message. An empty page would look
  // just like a range without changes.
  auto r = ChangedLogs.List({}, 1, 10, "", 0, 0, {0, 100}, 0);
  EXPECT_EQ(r.code, 40001);
  EXPECT_EQ(r.msg, "查询出错 count");
  // A page size above the limit is refused before any table is read.
  auto huge = ChangedLogs.List({}, 1, 2'000'000, "", 0, 0, {0, 100}, 0);
  EXPECT_EQ(huge.code, 40001);
  EXPECT_EQ(huge.msg, "pageSize超出范围：一次最多10000条");
  // Exactly 10000 is within the limit: the request gets past the size check and fails only at the
  // broken table, as the count message shows.
  EXPECT_EQ(ChangedLogs.List({}, 1, 10'000, "", 0, 0, {0, 100}, 0).msg, "查询出错 count");
}

// Changes of one second, in three tables whose ids overlap: walking every page shows each once.
TEST_F(ChangedLogsTest, EveryPageOfChangesOfOneSecondShowsEachChangeOnce) {
  // All changes share this second, so time alone gives no order between them, and paging needs a
  // further, stable order to neither repeat nor skip a row.
  constexpr int kAt = 1707494400;
  std::vector<std::int64_t> all, wechat;
  const char* tables[] = {"changed_logs", "changed_logs_202402", "changed_logs_202403"};
  // Spreads 30 changes over the tables in turn with ids 1 to 10 in each: n = 3, 4 and 5 all write
  // id 2, each into another table. Only the user, 5000 + n, is unique, so it identifies a change.
  // The c1 changes are those with n divisible by 3, and all ten of them land in changed_logs.
  for (int n = 0; n < 30; ++n) {
    const std::int64_t user = 5000 + n;
    const std::string channel = n % 3 == 0 ? "c1" : "c2";
    Change(tables[n % 3], 1 + n / 3, user, 1, 3, kAt, channel);
    all.push_back(user);
    if (channel == "c1") wechat.push_back(user);
  }
  // Collects the users of every page up to the first empty one. Sorting at the end leaves the
  // order within a page unchecked, but a repeated or skipped change still makes the result differ
  // from the expected list.
  auto walk = [&](const std::string& channel, std::int64_t size) {
    std::vector<std::int64_t> seen;
    for (std::int64_t page = 1;; ++page) {
      auto r = ChangedLogs.List({}, page, size, channel, 0, 0, {kAt, kAt}, 0);
      EXPECT_EQ(r.code, 0) << r.msg << r.error;
      // A failed answer ends the walk as well. Without that the endless loop would go on asking
      // for pages that never come.
      if (r.code != 0 || !r.data->at("list").is_array() || r.data->at("list").as_array().empty()) break;
      for (const auto& row : r.data->at("list").as_array()) seen.push_back(row.at("user_id").as_int64());
    }
    std::sort(seen.begin(), seen.end());
    return seen;
  };
  // 30 changes at 4 a page fill 7 pages and leave 2 for an eighth. The size of 7 below ends on a
  // short page too, with the page borders at other rows.
  EXPECT_EQ(walk("", 4), all);
  EXPECT_EQ(walk("c1", 4), wechat);
  EXPECT_EQ(walk("", 7), all);
  // A page far past the rows is empty, not refused: the database skips what lies before it.
  auto deep = ChangedLogs.List({}, 1'000'000'000'000, 10'000, "", 0, 0, {kAt, kAt}, 0);
  ASSERT_EQ(deep.code, 0) << deep.msg << deep.error;
  EXPECT_EQ(deep.data->at("pageCount"), 1);
  EXPECT_TRUE(deep.data->at("list").as_array().empty());
}

TEST_F(ChangedLogsTest, StatisticsMergeEachSourceAndPutTheLargestSpendingFirst) {
  // Inserts one statistics row of server 1. The players are stored as JSON text, which lets the
  // end of the test write texts that do not parse as a list of numbers.
  auto stat = [&](const std::string& channel, int type, int source, int amount, int counts, const std::string& players,
                  const std::string& date) {
    Sql(1, "INSERT INTO changed_statistics (channel_id, server_id, type, source, amount, players, counts, date) VALUES ('" +
               channel + "', 1, " + to_string(type) + ", " + to_string(source) + ", " + to_string(amount) + ", '" +
               players + "', " + to_string(counts) + ", '" + date + "')");
  };
  // Source 3 has two rows of type 2 that share player 2. Merged they give amount -10 - 5 = -15,
  // counts 2 + 1 = 3, and 3 distinct players out of [1,2] and [2,3], not 4.
  stat("c1", 2, 3, -10, 2, "[1,2]", "2024-01-01");
  stat("c1", 2, 3, -5, 1, "[2,3]", "2024-01-02");
  stat("c2", 2, 4, -50, 5, "[9]", "2024-01-01");
  stat("c1", 1, 3, 100, 1, "[1]", "2024-01-01");
  // Asks for one type and hands back the list. The page count is 0 for each of these queries,
  // although the list has rows.
  auto rows = [&](std::int64_t type, std::vector<std::string> date, const std::string& channel = "") {
    auto r = ChangedLogs.Statistics({}, channel, type, 0, date, 1);
    EXPECT_EQ(r.code, 0) << r.msg;
    EXPECT_EQ(r.data->at("pageCount"), 0);
    return r.data->at("list");
  };
  // Spending is negative, so the largest spending is the smallest number: -50 comes before -15.
  // Type 0 is answered with the rows of type 2, and so is type 3 in the next check.
  EXPECT_EQ(rows(0, {}), parse(R"([{"type":2,"source":4,"user_count":1,"counts":5,"amount":-50},
                                    {"type":2,"source":3,"user_count":3,"counts":3,"amount":-15}])"));
  EXPECT_EQ(rows(3, {}), rows(0, {}));
  EXPECT_EQ(rows(1, {}), parse(R"([{"type":1,"source":3,"user_count":1,"counts":1,"amount":100}])"));
  // A range of one day keeps just the second row of source 3, so its players are counted from
  // [2,3] alone.
  EXPECT_EQ(rows(2, {"2024-01-02", "2024-01-02"}),
            parse(R"([{"type":2,"source":3,"user_count":2,"counts":1,"amount":-5}])"));
  // The channel group leaves out c2 and with it source 4.
  EXPECT_EQ(rows(2, {}, "2"), parse(R"([{"type":2,"source":3,"user_count":3,"counts":3,"amount":-15}])"));

  // Valid JSON, but not a list of numbers. It must be asked about before the next row goes in, as
  // that one also has type 2 and is broken in another way.
  stat("c1", 2, 4, -1, 1, "[\"x\"]", "2024-01-03");
  EXPECT_EQ(ChangedLogs.Statistics({}, "", 2, 0, {}, 1).msg, "json.Unmarshal err");
  stat("c1", 2, 5, -1, 1, "not json", "2024-01-03");
  // The filter on source 5 keeps the row of source 4 out, so only the text that is no JSON at all
  // is met, and it has a message of its own.
  EXPECT_EQ(ChangedLogs.Statistics({}, "", 2, 5, {}, 1).msg, "json.Unmarshal2 err");
}

TEST_F(ChangedLogsTest, StatisticsSumsThatDoNotFitSixtyFourBitsAreRefused) {
  // Each count fits 64 bits by itself, and only the merge passes the maximum by 1. The error
  // arises at the step that reads the lists, not as a wrapped negative count.
  Sql(1, "INSERT INTO changed_statistics (channel_id, server_id, type, source, amount, players, counts, date) VALUES "
         "('c', 1, 2, 3, -1, '[1]', 9223372036854775807, '2024-01-01'), ('c', 1, 2, 3, -1, '[2]', 1, '2024-01-02')");
  auto r = ChangedLogs.Statistics({}, "", 2, 0, {}, 1);
  EXPECT_EQ(r.code, 40001);
  EXPECT_EQ(r.msg, "查询出错 lists");
}

TEST_F(ChangedLogsTest, TheSpendingRankingPagesSpendersWithTheirRecharges) {
  const std::int64_t a = NewPlayerId(), b = NewPlayerId(), c = NewPlayerId();
  AddPlayer(2, b, 2, 2, "beta");
  // Spending is stored as a negative number, one row per player and server; the ranking answers it
  // as a positive total.
  auto spend = [&](std::int64_t player, int server, int coin, int diamond) {
    Sql(1, "INSERT INTO changed_player (playerid, server_id, expend_coin, expend_diamond, last_cid, created_at, "
           "updated_at) VALUES (" + to_string(player) + ", " + to_string(server) + ", " + to_string(coin) + ", " +
           to_string(diamond) + ", 0, NOW(), NOW())");
  };
  // This player spends on two servers: 60 + 40 = 100 over all of them, but only 40 when server 2
  // is asked for alone.
  spend(a, 1, 0, -60);
  spend(a, 2, 0, -40);
  spend(b, 2, 0, -30);
  // Spends coins only, so this player is absent from the diamond ranking and the only one in the
  // coin ranking.
  spend(c, 1, -5, 0);
  auto order = [&](int relat, std::int64_t player, const char* money, int status) {
    Sql(1, "INSERT INTO orders (relat_id, player_id, goods_id, order_sn, money, is_new, status, date) VALUES (" +
               to_string(relat) + ", " + to_string(player) + ", 1, 'sn', " + money + ", 0, " + to_string(status) +
               ", '2024-01-01')");
  };
  // Only orders of status 1 count as recharges: 6 + 12.5 = 18.5, while the 100 of status 0 is left
  // out.
  order(1, b, "6", 1);
  order(2, b, "12.5", 1);
  order(3, b, "100", 0);

  // With every argument 0 the answer is the first page of the diamond ranking over all servers.
  // The first player was never added to a game database and shows an empty name instead of failing
  // the view.
  auto diamonds = ChangedLogs.DiamondRanking({}, 0, 0, 0, 0);
  ASSERT_EQ(diamonds.code, 0) << diamonds.msg << diamonds.error;
  EXPECT_EQ(diamonds.data->at("pageCount"), 1);
  EXPECT_EQ(diamonds.data->at("list"),
            parse(R"([{"id":1,"user_id":)" + to_string(a) + R"(,"total":100,"nickName":"","rechargeAmount":0.0},
                      {"id":2,"user_id":)" + to_string(b) + R"(,"total":30,"nickName":"beta","rechargeAmount":18.5}])"));
  // The rank goes on over the pages: the only row of page 2 at 1 a page has id 2, not 1.
  auto second = ChangedLogs.DiamondRanking({}, 2, 1, 1, 0);
  EXPECT_EQ(second.data->at("pageCount"), 2);
  EXPECT_EQ(second.data->at("list").at(0).at("id"), 2);
  EXPECT_EQ(second.data->at("list").at(0).at("user_id"), b);

  // The kind 2 ranks coins, while 0 and 1 both gave diamonds above.
  auto coins = ChangedLogs.DiamondRanking({}, 1, 10, 2, 0);
  EXPECT_EQ(coins.data->at("pageCount"), 1);
  ASSERT_EQ(coins.data->at("list").as_array().size(), 1u);
  EXPECT_EQ(coins.data->at("list").at(0).at("total"), 5);
  auto on_server = ChangedLogs.DiamondRanking({}, 1, 10, 0, 2);
  EXPECT_EQ(on_server.data->at("list").at(0).at("total"), 40);
}

TEST_F(ChangedLogsTest, TheItemRankingSumsTimesOfTheSourceOverEveryMonthlyIndex) {
  const std::int64_t a = NewPlayerId(), b = NewPlayerId();
  AddPlayer(1, a, 1, 1, "alpha");
  // These documents make up what the aggregation sees: two of the first player that count in
  // different monthly indexes, and others that fall out by time, source or a times of 0.
  es.Add("changed_logs_202401", Doc(R"({"user_id":)" + to_string(a) + R"(,"source":3,"times":2,"time":100,"server_id":1})"));
  es.Add("changed_logs_202402", Doc(R"({"user_id":)" + to_string(a) + R"(,"source":3,"times":1.5,"time":200,"server_id":1})"));
  es.Add("changed_logs_202402", Doc(R"({"user_id":)" + to_string(b) + R"(,"source":3,"times":9,"time":300,"server_id":1})"));
  es.Add("changed_logs_202402", Doc(R"({"user_id":)" + to_string(b) + R"(,"source":4,"times":50,"time":300,"server_id":1})"));
  es.Add("changed_logs_202402", Doc(R"({"user_id":)" + to_string(a) + R"(,"source":3,"times":0,"time":300,"server_id":2})"));

  // Page 3 of 5 is echoed in the answer but does not move the list, which still starts with rank
  // 1. Only the first player has documents of source 3 on server 1 between 100 and 250: 2 + 1.5 =
  // 3.5, answered as the whole number 3.
  auto r = ChangedLogs.ItemRanking(3, 5, 3, std::vector<std::int64_t>{100, 250}, 1);
  ASSERT_EQ(r.code, 0) << r.msg << r.error;
  EXPECT_EQ(*r.data, parse(R"({"page":3,"pageSize":5,"pageCount":0,"list":[
      {"id":1,"user_id":)" + to_string(a) + R"(,"total":3,"nickName":"alpha","source":3}]})"));
  ASSERT_FALSE(es.Requests().empty());
  EXPECT_EQ(es.Requests().back().path, "/changed_logs_*/_search");
  // Compared as a whole, so an added, lost or reordered clause fails the test. The size of 0 asks
  // for no documents, as the totals come from the aggregation alone, which is capped at 100
  // players.
  EXPECT_EQ(es.Bodies().back(), parse(R"({"query":{"bool":{"must":[{"term":{"source":3}},{"range":{"times":{"gt":0}}},
      {"term":{"server_id":1}},{"range":{"time":{"gte":100,"lte":250}}}]}},"size":0,
      "aggs":{"vals":{"terms":{"field":"user_id","size":100,"order":{"sum_score":"desc"}},
                      "aggs":{"sum_score":{"sum":{"field":"times"}}}}}})"));

  // Without a time range and a server the document at 300 counts, so the second player leads with
  // 9. Its 50 times of source 4 still stay out.
  auto every_time = ChangedLogs.ItemRanking(0, 0, 3, std::nullopt, 0);
  ASSERT_EQ(every_time.code, 0);
  EXPECT_EQ(every_time.data->at("list").at(0).at("user_id"), b);
  EXPECT_EQ(every_time.data->at("list").at(1).at("total"), 3);

  // A failing search must be answered as an error, not as an empty ranking.
  es.Answer("/changed_logs_*/_search", testsupport::Reply{500, "Internal Server Error", {}, "{}"});
  EXPECT_EQ(ChangedLogs.ItemRanking(1, 10, 3, std::nullopt, 0).msg, "查询出错 TopList");
}

// A player whose nickname cannot be read fails each view that names players; a player no game
// database holds still shows without one.
TEST_F(ChangedLogsTest, EveryViewAnswersAFailedNicknameReadAsTheError) {
  // The player goes into the data of all three views, the change table, the spending table and the
  // log index, so each has a name to look up. No nickname is stored for it here.
  const std::int64_t a = NewPlayerId();
  Change("changed_logs_202401", 1, a, 1, 3, 1704816000, "c1");
  Sql(1, "INSERT INTO changed_player (playerid, server_id, expend_coin, expend_diamond, last_cid, created_at, "
         "updated_at) VALUES (" + to_string(a) + ", 1, 0, -60, 0, NOW(), NOW())");
  es.Add("changed_logs_202401", Doc(R"({"user_id":)" + to_string(a) + R"(,"source":3,"times":2,"time":100,"server_id":1})"));
  // The views are passed as callables, so that the helper decides when each one runs.
  ExpectNicknameReadFailures({
      {"list", [] { return ChangedLogs.List({}, 1, 10, "", 0, 0, {1704000000, 1711000000}, 0); }},
      {"spending ranking", [] { return ChangedLogs.DiamondRanking({}, 0, 0, 0, 0); }},
      {"item ranking", [] { return ChangedLogs.ItemRanking(1, 10, 3, std::nullopt, 0); }},
  });
}

// A spending whose positive figure passes 64 bits is refused, never answered as another number.
TEST_F(ChangedLogsTest, TheSpendingRankingRefusesASpendingBeyondItsFigure) {
  struct Case {
    std::vector<const char*> diamonds;  // one player's rows
    const char* total;                  // answered, or empty: refused
  };
  // The limit is 2^63 - 1. One row or two that add up to exactly this are answered. A sum of -2^63
  // is a valid signed number, but its positive figure is one too large, and in the last case even
  // the negative sum does not fit.
  for (const Case& c : std::vector<Case>{
           {{"-9223372036854775807"}, "9223372036854775807"},
           {{"-4611686018427387903", "-4611686018427387904"}, "9223372036854775807"},
           {{"-9223372036854775808"}, ""},
           {{"-4611686018427387904", "-4611686018427387904"}, ""},
           {{"-9223372036854775808", "-1"}, ""},
       }) {
    // Each case must start with an empty table, or players of earlier cases would still be ranked
    // and could take the first place that is read below.
    Sql(1, "DELETE FROM changed_player");
    const std::int64_t player = NewPlayerId();
    for (const char* d : c.diamonds)
      Sql(1, "INSERT INTO changed_player (playerid, server_id, expend_coin, expend_diamond, last_cid, created_at, "
             "updated_at) VALUES (" + to_string(player) + ", 1, 0, " + d + ", 0, NOW(), NOW())");
    auto r = ChangedLogs.DiamondRanking({}, 1, 10, 0, 0);
    // An empty expected text marks a case that must be refused, so there is no list to read.
    if (*c.total == 0) {
      EXPECT_EQ(r.msg, "查询出错 lists") << c.diamonds[0];
      continue;
    }
    ASSERT_EQ(r.code, 0) << r.msg << r.error;
    // Compared as text, so every digit counts; a total that went through a floating-point number
    // would not come out as these digits.
    EXPECT_EQ(boost::json::serialize(r.data->at("list").at(0).at("total")), c.total) << c.diamonds[0];
  }
}

}  // namespace
}  // namespace plindor::service
