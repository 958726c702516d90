/*
 * Tests the two alarm lists, data alarms and combat alarms, against real tables filled by SQL.
 * Each test inserts alarms through the fixture, calls the list function with a form and reads
 * columns out of the JSON page. The alarms sit in one database, while the ban shown beside each
 * comes from the player's account, found through the game database of the player's server.
 * Expected ids rely on the tables starting empty, so that the first row inserted has id 1.
 */
#include "plindor/gm/alarm/alarm.hpp"

#include "plindor/platform/json/write.hpp"
#include "plindor/platform/orm/ddl.hpp"
#include "plindor/schema/model/game_alarm_combat_log.hpp"
#include "plindor/schema/model/game_data_alarm.hpp"
#include "tests/support/game_databases.hpp"
#include "tests/support/page_walk.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

namespace plindor::gm {
namespace {

// The alarm tables in the back-end database (here game database 1); players 101 (account 11,
// banned 3) and 102 (account 12, not banned) on server 2, player 301 (account 31, banned 1) on
// server 1; player 103 has no attribute row.
class Alarms : public testsupport::GameDatabases {
 protected:
  // The base set-up comes first because the statements after it need its databases. The accounts
  // go to database 0 and are split over numbered tables: 11 and 31 share one, 12 is in another. An
  // account placed in the wrong table would not be found and its ban would be lost.
  void SetUp() override {
    GameDatabases::SetUp();
    Sql(1, orm::CreateTableSql(model::GameDataAlarm::Meta()));
    Sql(1, orm::CreateTableSql(model::GameAlarmCombatLog::Meta()));
    AddPlayer(2, 101, 11, 2);
    AddPlayer(2, 102, 12, 2);
    AddPlayer(1, 301, 31, 1);
    Sql(0, "INSERT INTO user_account_3 (id, accId, ban) VALUES (1, 11, 3)");
    Sql(0, "INSERT INTO user_account_4 (id, accId, ban) VALUES (2, 12, 0)");
    Sql(0, "INSERT INTO user_account_3 (id, accId, ban) VALUES (3, 31, 1)");
  }
  // No id is given, so ids follow the order of the calls. The tests use this to tell rows apart.
  void DataAlarm(std::int64_t player, int server, const std::string& created) {
    Sql(1, "INSERT INTO game_data_alarm (player_id, attrs, server_id, msg, time, module, created_at) VALUES (" +
               std::to_string(player) + ", 'hp', " + std::to_string(server) + ", 'm', 7, 'mod', '" + created + "')");
  }
  // origin_time is passed as text and comes back as a JSON string. std::to_string writes the ratio
  // with six decimals, 1.2 as 1.200000, and it still reads back as 1.2.
  void CombatAlarm(std::int64_t player, int server, const std::string& origin_time, double ratio,
                   const std::string& year_month = "202405") {
    Sql(1, "INSERT INTO game_alarm_combat_logs (origin_id, origin_time, `year_month`, player_id, server_id, dps, rate, "
           "valuation, damage, ratio, alarm_data, role_info, created_at) VALUES (9, '" + origin_time + "', '" +
               year_month + "', " + std::to_string(player) + ", " + std::to_string(server) + ", 1, 2, 3, 4, " +
               std::to_string(ratio) + ", '{\"a\":1}', '{}', NOW())");
  }
  // A failed code is reported without stopping the test. A response without data gives a JSON
  // null, on which a later at() throws.
  static boost::json::value Data(const utility::Response& r) {
    EXPECT_EQ(r.code, 0) << r.msg;
    return r.data ? *r.data : boost::json::value();
  }
  // Expects a page with rows: as_array throws on the null list of a page without matches.
  static std::vector<std::int64_t> Column(const boost::json::value& page, const char* key) {
    std::vector<std::int64_t> out;
    for (const auto& row : page.at("list").as_array()) out.push_back(row.at(key).as_int64());
    return out;
  }
};

TEST_F(Alarms, DataListKeepsTheRequestedServerWithEachPlayersBan) {
  DataAlarm(101, 2, "2024-05-15 10:00:00");
  DataAlarm(102, 2, "2024-05-15 11:00:00");
  DataAlarm(103, 2, "2024-05-15 12:00:00");
  DataAlarm(301, 1, "2024-05-15 13:00:00");  // another server's row stays out

  forms::AlarmGameDataListReq req;
  req.ServerId = 2;
  auto page = Data(AlarmGameDataList(req));
  // Newest first, so index 2 is the oldest alarm, the one inserted first.
  EXPECT_EQ(json::Serialize(page.at("list").as_array()[2]),
            R"({"id":1,"playerId":101,"attrs":"hp","serverId":2,"msg":"m","time":7,"module":"mod",)"
            R"("createdAt":"2024-05-15T10:00:00+08:00","ban":3})");
  EXPECT_EQ(Column(page, "playerId"), (std::vector<std::int64_t>{103, 102, 101}));
  // Player 103 has no attribute row, so there is no account to look up; the alarm is still listed,
  // with ban 0.
  EXPECT_EQ(Column(page, "ban"), (std::vector<std::int64_t>{0, 0, 3}));
  EXPECT_EQ(page.at("pageSize").as_int64(), 0);  // echoed as sent
  // The size used for counting is the default one, not the 0 echoed above, since a size of 0 would
  // give no pages.
  EXPECT_EQ(page.at("pageCount").as_int64(), 1);

  req.PlayerId = 102;
  EXPECT_EQ(Column(Data(AlarmGameDataList(req)), "playerId"), (std::vector<std::int64_t>{102}));

  // Server 1's page reads server 1's players only.
  req.ServerId = 1;
  // Zero lifts the player condition. Left at 102 it would match nothing here, as that player's
  // alarm belongs to server 2.
  req.PlayerId = 0;
  EXPECT_EQ(Column(Data(AlarmGameDataList(req)), "ban"), (std::vector<std::int64_t>{1}));
}

TEST_F(Alarms, DataListPagesFiltersByTimeAndGivesTheZeroPage) {
  // Alarm i falls on day i of the month, so id, day and age all run in step and the expected ids
  // can be read off the dates.
  for (int i = 1; i <= 25; ++i) DataAlarm(101, 2, fmt::format("2024-05-{:02d} 08:00:00", i));
  forms::AlarmGameDataListReq req;
  req.ServerId = 2;
  req.Page = 3;
  req.PerPage = 10;
  auto page = Data(AlarmGameDataList(req));
  // The first two pages take ids 25 to 16 and 15 to 6, which leaves five for the third.
  EXPECT_EQ(Column(page, "id"), (std::vector<std::int64_t>{5, 4, 3, 2, 1}));
  EXPECT_EQ(page.at("page").as_int64(), 3);
  EXPECT_EQ(page.at("pageCount").as_int64(), 3);

  // 2024-05-10 00:00 to 2024-05-12 23:59:59 in +8, as seconds after Check.
  req.Page = 0;
  req.CreatedAt = std::vector<std::int64_t>{1715270400, 1715529599};
  EXPECT_EQ(Column(Data(AlarmGameDataList(req)), "id"), (std::vector<std::int64_t>{12, 11, 10}));
  req.CreatedAt = std::vector<std::int64_t>{1715270400};  // one value: no condition
  // All 25 alarms match again, and the page size of 10 caps the list.
  EXPECT_EQ(Column(Data(AlarmGameDataList(req)), "id").size(), 10u);

  req.PlayerId = 999;
  req.Page = 2;
  // With no match the answer does not echo the request: page 2 and size 10 come back as zeros, and
  // the list is null, not an empty array.
  EXPECT_EQ(json::Serialize(Data(AlarmGameDataList(req))), R"({"page":0,"pageSize":0,"pageCount":0,"list":null})");

  // An unknown server is an error with its own message, unlike a known server without matches.
  req.ServerId = 7;  // no game database
  auto r = AlarmGameDataList(req);
  EXPECT_EQ(r.code, 40001);
  EXPECT_EQ(r.msg, "请选择一个有效的服务器");
}

// Bursts of alarms of one time among older ones, the older ones on two servers, written in mixed
// order so that ids say nothing of time: walked page by page at each size, every alarm of the
// server comes exactly once, newest first, in the data list and in the cheating list.
TEST_F(Alarms, PagesShowEveryAlarmOnceWhenManyShareATime) {
  std::string data, combat;
  std::vector<std::int64_t> want;
  for (int i = 1; i <= 2000; ++i) {
    // Remainders 0, 1 and 2 are tied and go to server 2; of the rest, even i goes to server 2 and
    // odd i to server 1. That gives server 2 1200 alarms, 600 of them sharing one time. Even at
    // 120 a page the tie spans several pages, so sorting by time alone could repeat or drop rows
    // between pages.
    const bool tied = i % 10 < 3;
    const int server = tied || i % 2 == 0 ? 2 : 1;
    const int player = server == 2 ? 101 : 301;
    const std::string sep = i == 1 ? "" : ", ";
    // The clock wraps after 1440 minutes, so alarm 1443 gets 00:03 just like alarm 3. Larger ids
    // therefore do not mean later times.
    const std::string created = tied ? "2024-05-15 10:00:00" : fmt::format("2024-05-14 {:02}:{:02}:00", i / 60 % 24, i % 60);
    data += fmt::format("{}({}, 'hp', {}, 'm', 7, 'mod', '{}')", sep, player, server, created);
    // Both forms have 19 digits, so comparing them as text gives the same order as comparing them
    // as numbers. The check of the order below depends on that.
    const std::string origin = tied ? "1715760000000000000" : std::to_string(1715700000000000000 + i * 1000);
    combat += fmt::format("{}(9, '{}', '202405', {}, {}, 1, 2, 3, 4, 1.5, '{{}}', '{{}}', NOW())", sep, origin, player, server);
    // The loop index serves as the expected id in both tables, because both are filled in this
    // same order.
    if (server == 2) want.push_back(i);
  }
  Sql(1, "INSERT INTO game_data_alarm (player_id, attrs, server_id, msg, time, module, created_at) VALUES " + data);
  Sql(1, "INSERT INTO game_alarm_combat_logs (origin_id, origin_time, `year_month`, player_id, server_id, dps, rate, "
         "valuation, damage, ratio, alarm_data, role_info, created_at) VALUES " + combat);

  struct List {
    const char* time_key;
    std::function<utility::Response(const forms::ListReq&)> page;
  };
  const List lists[] = {
      {"createdAt",
       [](const forms::ListReq& p) {
         forms::AlarmGameDataListReq req;
         // Assigns only the paging base of the form, so the filters keep their defaults and the
         // server is the sole condition.
         static_cast<forms::ListReq&>(req) = p;
         req.ServerId = 2;
         return AlarmGameDataList(req);
       }},
      {"origin_time",
       [](const forms::ListReq& p) {
         forms::AlarmCheatingReq req;
         static_cast<forms::ListReq&>(req) = p;
         req.ServerId = 2;
         return AlarmCheatingList(req);
       }},
  };
  for (const List& list : lists) {
    for (std::int64_t size : {7, 50, 120}) {
      // Sorts after every time in either list, so the first row passes. It lives outside the
      // callback so that the order is also checked from the last row of one page to the first of
      // the next.
      std::string last = "9999";
      bool ordered = true;
      auto seen = testsupport::WalkPages(size, [&](std::int64_t n) {
        auto page = Data(list.page({.Page = n, .PerPage = size}));
        std::vector<std::int64_t> ids;
        // A page without rows may carry a null list, which as_array would reject.
        if (!page.at("list").is_array()) return ids;
        for (const auto& row : page.at("list").as_array()) {
          const std::string at(row.at(list.time_key).as_string());
          // Equal times are allowed, since tied alarms follow one another.
          ordered = ordered && at <= last;
          last = at;
          ids.push_back(row.at("id").as_int64());
        }
        return ids;
      });
      EXPECT_EQ(testsupport::PageWalkFaults(seen, want), "") << list.time_key << ", " << size << " a page";
      EXPECT_TRUE(ordered) << list.time_key << ", " << size << " a page";
    }
  }
}

// GCC 12 takes the unset optionals of the designated initialisers below for uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TEST_F(Alarms, CheatingListFiltersAndReadsEachBanFromThePlayersOwnServer) {
  // Origin times rise with each insert, so the list, newest first, shows the players in reverse
  // order of these calls.
  CombatAlarm(101, 2, "1715740000000000000", 1.2);
  CombatAlarm(301, 1, "1715750000000000000", 2.0);
  CombatAlarm(103, 2, "1715760000000000000", 1.5, "202406");
  CombatAlarm(555, 9, "1715770000000000000", 3.0);  // a server without game database: ban 0

  // A default form sets no condition, so alarms of all the servers appear together and the bans
  // have to be gathered server by server.
  forms::AlarmCheatingReq req;
  auto page = Data(AlarmCheatingList(req));
  EXPECT_EQ(Column(page, "player_id"), (std::vector<std::int64_t>{555, 103, 301, 101}));
  EXPECT_EQ(Column(page, "ban"), (std::vector<std::int64_t>{0, 0, 1, 3}));
  // alarm_data stays a string with escaped quotes; it is not unfolded into a nested object.
  EXPECT_EQ(json::Serialize(page.at("list").as_array()[3]),
            R"({"id":1,"origin_id":9,"origin_time":"1715740000000000000","year_month":"202405","player_id":101,)"
            R"("server_id":2,"dps":1,"rate":2,"valuation":3,"damage":4,"ratio":1.2,"role_info":"{}",)"
            R"("alarm_data":"{\"a\":1}","ban":3})");

  // Each case sets one field and leaves the others unset, so a wrong result points to a single
  // filter. Ratio is an inclusive minimum: 1.5 keeps player 103, who has exactly 1.5, and drops
  // 101 with 1.2. The time bounds use the same unit as the stored origin times and enclose those
  // of 301 and 103; a lone bound is ignored, as in the data list.
  struct Case {
    const char* name;
    forms::AlarmCheatingReq req;
    std::vector<std::int64_t> players;
  } cases[] = {
      {"ratio", {.Ratio = 1.5}, {555, 103, 301}},
      {"server", {.ServerId = 2}, {103, 101}},
      {"player", {.PlayerId = 301}, {301}},
      {"month", {.YearMonth = 202406}, {103}},
      {"time", {.OriginTime = std::vector<std::int64_t>{1715745000000000000, 1715765000000000000}}, {103, 301}},
      {"one time value", {.OriginTime = std::vector<std::int64_t>{1715745000000000000}}, {555, 103, 301, 101}},
  };
  for (const Case& c : cases) EXPECT_EQ(Column(Data(AlarmCheatingList(c.req)), "player_id"), c.players) << c.name;
}
#pragma GCC diagnostic pop

}  // namespace
}  // namespace plindor::gm
