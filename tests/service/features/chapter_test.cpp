// The reconnect report on a real database: a chapter table the game has not made yet reads as no
// rows and no read makes it; then the window, difficulty and new-player counts, and the page.
#include "plindor/service/features/chapter.hpp"

#include "plindor/config/db.hpp"
#include "plindor/gmdata/gmdata.hpp"
#include "plindor/platform/json/write.hpp"
#include "plindor/platform/orm/scan.hpp"
#include "plindor/schema/model/chapter_log_table.hpp"
#include "tests/support/game_databases.hpp"
#include "tests/support/zone.hpp"

#include <boost/describe/class.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>

namespace plindor::service {
namespace {

// Gives each test a design table with chapter 7 in two difficulties, which makes two report rows.
// gmdata::Chapters is global, so a test may replace it freely, but TearDown has to clear it for
// the tests that follow.
class ChapterDb : public testsupport::GameAndBackendDatabases {
 protected:
  void SetUp() override {
    GameAndBackendDatabases::SetUp();
    gmdata::Chapters = std::vector<gmdata::Chapter>{{.ID = 7, .Difficulty = 0, .Name = "第七章"},
                                                    {.ID = 7, .Difficulty = 1, .Name = "第七章"}};
  }
  void TearDown() override {
    gmdata::Chapters.reset();
    GameAndBackendDatabases::TearDown();
  }
  // The text is a format string, so literal braces in it must be doubled; ready-made SQL is passed
  // as the argument of "{}" instead. A failed statement ends this helper, not the calling test.
  template <class... A>
  void Run(fmt::format_string<A...> f, A&&... a) {
    auto r = orm::DB(config::DB()).Exec(fmt::format(f, std::forward<A>(a)...));
    ASSERT_TRUE(r) << r.error().message;
  }
  // The requests name days, not seconds, and 2024-03-05 starts at kBegin only in this zone. As a
  // member it is built before SetUp runs and destroyed after TearDown.
  testsupport::ScopedZone zone_{"Asia/Shanghai"};
};

// 2024-03-05 in +08:00.
constexpr std::int64_t kBegin = 1709568000;
// The last second of the day, 24 * 3600 - 1 after the first, because the window includes both of
// its ends.
constexpr std::int64_t kEnd = kBegin + 86399;

TEST_F(ChapterDb, ReconnectsReadAMissingTableAsEmptyThenCountTheWindow) {
  forms::ChapterReconnectReq req;
  req.Day = req.EndDay = "2024-03-05";
  req.Page = 1;
  req.PerPage = 10;
  // The chapter's table is missing: the chapter counts nothing, and the read makes no table.
  auto zeros = Chapter.Reconnect(req);
  ASSERT_EQ(zeros.code, 0) << zeros.msg;
  // value_or(true) makes a failed lookup count as "table exists", so an error cannot pass for a
  // missing table.
  EXPECT_FALSE(orm::DB(config::DB()).HasTable("chapter_logs_7").value_or(true));
  // "key" follows the order in which the chapters' tasks finished.
  boost::json::object first = zeros.data->at("list").at(0).as_object();
  EXPECT_LE(first.at("key").as_int64(), 1);
  // Either row may have finished first, so the key is checked for its range and then pinned, which
  // lets the whole row be compared as text.
  first["key"] = 0;
  // The index is chapter id * 1000 + difficulty: 7 * 1000 + 0 = 7000, and 7001 for the harder row.
  EXPECT_EQ(json::Serialize(first),
            R"({"key":0,"index":7000,"chapter_id":7,"chapter":"第七章 普通","difficulty_index":0,"difficulty":"普通",)"
            R"("die_count":0,"die_user_count":0,"new_die_count":0,"new_die_user_count":0})");

  Run("{}", model::ChapterLogTableSql("chapter_logs_7"));  // as the game makes it
  // Inserts one row with event_id 2 for chapter 7. "at" decides whether it falls in the window,
  // "created" whether its player counts as new.
  auto event = [&](int user, int difficulty, const char* extra, std::int64_t at, std::int64_t created, int ns) {
    Run("INSERT INTO chapter_logs_7 (user_id, server_id, event_id, chapter_id, difficulty, room_id, user_created_at, "
        "event_at, event_at_ns, extra) VALUES ({}, 1, 2, 7, {}, 0, {}, {}, {}, '{}')",
        user, difficulty, created, at, ns, extra);
  };
  event(1, 0, "0", kBegin + 10, kBegin, 1);
  // Still counted among the deaths: kEnd belongs to the window and "10" contains a 0. The creation
  // time 1000 lies far before the window, so the new-player figures leave it out.
  event(1, 0, "10", kEnd, 1000, 2);     // an older player
  event(2, 0, "1", kBegin + 30, kBegin, 3);  // no "0" in extra
  event(3, 0, "0", kEnd + 1, kBegin, 4);     // the first second after the end day
  event(4, 1, "0", kBegin + 5, kBegin + 1, 5);
  auto counted = Chapter.Reconnect(req);
  ASSERT_EQ(counted.code, 0) << counted.msg;
  const auto& list = counted.data->at("list").as_array();
  ASSERT_EQ(list.size(), 2u);
  auto counts = [](const boost::json::value& row) {
    return fmt::format("{} {} {} {}", row.at("die_count").as_int64(), row.at("die_user_count").as_int64(),
                       row.at("new_die_count").as_int64(), row.at("new_die_user_count").as_int64());
  };
  // Of the four rows at difficulty 0, user 2 fails the extra test and user 3 falls outside the
  // window. User 1's two rows remain: 2 deaths by 1 user, one of them with a creation time in the
  // window.
  EXPECT_EQ(counts(list[0]), "2 1 1 1");
  EXPECT_EQ(counts(list[1]), "1 1 1 1");
  EXPECT_EQ(list[1].at("chapter").as_string(), "第七章 困难");

  struct Page {
    std::int64_t page, size, rows, page_count;
  };
  // Two rows in total. A page past the end is empty but still reports 2 pages; page 0 of size 5 is
  // empty and reports 1; a size of 0 or below reports 0 pages. None of these is an error.
  for (const Page& p : std::vector<Page>{{2, 1, 1, 2}, {3, 1, 0, 2}, {1, 0, 0, 0}, {0, 5, 0, 1}, {-1, -1, 0, 0}}) {
    req.Page = p.page;
    req.PerPage = p.size;
    auto r = Chapter.Reconnect(req);
    ASSERT_EQ(r.code, 0) << r.msg;
    EXPECT_EQ(r.data->at("list").as_array().size(), static_cast<std::size_t>(p.rows)) << p.page << "/" << p.size;
    EXPECT_EQ(r.data->at("pageCount").as_int64(), p.page_count) << p.page << "/" << p.size;
  }
  req.Page = 2;
  req.PerPage = 1;
  // The second page of size 1 holds 7001, so pages are cut from rows in index order and not in the
  // order the tasks finished.
  EXPECT_EQ(Chapter.Reconnect(req).data->at("list").at(0).at("index").as_int64(), 7001);
}

TEST_F(ChapterDb, ReconnectsRefuseAChapterWhoseIndexDoesNotFit) {
  // The smallest id whose index overflows 64 bits: max / 1000 is 9223372036854775, which times
  // 1000 still fits, and one more does not.
  constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max() / 1000 + 1;
  gmdata::Chapters = std::vector<gmdata::Chapter>{{.ID = 7, .Difficulty = 0, .Name = "第七章"},
                                                  {.ID = kHuge, .Difficulty = 0, .Name = "大"}};
  forms::ChapterReconnectReq req;
  req.Day = req.EndDay = "2024-03-05";
  req.Page = 1;
  req.PerPage = 10;
  auto refused = Chapter.Reconnect(req);
  // One bad chapter refuses the whole report, although chapter 7 beside it is in order.
  EXPECT_EQ(refused.code, 40001);
  EXPECT_NE(refused.msg.find(fmt::format("chapter {} difficulty 0: its index is out of range", kHuge)),
            std::string::npos)
      << refused.msg;
}

TEST_F(ChapterDb, ReconnectsOfSeveralChaptersReadEveryMissingTableAsEmptyAndStayWithTheirChapter) {
  // Four report rows over three tables: chapter 7 has both difficulties, chapter 8 only 1 and
  // chapter 9 only 0.
  gmdata::Chapters = std::vector<gmdata::Chapter>{{.ID = 7, .Difficulty = 0, .Name = "第七章"},
                                                  {.ID = 7, .Difficulty = 1, .Name = "第七章"},
                                                  {.ID = 8, .Difficulty = 1, .Name = "第八章"},
                                                  {.ID = 9, .Difficulty = 0, .Name = "第九章"}};
  forms::ChapterReconnectReq req;
  req.Day = req.EndDay = "2024-03-05";
  req.Page = 1;
  req.PerPage = 10;
  auto zeros = Chapter.Reconnect(req);  // no table yet: all three read as empty
  ASSERT_EQ(zeros.code, 0) << zeros.msg;
  for (const char* table : {"chapter_logs_7", "chapter_logs_8", "chapter_logs_9"})
    EXPECT_FALSE(orm::DB(config::DB()).HasTable(table).value_or(true)) << table;
  // The game makes the tables of the chapters played; chapter 9's stays missing.
  for (const char* table : {"chapter_logs_7", "chapter_logs_8"}) Run("{}", model::ChapterLogTableSql(table));

  int ns = 0;
  // Every row lies inside the window and has a 0 in extra, so only chapter, difficulty and
  // creation time decide where it counts. The running ns keeps user 3's two otherwise equal rows
  // apart.
  auto event = [&](int chapter, int user, int difficulty, std::int64_t created) {
    Run("INSERT INTO chapter_logs_{} (user_id, server_id, event_id, chapter_id, difficulty, room_id, user_created_at, "
        "event_at, event_at_ns, extra) VALUES ({}, 1, 2, {}, {}, 0, {}, {}, {}, '0')",
        chapter, user, chapter, difficulty, created, kBegin + 100, ++ns);
  };
  event(7, 1, 1, kBegin);
  event(7, 2, 1, 1000);
  event(8, 3, 1, kBegin);
  event(8, 3, 1, kBegin);
  event(8, 4, 0, kBegin);  // a difficulty the design does not list for chapter 8
  auto counted = Chapter.Reconnect(req);
  ASSERT_EQ(counted.code, 0) << counted.msg;
  std::vector<std::string> rows;
  for (const auto& row : counted.data->at("list").as_array())
    rows.push_back(fmt::format("{} {} {} {} {}", row.at("index").as_int64(), row.at("die_count").as_int64(),
                               row.at("die_user_count").as_int64(), row.at("new_die_count").as_int64(),
                               row.at("new_die_user_count").as_int64()));
  // 7001 has users 1 and 2, of whom only user 1 is new. 8001 has user 3 twice: 2 deaths, 1 user.
  // User 4's difficulty adds no row 8000 and does not leak into 8001. Chapter 9 reads as zeros
  // beside tables that exist, and the rows come in index order.
  EXPECT_EQ(rows, (std::vector<std::string>{"7000 0 0 0 0", "7001 2 2 1 1", "8001 2 1 2 1", "9000 0 0 0 0"}));
}

// One result row per difficulty of the comparison queries. The column aliases there match these
// member names, so a renamed member needs its alias and the describe line below changed too.
struct OldReconnectRow {
  std::int64_t difficulty = 0;
  std::int64_t nums = 0;
  std::int64_t users = 0;
};
BOOST_DESCRIBE_STRUCT(OldReconnectRow, (), (difficulty, nums, users))

// The one read of the table gives both forms as the statement of each form did: the new players'
// figures summed over the players' creation days (a player whose rows carry two creation days
// counts on each), with and without a channel and a server.
TEST_F(ChapterDb, ReconnectsOfBothFormsInOneReadMatchTheReadOfEachForm) {
  forms::ChapterReconnectReq req;
  req.Day = "2024-03-05";
  req.EndDay = "2024-03-06";
  req.Page = 1;
  req.PerPage = 10;
  Run("{}", model::ChapterLogTableSql("chapter_logs_7"));
  // The last second of the second day, inclusive like kEnd.
  const std::int64_t end = kBegin + 2 * 86400 - 1;
  std::uint32_t seed = 5;
  // A fixed seed gives the same sequence of numbers on each run, from 0 to 32767. Which argument
  // of one format call gets which number is up to the compiler, as the order of evaluation is
  // unspecified. That does no harm, since the expected figures are queried from the same rows.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  std::string rows;
  for (int i = 0; i < 600; ++i) {
    // Creation days run from the day before the window to the day after it. The cast comes before
    // the - 1, as the unsigned result would wrap around at 0.
    const std::int64_t created = kBegin + (static_cast<std::int64_t>(next() % 4) - 1) * 86400 + next() % 86400;
    // Day offsets 0 to 2 less 50 seconds put some events just before the window and many after its
    // end, so both borders matter.
    const std::int64_t at = kBegin + static_cast<std::int64_t>(next() % 3) * 86400 + next() % 86400 - 50;
    // With 600 rows for 30 players, a player gets rows with different creation days, the case
    // where counting per day differs from counting distinct players. Event id 3, difficulty 2 and
    // an extra of "1" are noise that the report has to leave out.
    rows += fmt::format("{}({}, {}, {}, 7, {}, 0, {}, {}, {}, '{}', 'c{}')", rows.empty() ? "" : ",", 1 + next() % 30,
                        1 + next() % 2, next() % 5 ? 2 : 3, next() % 3, created, at, i, next() % 3 ? "0" : "1",
                        next() % 2);
  }
  Run("INSERT INTO chapter_logs_7 (user_id, server_id, event_id, chapter_id, difficulty, room_id, user_created_at, "
      "event_at, event_at_ns, extra, channel_id) VALUES {}",
      rows);
  // An empty channel and server 0 mean no filter, so the four rounds cover both filters off, each
  // one alone, and both together.
  for (const char* channel : {"", "c1"})
    for (int server : {0, 2}) {
      req.ChannelId = channel;
      req.ServerId = server;
      std::string where = fmt::format("event_id = 2 AND extra LIKE '%0%' AND difficulty IN (0, 1) AND event_at "
                                      "BETWEEN {} AND {}", kBegin, end);
      if (*channel) where += fmt::format(" AND channel_id = '{}'", channel);
      if (server > 0) where += fmt::format(" AND server_id = {}", server);
      std::vector<OldReconnectRow> every, fresh;
      ASSERT_TRUE(orm::DB(config::DB())
                      .Raw("SELECT difficulty, COUNT(*) AS nums, COUNT(DISTINCT user_id) AS users FROM chapter_logs_7 "
                           "WHERE " + where + " GROUP BY difficulty")
                      .Scan(every));
      // SUM yields a DECIMAL in MySQL; the casts bring it back to integers for the 64-bit members.
      // The inner query counts distinct users per creation day, so a player with rows on two days
      // adds 2 to users.
      ASSERT_TRUE(orm::DB(config::DB())
                      .Raw(fmt::format("SELECT difficulty, CAST(SUM(nums) AS SIGNED) AS nums, CAST(SUM(users) AS "
                                       "SIGNED) AS users FROM (SELECT difficulty, COUNT(*) AS nums, COUNT(DISTINCT "
                                       "user_id) AS users FROM chapter_logs_7 WHERE {} AND user_created_at BETWEEN {} "
                                       "AND {} GROUP BY difficulty, DATE(FROM_UNIXTIME(user_created_at))) d GROUP BY "
                                       "difficulty",
                                       where, kBegin, end))
                      .Scan(fresh));
      std::vector<std::string> want;
      // Difficulties in the order of the report's rows. GROUP BY returns no row for a difficulty
      // without events, so its figures stay 0.
      for (std::int64_t d : {0, 1}) {
        std::int64_t figures[4] = {0, 0, 0, 0};
        for (const auto& r : every)
          if (r.difficulty == d) figures[0] = r.nums, figures[1] = r.users;
        for (const auto& r : fresh)
          if (r.difficulty == d) figures[2] = r.nums, figures[3] = r.users;
        want.push_back(fmt::format("{} {} {} {}", figures[0], figures[1], figures[2], figures[3]));
      }
      auto r = Chapter.Reconnect(req);
      ASSERT_EQ(r.code, 0) << r.msg;
      std::vector<std::string> got;
      for (const auto& row : r.data->at("list").as_array())
        got.push_back(fmt::format("{} {} {} {}", row.at("die_count").as_int64(), row.at("die_user_count").as_int64(),
                                  row.at("new_die_count").as_int64(), row.at("new_die_user_count").as_int64()));
      EXPECT_EQ(got, want) << "channel " << channel << " server " << server;
      // Each query gives at most two rows, so at least three of the four must be there. Otherwise
      // zeros could match zeros and prove nothing.
      EXPECT_GT(every.size() + fresh.size(), 2u);
    }
}

TEST_F(ChapterDb, PlayerChaptersKeepStoryIdsAndBonusedActivities) {
  const std::int64_t id = NewPlayerId();
  AddPlayer(1, id, id, 1);
  // The player has no player_material row yet. A missing row is an error, a stored JSON null gives
  // a null list, and an empty text fails to parse.
  EXPECT_EQ(Chapter.OrdinaryList(id).msg, "查询出错 Find");
  Sql(1, fmt::format("INSERT INTO player_material (playerid, passRoom) VALUES ({}, 'null')", id));
  EXPECT_TRUE(Chapter.OrdinaryList(id).data->at("list").is_null());
  Sql(1, fmt::format("UPDATE player_material SET passRoom = '' WHERE playerid = {}", id));
  EXPECT_EQ(Chapter.OrdinaryList(id).msg, "Unmarshal err");
  // The doubled braces are escapes for fmt. The entries are out of order on purpose of the check
  // below, with ids 100 and 0 among them and chapter 7 at difficulty 1 twice.
  Sql(1, fmt::format("UPDATE player_material SET passRoom = '[{{\"id\":99,\"difficulty\":1,\"count\":1}},"
                     "{{\"id\":100}},{{\"id\":0}},{{\"id\":7,\"difficulty\":1,\"count\":2}},"
                     "{{\"id\":7,\"difficulty\":0,\"pass\":true}},{{\"id\":7,\"difficulty\":1,\"count\":3}}]' "
                     "WHERE playerid = {}",
                     id));
  auto story = Chapter.OrdinaryList(id);
  ASSERT_EQ(story.code, 0) << story.msg;
  // Ids 100 and 0 are gone, while 99 stays under the name for an unknown chapter. Rows are ordered
  // by id, then difficulty; the two equal ones are both kept, with count 2 before 3 as stored.
  EXPECT_EQ(json::Serialize(story.data->at("list")),
            R"([{"id":7,"name":"第七章","roomCount":0,"count":0,"difficulty":0,"pass":true,"isActivity":false},)"
            R"({"id":7,"name":"第七章","roomCount":0,"count":2,"difficulty":1,"pass":false,"isActivity":false},)"
            R"({"id":7,"name":"第七章","roomCount":0,"count":3,"difficulty":1,"pass":false,"isActivity":false},)"
            R"({"id":99,"name":"未知","roomCount":0,"count":1,"difficulty":1,"pass":false,"isActivity":false}])");

  EXPECT_TRUE(Chapter.ActivityList(id).data->at("list").is_null());  // no chapter rows
  Run("INSERT INTO chapter (player_id, chapter_id, difficulty, clearance_count, fail_count) VALUES ({0}, 7, 1, 2, 3), "
      "({0}, 8, 0, 1, 1)",
      id);
  // The zone row was missing for the null answer above too, so it matters only once the player has
  // chapter rows.
  EXPECT_EQ(Chapter.ActivityList(id).msg, "查询出错 Find");  // no zone activity row
  // The bonus key joins chapter id and difficulty: "7_1" belongs to chapter 7 at difficulty 1.
  Sql(1, fmt::format("INSERT INTO zone_activity (playerid, bonusProperties) VALUES ({}, "
                     "'{{\"7_1\":{{\"difScale\":4,\"rewardMulti\":1.5,\"rewardEffectTime\":99}}}}')",
                     id));
  auto activity = Chapter.ActivityList(id);
  ASSERT_EQ(activity.code, 0) << activity.msg;
  // challenge_count is cleared plus failed, 2 + 3 = 5. Chapter 8 has neither a design row nor a
  // bonus entry and gets no line. The expedition, id 105, is listed with zeros although the player
  // has no chapter row for it.
  EXPECT_EQ(json::Serialize(activity.data->at("list")),
            R"([{"id":7,"difficulty":1,"difficultyName":"困难","name":"第七章","degree":4,"rewardMulti":1.5,)"
            R"("rewardEffectTime":99,"challenge_count":5,"clearance_count":2,"fail_count":3},)"
            R"({"id":105,"difficulty":0,"difficultyName":"普通","name":"远征","degree":0,"rewardMulti":0,)"
            R"("rewardEffectTime":0,"challenge_count":0,"clearance_count":0,"fail_count":0}])");

  // The expedition's floor: a player without a row is at 0; a read that fails is the error.
  Sql(1, "RENAME TABLE climbfloor TO climbfloor_away");
  auto floorless = Chapter.ActivityList(id);
  // Put back before the checks, so that the cases below find the table however these turn out.
  Sql(1, "RENAME TABLE climbfloor_away TO climbfloor");
  EXPECT_EQ(floorless.code, 40001);
  EXPECT_EQ(floorless.msg, "查询出错 Find");
  EXPECT_NE(floorless.error.find("climbfloor"), std::string::npos) << floorless.error;

  // The bonus figures keep their integers; one that its answer field cannot hold is no bonus table.
  struct Case {
    const char* bonus;   // the 7_1 entry
    const char* answer;  // its row's degree to rewardEffectTime, or the failure's message
  };
  // rewardEffectTime takes both ends of the signed 64-bit range and difScale the low end of the
  // 32-bit one. One above either maximum, a fraction, or an array in place of the object fails the
  // whole list.
  for (const Case& c : std::vector<Case>{
           {R"({"rewardEffectTime":9223372036854775807})",
            R"("degree":0,"rewardMulti":0,"rewardEffectTime":9223372036854775807)"},
           {R"({"difScale":-2147483648,"rewardEffectTime":-9223372036854775808})",
            R"("degree":-2147483648,"rewardMulti":0,"rewardEffectTime":-9223372036854775808)"},
           {R"({"rewardEffectTime":9223372036854775808})", "Unmarshal err"},
           {R"({"rewardEffectTime":1.5})", "Unmarshal err"},
           {R"({"difScale":2147483648})", "Unmarshal err"},
           {R"([1])", "Unmarshal err"},
       }) {
    Sql(1, fmt::format("UPDATE zone_activity SET bonusProperties = '{{\"7_1\":{}}}' WHERE playerid = {}", c.bonus, id));
    auto got = Chapter.ActivityList(id);
    // A failed call is compared by its message and its data left alone. A case that fails or
    // succeeds against expectation is still caught, as its answer then matches neither the message
    // nor the row.
    if (got.code != 0) {
      EXPECT_EQ(got.msg, c.answer) << c.bonus;
      continue;
    }
    const std::string row = json::Serialize(got.data->at("list").at(0));
    EXPECT_NE(row.find(c.answer), std::string::npos) << c.bonus << " gave " << row;
  }
}

TEST(ChapterLabels, DesignNameElseKindIdAndDifficulty) {
  // These rows set no difficulty, yet chapter 3 is found when asked with 2: the name goes by id,
  // and the difficulty word comes from the argument.
  gmdata::Chapters = std::vector<gmdata::Chapter>{{.ID = 3, .Name = "三"}, {.ID = 4, .Name = "未知章"}};
  EXPECT_EQ(ChapterLabel(3, 2), "三 噩梦");
  // The design names chapter 4 "未知章", but the label falls back to kind and id as if it had no
  // name.
  EXPECT_EQ(ChapterLabel(4, 1), "剧情章节4 困难");
  EXPECT_EQ(ChapterLabel(0, 0), "新手引导章节0 普通");
  EXPECT_EQ(ChapterLabel(-2, 0), "剧情章节-2 普通");
  EXPECT_EQ(ChapterLabel(120, 2), "活动章节120 噩梦");
  // This test runs without the fixture, so it has to clear the global table itself.
  gmdata::Chapters.reset();
}

}  // namespace
}  // namespace plindor::service
