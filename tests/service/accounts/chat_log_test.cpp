/*
 * Tests two views of the customer-service chat: the list of players with their latest message, and
 * the conversation of one open id. Rows go into customer_service_chat_log by SQL, and the shared
 * ChatLog service reads them through the database handles the fixture installs. The player list
 * takes only messages of type 1 and puts the latest first, while the conversation takes every
 * type, oldest first. The tests cover the filters, default page values, empty and failed answers,
 * and paging when many rows share one second.
 */
#include "plindor/service/accounts/chat_log.hpp"

#include "plindor/forms/local_time.hpp"
#include "plindor/forms/player.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/platform/orm/time.hpp"
#include "tests/service/accounts/chat_databases.hpp"
#include "tests/support/page_walk.hpp"
#include "tests/support/zone.hpp"

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

namespace plindor::service {
namespace {

namespace bjson = boost::json;

constexpr std::int64_t kDay = 1709308800;  // 2024-03-02 00:00:00 +08:00

// Holds the sample rows and the calls that the tests share. Times are written as offsets in
// seconds from kDay, so an expected entry such as a@wx@200 can be read against the rows directly.
class ChatLogTest : public ChatDatabases {
 protected:
  // Texts are pasted into the statement unescaped, so they must not contain a single quote. One
  // moment fills both time and created_at.
  void Add(int type, std::int64_t acc, const std::string& open, const std::string& name, const std::string& text,
           std::int64_t unix) {
    std::string at = orm::Time::FromUnix(unix).SqlText();
    Sql("INSERT INTO customer_service_chat_log (type, acc_id, open_id, player_name, text, time, created_at) VALUES (" +
        std::to_string(type) + ", " + std::to_string(acc) + ", '" + open + "', '" + name + "', '" + text + "', '" + at +
        "', '" + at + "')");
  }
  // Ann has two messages at 100 and a later one at 200. Bob's latest of type 1 is at 150, since
  // his 300 is a reply of type 2. Cy's two tie at 250, and Di's is 10 seconds before the day
  // begins. The expected lists below follow from these offsets.
  void AddDay() {
    Add(1, 11, "a@wx", "Ann", "hello 50", kDay + 100);
    Add(1, 11, "a@wx", "Ann", "nomatch", kDay + 100);
    Add(1, 11, "a@wx", "Ann", "later", kDay + 200);
    Add(1, 22, "b@wx", "Bob", "x50%y", kDay + 150);
    Add(2, 22, "b@wx", "Bob", "reply", kDay + 300);
    Add(1, 33, "c@dy", "Cy", "tie", kDay + 250);
    Add(1, 33, "c@dy", "Cy", "tie2", kDay + 250);
    Add(1, 44, "d@wx", "Di", "old", kDay - 10);
  }

  // "open@time-offset" of each entry of the answer's list.
  static std::vector<std::string> Entries(const utility::Response& r) {
    // Keeps the order of the answer, so comparing entries checks the sorting too. The list must be
    // an array here: as_array throws on the null of an answer without players.
    std::vector<std::string> out;
    for (const auto& e : r.data->at("list").as_array()) {
      auto at = orm::ParseRfc3339(e.at("time").as_string());
      out.push_back(std::string(e.at("openId").as_string()) + "@" + std::to_string(at->Unix() - kDay));
    }
    return out;
  }

  // Asks for the whole day up to its last second, kDay + 86399. The defaults leave every other
  // filter off.
  utility::Response Players(std::int64_t page, std::int64_t size, std::int64_t acc = 0, const std::string& name = "",
                            const std::string& text = "", const std::string& open = "") {
    return ChatLog.ChatLogPlayerList(page, size, kDay, kDay + 86399, acc, name, text, open);
  }
};

TEST_F(ChatLogTest, PlayersWithTheirLatestMessageLatestFirst) {
  AddDay();
  // Page 0 and size 0 are taken as page 1 of 10, which the answer reports back.
  auto all = Players(0, 0);
  ASSERT_EQ(all.code, 0) << all.error;
  EXPECT_EQ(Entries(all), (std::vector<std::string>{"c@dy@250", "c@dy@250", "a@wx@200", "b@wx@150"}))
      << "type 2 does not count, ties give two entries, other days are out";
  EXPECT_EQ(all.data->at("page").as_int64(), 1);
  EXPECT_EQ(all.data->at("pageSize").as_int64(), 10);
  EXPECT_EQ(all.data->at("pageCount").as_int64(), 1);
  const bjson::object& first = all.data->at("list").at(0).as_object();
  // Fixes both the names and the order of the keys. The offset of 250 seconds shows as 00:04:10.
  EXPECT_EQ(bjson::serialize(first), R"({"playerName":"Cy","accId":33,"openId":"c@dy","time":"2024-03-02T00:04:10+08:00"})");

  struct Case {
    std::string name;
    utility::Response answer;
    std::vector<std::string> want;
  };
  // In the text case "50%" matches "hello 50" and "x50%y". Ann's latest match is at 100, and
  // "nomatch" shares that second, so she has two entries. Her message at 200 does not match and
  // does not count as the latest. For the page cases, 4 entries at 3 a page leave only Bob for
  // page 2.
  for (const Case& c : std::vector<Case>{
           // The percent sign stays a wildcard; a row failing the filter shows when it ties.
           {"text", Players(1, 10, 0, "", "50%"), {"b@wx@150", "a@wx@100", "a@wx@100"}},
           {"account", Players(1, 10, 22), {"b@wx@150"}},
           {"name", Players(1, 10, 0, "Cy"), {"c@dy@250", "c@dy@250"}},
           {"open id", Players(1, 10, 0, "", "", "a@wx"), {"a@wx@200"}},
           {"second page", Players(2, 3), {"b@wx@150"}},
           {"beyond the last page", Players(5, 3), {}},
       }) {
    ASSERT_EQ(c.answer.code, 0) << c.name << ": " << c.answer.error;
    EXPECT_EQ(Entries(c.answer), c.want) << c.name;
  }
  // A page past the end still reports the true count: 4 entries at 3 a page make 2 pages.
  EXPECT_EQ(Players(5, 3).data->at("pageCount").as_int64(), 2);

  // When no player matches at all the list is null, whereas the page beyond the last one above
  // gave an empty array. The negative page becomes 1.
  auto none = Players(-1, 0, 99);
  ASSERT_EQ(none.code, 0);
  EXPECT_TRUE(none.data->at("list").is_null());
  EXPECT_EQ(none.data->at("pageCount").as_int64(), 0);
  EXPECT_EQ(none.data->at("page").as_int64(), 1);
  EXPECT_EQ(none.data->at("pageSize").as_int64(), 10);
}

TEST_F(ChatLogTest, WithoutARangeOnlyTodayCounts) {
  // Set before the clock is read and the request checked, because where today begins depends on
  // the zone.
  testsupport::ScopedZone zone("Asia/Shanghai");
  std::int64_t now = forms::NowUnix();
  Add(1, 1, "today@wx", "T", "hi", now);
  Add(1, 2, "yesterday@wx", "Y", "hi", now - 86400);
  forms::ChatLogPlayerListReq req;
  // Has to run before the range is read: the request was given no time, and both ends of it are
  // dereferenced below. A false result means the request was accepted.
  ASSERT_FALSE(req.Check());
  auto r = ChatLog.ChatLogPlayerList(req.Page, req.PerPage, (*req.Time)[0], (*req.Time)[1], 0, "", "", "");
  ASSERT_EQ(r.code, 0) << r.error;
  ASSERT_EQ(r.data->at("list").as_array().size(), 1u);
  EXPECT_EQ(r.data->at("list").at(0).at("openId").as_string(), "today@wx");
}

TEST_F(ChatLogTest, ConversationInTimeOrderWithEveryType) {
  AddDay();
  // Bob's message at 150 and the reply at 300 both show, although the player list leaves the reply
  // out.
  auto r = ChatLog.ChatLogInfo(1, 2, "b@wx", kDay, kDay + 86399);
  ASSERT_EQ(r.code, 0) << r.error;
  EXPECT_EQ(r.data->at("pageCount").as_int64(), 1);
  const bjson::array& rows = r.data->at("list").as_array();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("text").as_string(), "x50%y");
  EXPECT_EQ(rows[1].at("text").as_string(), "reply");
  EXPECT_EQ(rows[1].at("type").as_int64(), 2);
  std::vector<std::string> keys;
  for (const auto& kv : rows[0].as_object()) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "type", "acc_id", "open_id", "player_name", "text", "time", "created_at"}));
  EXPECT_EQ(rows[0].at("time").as_string(), "2024-03-02T00:02:30+08:00");

  // Ann has three lines, so at 2 a page the second page holds just the latest of them.
  auto paged = ChatLog.ChatLogInfo(2, 2, "a@wx", kDay, kDay + 86399);
  ASSERT_EQ(paged.code, 0);
  EXPECT_EQ(paged.data->at("pageCount").as_int64(), 2);
  ASSERT_EQ(paged.data->at("list").as_array().size(), 1u);
  EXPECT_EQ(paged.data->at("list").at(0).at("text").as_string(), "later");

  // The open id is used as given: no platform suffix is added.
  auto bare = ChatLog.ChatLogInfo(1, 10, "b", kDay, kDay + 86399);
  ASSERT_EQ(bare.code, 0);
  EXPECT_TRUE(bare.data->at("list").is_null());
  EXPECT_EQ(bare.data->at("pageCount").as_int64(), 0);
}

// Most players' latest message, and most lines of one conversation, share a second: walked page
// by page at each size, each entry comes exactly once, in the list's time order.
TEST_F(ChatLogTest, PagesShowEveryEntryOnceAmongTiedTimes) {
  std::string values;
  std::vector<std::int64_t> players, lines;
  // Appends one row to a single VALUES list, so that all 700 rows go in with one INSERT. The first
  // row opens the list, and each later one puts a comma before its bracket.
  auto row = [&](int type, std::int64_t acc, const std::string& open, std::int64_t unix) {
    const std::string at = orm::Time::FromUnix(unix).SqlText();
    values += (values.empty() ? "(" : ", (") + std::to_string(type) + ", " + std::to_string(acc) + ", '" + open +
              "', 'P', 't', '" + at + "', '" + at + "')";
  };
  // 300 of the 400 players tie at kDay + 5000. Every fourth has a time of its own, so page borders
  // fall both among tied and among distinct times.
  for (int acc = 1; acc <= 400; ++acc) {
    row(1, acc, "p" + std::to_string(acc) + "@wx", acc % 4 == 0 ? kDay + acc : kDay + 5000);
    players.push_back(acc);
  }
  // Service's replies (type 2): a conversation, not a player of the list.
  for (int i = 0; i < 300; ++i) row(2, 1000, "talk@wx", i % 5 == 0 ? kDay + i : kDay + 100);
  Sql("INSERT INTO customer_service_chat_log (type, acc_id, open_id, player_name, text, time, created_at) VALUES " + values);
  // The 400 player rows were inserted first into an empty table, so the conversation has the ids
  // 401 to 700. Changing the order or number of rows above breaks this.
  for (std::int64_t id = 401; id <= 700; ++id) lines.push_back(id);

  for (std::int64_t size : {7, 50}) {
    // Sorts after every timestamp of this century as text, so the first entry passes. The times
    // share one format and zone offset, which makes comparing them as text the same as comparing
    // them in time. The variable lives outside the walk, so the order is also checked from one
    // page to the next.
    std::string latest = "9999";
    bool newest_first = true;
    auto seen = testsupport::WalkPages(size, [&](std::int64_t n) {
      std::vector<std::int64_t> accs;
      auto r = Players(n, size);
      // No list means no more entries: the walk receives an empty page.
      if (!r.data || !r.data->at("list").is_array()) return accs;
      for (const auto& e : r.data->at("list").as_array()) {
        const std::string at(e.at("time").as_string());
        newest_first = newest_first && at <= latest;
        latest = at;
        accs.push_back(e.at("accId").as_int64());
      }
      return accs;
    });
    EXPECT_EQ(testsupport::PageWalkFaults(seen, players), "") << size << " a page";
    EXPECT_TRUE(newest_first) << size;

    // The empty text sorts before every timestamp, so the first line passes.
    std::string earliest;
    bool oldest_first = true;
    seen = testsupport::WalkPages(size, [&](std::int64_t n) {
      std::vector<std::int64_t> ids;
      auto r = ChatLog.ChatLogInfo(n, size, "talk@wx", kDay, kDay + 86399);
      if (!r.data || !r.data->at("list").is_array()) return ids;
      for (const auto& e : r.data->at("list").as_array()) {
        const std::string at(e.at("time").as_string());
        oldest_first = oldest_first && at >= earliest;
        earliest = at;
        ids.push_back(e.at("id").as_int64());
      }
      return ids;
    });
    EXPECT_EQ(testsupport::PageWalkFaults(seen, lines), "") << size << " a page";
    EXPECT_TRUE(oldest_first) << size;
  }
}

TEST_F(ChatLogTest, FailedReadsAreAnsweredWithTheirStep) {
  // With the table gone both views fail at their first read, the count, and each names it in its
  // own message.
  Sql("DROP TABLE customer_service_chat_log");
  auto list = ChatLog.ChatLogPlayerList(1, 10, kDay, kDay + 1, 0, "", "", "");
  EXPECT_EQ(list.code, utility::kCodeBadInput);
  EXPECT_EQ(list.msg, "查询出错 count");
  EXPECT_FALSE(list.error.empty());
  auto info = ChatLog.ChatLogInfo(1, 10, "a", kDay, kDay + 1);
  EXPECT_EQ(info.msg, "查询出错 ChatLogInfo count");
}

}  // namespace
}  // namespace plindor::service
