// The login views read every month the range covers (the clock's month without one), and the
// advertising ranking ranks rewarded views with each player's latest one, through whichever index
// gives the same ranking as a walk of every reward.
#include "plindor/config/db.hpp"
#include "plindor/platform/orm/scan.hpp"
#include "plindor/schema/model/login_log.hpp"
#include "plindor/service/accounts/login_log.hpp"
#include "tests/service/accounts/log_views.hpp"
#include "tests/support/page_walk.hpp"

#include <boost/describe/class.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace plindor::service {
namespace {

using boost::json::parse;
using std::to_string;

// 2024-01-10, 2024-01-20 and 2024-02-10 at +8.
constexpr std::int64_t kJan10 = 1704816000, kJan20 = 1705680000, kFeb10 = 1707494400;

// Fixture for the login list and the two rankings. Logins go in as documents of the Elasticsearch
// double, one index per month, while rewards go in as rows of advertisement_logs. SetUp also
// creates the January and February 2024 login tables, so a test about a month without a table has
// to use another month.
class LoginLogTest : public LogViews {
 protected:
  void SetUp() override {
    LogViews::SetUp();
    CreateAs<model::LoginLog>("login_logs_202401");
    CreateAs<model::LoginLog>("login_logs_202402");
  }
  // Writes to the index only and leaves the monthly SQL table untouched, so a test that wants a
  // table row inserts it itself. The default event 5 is the one the views filter on; another event
  // makes a document they must leave out.
  void Login(const std::string& index, std::int64_t id, std::int64_t user, std::int64_t at, int event = 5, int server = 1) {
    es.Add(index, Doc(R"({"id":)" + to_string(id) + R"(,"user_id":)" + to_string(user) + R"(,"server_id":)" +
                      to_string(server) + R"(,"event_id":)" + to_string(event) + R"(,"event_at":)" + to_string(at) +
                      R"(,"cost_time":7,"channel_id":"c1","flag":0})"));
  }
  // Fixes the clock of the view at the given second. The clock decides which month is read when a
  // call passes no range.
  static sLoginLog At(std::int64_t unix) {
    return sLoginLog([unix] { return std::chrono::system_clock::time_point(std::chrono::seconds(unix)); });
  }
};

// Four documents go in and three carry event 5, so pages of two give a pageCount of 2. The first
// page holds the February login and then b's of January 20. The later event 4 document would have
// come between them if the event were not filtered.
TEST_F(LoginLogTest, TheListPagesTheLoginsOfEveryMonthTheRangeCovers) {
  const std::int64_t a = NewPlayerId(), b = NewPlayerId();
  Login("login_logs_202401", 1, a, kJan10);
  Login("login_logs_202401", 2, b, kJan20);
  Login("login_logs_202401", 3, a, kJan20 + 1, 4);  // not a successful login
  Login("login_logs_202402", 1, a, kFeb10);
  const sLoginLog logs = At(kFeb10);
  const std::vector<std::int64_t> range{kJan10, kFeb10};

  // The two zeros after the page and its size are the row id and the player, and zero leaves that
  // filter out. The range is in seconds, inclusive at both ends, and reaches the query unchanged
  // although its type is called MillisRange.
  auto page = logs.List({}, 1, 2, 0, 0, range);
  ASSERT_EQ(page.code, 0) << page.msg << page.error;
  EXPECT_EQ(*page.data, parse(R"({"page":1,"pageSize":2,"pageCount":2,"list":[
      {"user_id":)" + to_string(a) + R"(,"cost_time":7,"id":1,"event_at":)" + to_string(kFeb10) + R"(},
      {"user_id":)" + to_string(b) + R"(,"cost_time":7,"id":2,"event_at":)" + to_string(kJan20) + R"(}]})"));
  // One list call sends two requests in this order: a count for pageCount, then the search for the
  // rows. Both name the indices of the two months in one path and carry the same filter, so the
  // count and the rows cannot disagree about what belongs to the list.
  auto requests = es.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/login_logs_202401,login_logs_202402/_count");
  EXPECT_EQ(requests[1].path, "/login_logs_202401,login_logs_202402/_search");
  const std::string must = R"({"bool":{"must":[{"term":{"event_id":5}},{"range":{"event_at":{"gte":)" +
                           to_string(kJan10) + R"(,"lte":)" + to_string(kFeb10) + "}}}]}}";
  EXPECT_EQ(es.Bodies()[0], parse(R"({"query":)" + must + "}"));
  // The time alone does not order logins of one second, and the id alone does not either, because
  // ids start again each month. With the index name between them the three sort keys give a total
  // order, which paging needs.
  EXPECT_EQ(es.Bodies()[1], parse(R"({"query":)" + must + R"(,"from":0,"size":2,
      "_source":["id","user_id","event_at","cost_time"],
      "sort":[{"event_at":"desc"},{"_index":"desc"},{"id":"desc"}]})"));

  struct Case {
    const char* name;
    std::int64_t id, player;
    forms::MillisRange range;
    std::size_t rows;
  };
  // Row id 1 exists in January and in February, so asking for it without a player finds two rows.
  // The last case has to stay last, because the check after the loop reads the path of the latest
  // request and expects January's index alone.
  const Case cases[] = {
      {"one player", 0, a, range, 2},
      {"one row id in both months", 1, 0, range, 2},
      {"a row id of one player", 2, b, range, 1},
      {"no range: the clock's month only", 0, 0, std::nullopt, 1},
      {"a range of one month", 0, 0, std::vector<std::int64_t>{kJan10, kJan20}, 2},
  };
  for (const Case& c : cases) {
    auto r = logs.List({}, 1, 10, c.id, c.player, c.range);
    ASSERT_EQ(r.code, 0) << c.name << ": " << r.msg << r.error;
    EXPECT_EQ(r.data->at("list").as_array().size(), c.rows) << c.name;
  }
  EXPECT_EQ(es.Requests().back().path, "/login_logs_202401/_search");

  // A month without its table still reads its own index, here missing: nothing, no failure.
  auto old = logs.List({}, 1, 10, 0, 0, std::vector<std::int64_t>{1600000000, 1600000100});
  ASSERT_EQ(old.code, 0) << old.msg << old.error;
  EXPECT_EQ(old.data->at("list").as_array().size(), 0u);
  EXPECT_EQ(es.Requests().back().target, "/login_logs_202009/_search?ignore_unavailable=true");
}

// Logins of one second in two months whose ids start again from 1, from an index that gives tied
// documents in another order on every search: walked page by page, each login comes exactly once.
TEST_F(LoginLogTest, TheListShowsEveryLoginOnceAmongLoginsOfOneSecond) {
  // Makes the double return tied documents in a different order on each search. Without it a sort
  // that left ties open could still pass, since both pages would happen to see the same order.
  es.VaryTies();
  std::vector<std::int64_t> users;
  // Even numbers are January logins, all at kJan20. Odd ones are February logins, half of them at
  // kFeb10 and half at seconds of their own shortly before it. Ids run from 1 to 60 in both
  // months: logins 1 and 2 both get id 1. The user id, 1000 + i, is what tells the logins apart.
  for (std::int64_t i = 1; i <= 120; ++i) {
    const bool january = i % 2 == 0;
    const std::int64_t at = i % 4 < 3 ? (january ? kJan20 : kFeb10) : (january ? kJan10 : kFeb10 - 200) + i;
    Login(january ? "login_logs_202401" : "login_logs_202402", (i + 1) / 2, 1000 + i, at);
    users.push_back(1000 + i);
  }
  const sLoginLog logs = At(kFeb10);
  // Neither size divides 120, so both walks end on a partial page: 18 pages of 7 with one row on
  // the last, or 3 pages of 50 with twenty on the last. Groups of tied logins are cut by page
  // boundaries in both.
  for (std::int64_t size : {7, 50}) {
    // Kept outside the page callback, so the order is also checked from the last row of one page
    // to the first row of the next. It starts at the upper end of the range, which no listed login
    // may exceed.
    std::int64_t latest = kFeb10;
    bool newest_first = true;
    auto seen = testsupport::WalkPages(size, [&](std::int64_t n) {
      std::vector<std::int64_t> page;
      auto r = logs.List({}, n, size, 0, 0, std::vector<std::int64_t>{kJan10, kFeb10});
      EXPECT_EQ(r.code, 0) << r.msg << r.error;
      // The callback returns a value, so a fatal ASSERT cannot be used in it. Leaving early keeps
      // a failed answer from being read as a list.
      if (r.code != 0) return page;
      for (const auto& row : r.data->at("list").as_array()) {
        const std::int64_t at = row.at("event_at").to_number<std::int64_t>();
        newest_first = newest_first && at <= latest;
        latest = at;
        page.push_back(row.at("user_id").to_number<std::int64_t>());
      }
      return page;
    });
    EXPECT_EQ(testsupport::PageWalkFaults(seen, users), "") << size << " a page";
    EXPECT_TRUE(newest_first) << size;
  }
}

TEST_F(LoginLogTest, EveryMonthReadsItsOwnIndexWhateverTheTablesAndNeverTheBase) {
  // February has a table and no index, March an index and no table; the base index holds a
  // September login and a March one that no view may show.
  constexpr std::int64_t kMar10 = 1710000000, kSep13 = 1600000000;
  const std::int64_t a = NewPlayerId(), b = NewPlayerId();
  Login("login_logs_202403", 1, a, kMar10);
  // One second after a's login and inside the March ranges below, so a view that read the base
  // index would show b beside a.
  Login("login_logs", 1, b, kMar10 + 1);
  Login("login_logs", 2, b, kSep13);
  struct Case {
    const char* name;
    forms::MillisRange range;
    std::vector<std::int64_t> players;
  };
  const Case cases[] = {
      {"a month with a table and one with an index", std::vector<std::int64_t>{kFeb10, kMar10 + 100}, {a}},
      {"a month with an index and no table", std::vector<std::int64_t>{kMar10 - 100, kMar10 + 100}, {a}},
      {"no range: the clock's month without a table", std::nullopt, {a}},
      {"a month with neither", std::vector<std::int64_t>{kSep13 - 100, kSep13 + 100}, {}},
  };
  const sLoginLog logs = At(kMar10);
  for (const Case& c : cases) {
    auto list = logs.List({}, 1, 10, 0, 0, c.range);
    ASSERT_EQ(list.code, 0) << c.name << ": " << list.msg << list.error;
    std::vector<std::int64_t> listed;
    for (const auto& row : list.data->at("list").as_array()) listed.push_back(row.at("user_id").to_number<std::int64_t>());
    EXPECT_EQ(listed, c.players) << c.name;

    // The ranking takes a plain vector where the list takes an optional one. An empty vector
    // stands for no range and also falls back to the clock's month, so both views are held to the
    // same players.
    auto ranking = logs.Ranking({}, 1, 10, 0, c.range.value_or(std::vector<std::int64_t>{}));
    ASSERT_EQ(ranking.code, 0) << c.name << ": " << ranking.msg << ranking.error;
    std::vector<std::int64_t> ranked;
    for (const auto& row : ranking.data->at("list").as_array()) {
      ranked.push_back(row.at("user_id").to_number<std::int64_t>());
      EXPECT_EQ(row.at("lastTime"), kMar10) << c.name;
    }
    EXPECT_EQ(ranked, c.players) << c.name;
  }
  // With this parameter Elasticsearch skips an index that does not exist instead of answering an
  // error. That is why a month without an index gives an empty list and not a failure.
  for (const auto& q : es.Requests()) EXPECT_TRUE(q.target.ends_with("?ignore_unavailable=true")) << q.target;
}

// The January login has the higher id, 9 against 1, so picking the latest by id would answer
// kJan20. The time has to decide once a range spans months.
TEST_F(LoginLogTest, TheLatestLoginIsTheNewestAcrossMonthsWhoseIdsStartAgain) {
  const std::int64_t a = NewPlayerId();
  Login("login_logs_202401", 9, a, kJan20);
  Login("login_logs_202402", 1, a, kFeb10);
  auto r = At(kFeb10).Ranking({}, 1, 10, 0, {kJan10, kFeb10 + 100});
  ASSERT_EQ(r.code, 0) << r.msg << r.error;
  ASSERT_EQ(r.data->at("list").as_array().size(), 1u);
  EXPECT_EQ(r.data->at("list").at(0).at("lastTime"), kFeb10);
}

// Player a has three logins over both months and two servers, player b one. The id in each ranking
// row is the place, not a login's row id, and b, whom no game database holds, is listed with an
// empty nickname.
TEST_F(LoginLogTest, TheLoginRankingCountsOverTheRangeAndTakesTheIndexsLatestLogin) {
  const std::int64_t a = NewPlayerId(), b = NewPlayerId();
  AddPlayer(1, a, 1, 1, "alpha");
  Login("login_logs_202401", 1, a, kJan10);
  Login("login_logs_202401", 2, b, kJan20);
  Login("login_logs_202402", 5, a, kFeb10);
  Login("login_logs_202402", 6, a, kFeb10 + 60, 5, 2);
  Login("login_logs_202402", 7, b, kFeb10 + 90, 6);  // not a login: not b's latest
  // This table row is five seconds newer than b's login in the index. The answer expected below
  // still has kJan20, so a newer row in the table must not replace the login found in the index.
  Sql(1, "INSERT INTO login_logs_202401 (user_id, server_id, event_id, user_created_at, event_at, cost_time) VALUES (" +
             to_string(b) + ", 1, 5, 0, " + to_string(kJan20 + 5) + ", 0)");

  auto r = At(kFeb10).Ranking({}, 0, 0, 0, {kJan10, kFeb10 + 100});
  ASSERT_EQ(r.code, 0) << r.msg << r.error;
  EXPECT_EQ(*r.data, parse(R"({"page":0,"pageSize":0,"pageCount":0,"list":[
      {"id":1,"nickName":"alpha","user_id":)" + to_string(a) + R"(,"count":3,"lastTime":)" + to_string(kFeb10 + 60) + R"(},
      {"id":2,"nickName":"","user_id":)" + to_string(b) + R"(,"count":1,"lastTime":)" + to_string(kJan20) + "}]}"));
  const auto requests = es.Requests();
  ASSERT_EQ(requests.size(), 3u);  // the aggregation, then one latest login per player
  for (const auto& q : requests) EXPECT_EQ(q.path, "/login_logs_202401,login_logs_202402/_search");
  auto bodies = es.Bodies();
  // The filter is the one the list uses, and the terms size caps the ranking at 100 players. Only
  // the counts are needed from this request, so it asks for no document source.
  EXPECT_EQ(bodies[0], parse(R"({"query":{"bool":{"must":[{"term":{"event_id":5}},
      {"range":{"event_at":{"gte":)" + to_string(kJan10) + R"(,"lte":)" + to_string(kFeb10 + 100) + R"(}}}]}},
      "_source":false,"aggs":{"vals":{"terms":{"field":"user_id","size":100}}}})"));
  EXPECT_EQ(bodies[1].at("sort"), parse(R"({"event_at":"desc"})"));
  EXPECT_EQ(bodies[1].at("size"), 1);

  // Only a's login at kFeb10 + 60 was on server 2, hence a count of 1. The page number is echoed
  // but skips nothing: page 2 of size 5 still shows the player in first place.
  auto on_server = At(kFeb10).Ranking({}, 2, 5, 2, {kJan10, kFeb10 + 100});
  ASSERT_EQ(on_server.code, 0);
  EXPECT_EQ(on_server.data->at("page"), 2);
  ASSERT_EQ(on_server.data->at("list").as_array().size(), 1u);
  EXPECT_EQ(on_server.data->at("list").at(0).at("count"), 1);
}

// The latest of each ranked player read from the tables failing fails the ranking: it is not
// shown as a player who never came back.
TEST_F(LoginLogTest, BothRankingsAnswerAFailedLatestReadAsTheError) {
  const std::int64_t a = NewPlayerId();
  Login("login_logs_202401", 1, a, kJan10);
  Sql(1, "INSERT INTO advertisement_logs (user_id, server_id, position_id, chapter_id, event_id, event_at, "
         "user_created_at) VALUES (" + to_string(a) + ", 1, 1, 1, 4, 300, 0)");
  // Both rankings must succeed on the same data first, so that the errors below can only come from
  // the renames.
  ASSERT_EQ(At(kFeb10).Ranking({}, 1, 10, 0, {kJan10, kFeb10 + 100}).code, 0);
  ASSERT_EQ(AdvertisementLog.AdvRanking({}, 1, 10, 0, std::nullopt).code, 0);

  // The column is put back before anything is checked, and no fatal check stands between the two
  // renames. A failing expectation therefore cannot leave the table broken for the reads that
  // follow.
  Sql(1, "ALTER TABLE login_logs_202401 RENAME COLUMN event_at TO event_away");
  auto logins = At(kFeb10).Ranking({}, 1, 10, 0, {kJan10, kFeb10 + 100});
  Sql(1, "ALTER TABLE login_logs_202401 RENAME COLUMN event_away TO event_at");
  // The players' latest rewards are read through this index alone.
  Sql(1, "ALTER TABLE advertisement_logs RENAME INDEX user_p_e_at_idx TO user_p_e_at_away");
  auto rewards = AdvertisementLog.AdvRanking({}, 1, 10, 0, std::nullopt);
  Sql(1, "ALTER TABLE advertisement_logs RENAME INDEX user_p_e_at_away TO user_p_e_at_idx");
  // Both errors share the code and the message, so the detail text is what shows that the intended
  // read failed: it has to name the column or the index that was renamed.
  for (const auto& [r, what] : {std::pair{logins, "event_at"}, std::pair{rewards, "user_p_e_at_idx"}}) {
    EXPECT_EQ(r.code, 40001) << what;
    EXPECT_EQ(r.msg, "查询出错 lastTime") << what;
    EXPECT_NE(r.error.find(what), std::string::npos) << r.error;
  }
}

// A ranked player whose nickname cannot be read fails the ranking; one no game database holds
// still shows without a name.
TEST_F(LoginLogTest, BothRankingsAnswerAFailedNicknameReadAsTheError) {
  // The player is deliberately not added to a game database. ExpectNicknameReadFailures needs the
  // first row of each view to be such a player, since its second call expects an empty nickname.
  const std::int64_t a = NewPlayerId();
  Login("login_logs_202401", 1, a, kJan10);
  Sql(1, "INSERT INTO advertisement_logs (user_id, server_id, position_id, chapter_id, event_id, event_at, "
         "user_created_at) VALUES (" + to_string(a) + ", 1, 1, 1, 4, 300, 0)");
  ExpectNicknameReadFailures({
      {"logins", [&] { return At(kFeb10).Ranking({}, 1, 10, 0, {kJan10, kFeb10 + 100}); }},
      {"rewards", [] { return AdvertisementLog.AdvRanking({}, 1, 10, 0, std::nullopt); }},
  });
}

// Event 4 is the one counted as a reward. Player b has two and a has one, and b's event 1 at 900
// changes neither the count nor the latest time. Page 0 and size 0 are answered as page 1 and size
// 10, whereas the login ranking echoes its zeros.
TEST_F(LoginLogTest, TheAdvertisingRankingRanksRewardsWithEachPlayersLatest) {
  const std::int64_t a = NewPlayerId(), b = NewPlayerId();
  AddPlayer(2, b, 2, 2, "beta");
  auto adv = [&](std::int64_t user, int server, int event, std::int64_t at) {
    Sql(1, "INSERT INTO advertisement_logs (user_id, server_id, position_id, chapter_id, event_id, event_at, "
           "user_created_at) VALUES (" + to_string(user) + ", " + to_string(server) + ", 1, 1, " + to_string(event) +
           ", " + to_string(at) + ", 0)");
  };
  adv(b, 1, 4, 300);
  adv(b, 1, 4, 100);  // the highest id is b's latest, whatever its time
  adv(a, 2, 4, 200);
  adv(b, 1, 1, 900);  // shown, not rewarded
  auto r = AdvertisementLog.AdvRanking({}, 0, 0, 0, std::nullopt);
  ASSERT_EQ(r.code, 0) << r.msg << r.error;
  EXPECT_EQ(*r.data, parse(R"({"page":1,"pageSize":10,"pageCount":0,"list":[
      {"id":1,"nickName":"beta","user_id":)" + to_string(b) + R"(,"count":2,"lastTime":100},
      {"id":2,"nickName":"","user_id":)" + to_string(a) + R"(,"count":1,"lastTime":200}]})"));
  auto ranked = [&](std::int64_t server, forms::MillisRange range) {
    auto x = AdvertisementLog.AdvRanking({}, 1, 10, server, range);
    EXPECT_EQ(x.code, 0) << x.msg;
    return x.data->at("list").as_array().size();
  };
  EXPECT_EQ(ranked(2, std::nullopt), 1u);
  // Only b's reward at 300 lies between 250 and 400; a's at 200 and b's other at 100 fall outside.
  EXPECT_EQ(ranked(0, std::vector<std::int64_t>{250, 400}), 1u);
  // The number is 2^32. Cut to 32 bits it would become 0, which means no server filter, and both
  // players would be listed instead of none.
  EXPECT_EQ(ranked(4'294'967'296, std::nullopt), 0u);  // no server number wraps into server 0

  // These 105 players and the two above make 107 with a reward, while the ranking stops at 100.
  std::string rows;
  for (int i = 0; i < 105; ++i)
    rows += (i ? ",(" : "(") + to_string(NewPlayerId()) + ", 3, 1, 1, 4, " + to_string(1000 + i) + ", 0)";
  Sql(1, "INSERT INTO advertisement_logs (user_id, server_id, position_id, chapter_id, event_id, event_at, "
         "user_created_at) VALUES " + rows);
  EXPECT_EQ(ranked(0, std::nullopt), 100u);
}

TEST_F(LoginLogTest, TheAdvertisingRankingBreaksTiesAtTheHundredthPlaceByPlayer) {
  // 98 players with two rewards, then 40 tied with one for the last two places, written in
  // descending id order: the lowest two tied ids are ranked, whatever the plan.
  std::vector<std::int64_t> ids(138);
  for (auto& id : ids) id = NewPlayerId();
  std::string rows;
  auto add = [&](std::int64_t user, int times) {
    for (int i = 0; i < times; ++i)
      rows += (rows.empty() ? "(" : ",(") + to_string(user) + ", 5, 1, 1, 4, " + to_string(1000 + i) + ", 0)";
  };
  for (std::size_t i = 0; i < 98; ++i) add(ids[i], 2);
  // The decrement happens in the condition, so the loop runs from index 137 down to 98. Rows
  // written this way make the insertion order the reverse of the wanted order, and a ranking that
  // kept it would pick the highest tied ids.
  for (std::size_t i = ids.size(); i-- > 98;) add(ids[i], 1);
  Sql(1, "INSERT INTO advertisement_logs (user_id, server_id, position_id, chapter_id, event_id, event_at, "
         "user_created_at) VALUES " + rows);
  auto r = AdvertisementLog.AdvRanking({}, 1, 10, 0, std::nullopt);
  ASSERT_EQ(r.code, 0) << r.msg << r.error;
  std::vector<std::int64_t> ranked;
  for (const auto& row : r.data->at("list").as_array()) ranked.push_back(row.at("user_id").to_number<std::int64_t>());
  // The comparison covers the order as well as the members: the 98 players with two rewards in
  // ascending id, then ids[98] and ids[99]. All 100 come back although the page size is 10, so the
  // page size does not shorten this ranking.
  EXPECT_EQ(ranked, std::vector<std::int64_t>(ids.begin(), ids.begin() + 100));
}

// A player id or a time at the top of its unsigned column ranks like any other, answered whole.
TEST_F(LoginLogTest, TheAdvertisingRankingAnswersUnsignedColumnsWhole) {
  const std::int64_t a = NewPlayerId();
  Sql(1, "INSERT INTO advertisement_logs (user_id, server_id, position_id, chapter_id, event_id, event_at, "
         "user_created_at) VALUES (18446744073709551615, 1, 4294967295, 1, 4, 4294967295, 4294967295), "
         "(18446744073709551615, 1, 2, 1, 4, 100, 0), (" + to_string(a) + ", 1, 1, 1, 4, 4294967295, 0)");
  // The second range ends exactly at the largest 32-bit time, where two of the rewards lie. Both
  // ranges must give the same answer, so the upper bound has to be inclusive and must not wrap.
  for (forms::MillisRange range : {forms::MillisRange{}, forms::MillisRange{std::vector<std::int64_t>{0, 4294967295}}}) {
    auto r = AdvertisementLog.AdvRanking({}, 1, 10, 0, range);
    ASSERT_EQ(r.code, 0) << r.msg << r.error;
    EXPECT_EQ(*r.data, parse(R"({"page":1,"pageSize":10,"pageCount":0,"list":[
        {"id":1,"nickName":"","user_id":18446744073709551615,"count":2,"lastTime":100},
        {"id":2,"nickName":"","user_id":)" + to_string(a) + R"(,"count":1,"lastTime":4294967295}]})"));
  }
}

// Receives the rows of the reference query, with members named after its columns. The user id is
// unsigned because the column can hold values above the signed 64-bit range.
struct RankedRow {
  std::uint64_t user_id = 0;
  std::int64_t count = 0;
};
BOOST_DESCRIBE_STRUCT(RankedRow, (), (user_id, count))

// Each index the ranking picks (by server, by the width of the range), grouped by sorting or in
// index order, ranks as the statement that read every reward in player order, ties at the
// hundredth place included.
TEST_F(LoginLogTest, TheAdvertisingRankingOfEveryIndexRanksAsTheWalkInPlayerOrder) {
  constexpr std::int64_t kDay = 86400, kStart = 1704816000;
  std::string rows;
  std::uint32_t seed = 7;
  // The comma operator first advances the seed and then yields 15 of its bits, a number from 0 to
  // 32767. The seed is fixed, so the data does not depend on a random start.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int p = 0; p < 260; ++p) {
    const std::int64_t user = NewPlayerId();
    // Each player gets one to four rows, about four in five of them rewards. With so few possible
    // counts among 260 players, many share a count, which is what puts ties at the hundredth
    // place.
    for (std::uint32_t n = 1 + next() % 4; n-- > 0;) {
      const std::int64_t at = kStart + static_cast<std::int64_t>(next() % 60) * kDay + next() % kDay;
      rows += (rows.empty() ? "(" : ",(") + to_string(user) + ", " + to_string(1 + next() % 3) + ", 1, 1, " +
              (next() % 5 ? "4" : "1") + ", " + to_string(at) + ", 0)";
    }
  }
  Sql(1, "INSERT INTO advertisement_logs (user_id, server_id, position_id, chapter_id, event_id, event_at, "
         "user_created_at) VALUES " + rows);
  struct Case {
    std::int64_t server;
    forms::MillisRange range;
  };
  // The ranges of 21 days and of 21 days plus one second differ by a single second, so a change of
  // index between those widths must not change the ranking. The 60-day range for server 2 covers
  // every generated time and thus selects the same rewards as no range, but with a time condition.
  const std::vector<Case> cases{
      {0, std::nullopt},
      {0, std::vector<std::int64_t>{kStart + 10 * kDay, kStart + 17 * kDay}},
      {0, std::vector<std::int64_t>{kStart, kStart + 21 * kDay}},
      {0, std::vector<std::int64_t>{kStart, kStart + 21 * kDay + 1}},
      {0, std::vector<std::int64_t>{kStart, kStart + 30 * kDay}},
      {2, std::nullopt},
      {2, std::vector<std::int64_t>{kStart, kStart + 60 * kDay}},
      {3, std::vector<std::int64_t>{kStart + 5 * kDay, kStart + 8 * kDay}},
  };
  int tied_at_cut = 0;
  for (const Case& c : cases) {
    std::string where = "event_id = 4";
    if (c.server > 0) where += " AND server_id = " + to_string(c.server);
    if (c.range) where += " AND event_at BETWEEN " + to_string((*c.range)[0]) + " AND " + to_string((*c.range)[1]);
    std::vector<RankedRow> walk;
    // The forced index makes this the reference that does not depend on which index the view
    // picks. Ordering by count and then player leaves no ties open, as there is one row per
    // player. The limit is one above the ranking's 100 so that the row just past the cut can be
    // seen.
    auto read = orm::DB(config::DB())
                    .Raw("SELECT user_id, COUNT(id) AS count FROM advertisement_logs FORCE INDEX "
                         "(event_user_at_server_idx) WHERE " + where +
                         " GROUP BY user_id ORDER BY count DESC, user_id LIMIT 101")
                    .Scan(walk);
    ASSERT_TRUE(read) << read.error().message;
    // Compares the 100th row with the 101st: equal counts mean that the player id alone decided
    // who was ranked. The extra row is dropped afterwards, before the comparison with the view.
    if (walk.size() == 101 && walk[99].count == walk[100].count) ++tied_at_cut;
    if (walk.size() > 100) walk.resize(100);
    auto r = AdvertisementLog.AdvRanking({}, 1, 10, c.server, c.range);
    ASSERT_EQ(r.code, 0) << r.msg << r.error;
    std::vector<std::string> got, want;
    for (const auto& row : r.data->at("list").as_array())
      got.push_back(fmt::format("{} {}", row.at("user_id").to_number<std::uint64_t>(), row.at("count").as_int64()));
    for (const RankedRow& w : walk) want.push_back(fmt::format("{} {}", w.user_id, w.count));
    EXPECT_EQ(got, want) << where;
  }
  // Guards the data itself. If fewer than three of the eight cases had a tie at the cut, the test
  // could pass without exercising the tie-break.
  EXPECT_GE(tied_at_cut, 3);
}

}  // namespace
}  // namespace plindor::service
