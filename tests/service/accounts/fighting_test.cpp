// Battle logs: the event page over every monthly table (every page of tied events once), the
// payload of one event (only keys that an event names, byte for byte, reach the bucket), and the
// one-day workbook whose payload fetches run at most 100 at a time.
#include "plindor/platform/json/write.hpp"
#include "plindor/schema/model/chapter_logs_user_detail.hpp"
#include "plindor/service/accounts/fighting.hpp"
#include "tests/service/accounts/log_views.hpp"
#include "tests/support/cos_double.hpp"
#include "tests/support/xlsx_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace plindor::service {
namespace {

using std::to_string;

// 2024-03-31 23:00:00 and 2024-04-01 01:00:00 at +8.
constexpr std::int64_t kMar31 = 1711897200, kApr1 = 1711904400;

// Fixture for the battle log tests. It sets up two monthly tables, lets a test fill them with
// Event, and offers WithStore when payloads have to come from a bucket. Tests that need no bucket
// use the inherited Fighting service.
class FightingTest : public LogViews {
 protected:
  void SetUp() override {
    LogViews::SetUp();
    CreateAs<model::ChapterLogsUserDetail>("chapter_logs_user_details_202403");
    CreateAs<model::ChapterLogsUserDetail>("chapter_logs_user_details_202404");
  }
  // Inserts one event into the table of the given month, such as "202404". The text of extra goes
  // into the SQL unescaped, so it must not contain an apostrophe. event_at_ns is always 0, so
  // events with the same event_at stay tied.
  void Event(const std::string& month, std::int64_t id, std::int64_t user, int chapter, int difficulty, std::int64_t at,
             const std::string& extra = "{}") {
    Sql(1, "INSERT INTO chapter_logs_user_details_" + month + " (id, user_id, server_id, event_id, chapter_id, room_id, "
           "user_created_at, event_at, extra, token, difficulty, event_at_ns) VALUES (" + to_string(id) + ", " +
           to_string(user) + ", 1, 12, " + to_string(chapter) + ", 3, 0, " + to_string(at) + ", '" + extra + "', 't', " +
           to_string(difficulty) + ", 0)");
  }
  // Builds a service on the given store, with its clock fixed at kApr1 so that the time in an
  // export's file name is predictable. The credentials match the ones the tests give CosDouble.
  // The lambda holds the client by value, which keeps it alive as long as the service, but the
  // store itself must outlive the service.
  sFighting WithStore(testsupport::CosDouble& store) {
    std::shared_ptr<cos::Client> bucket = *cos::Client::Create(store.url(), {"id", "key"});
    return sFighting({.now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(kApr1)); },
                      .bucket = [bucket] { return bucket; }});
  }
  static std::vector<std::int64_t> Ids(const utility::Response& r) {
    std::vector<std::int64_t> ids;
    // A page without matches carries null instead of an array, and that gives an empty vector
    // here.
    if (r.data->at("list").is_array())
      for (const auto& row : r.data->at("list").as_array()) ids.push_back(row.at("id").to_number<std::int64_t>());
    return ids;
  }
};

// A row holding the largest value of each unsigned column is listed, and answered whole.
TEST_F(FightingTest, TheListAnswersUnsignedColumnsWhole) {
  Event("202404", 3, 7, 6, 0, kApr1);
  // Written as plain SQL because Event takes signed arguments: 18446744073709551615 is 2^64 - 1
  // and does not fit its std::int64_t id.
  Sql(1, "INSERT INTO chapter_logs_user_details_202404 (id, user_id, server_id, event_id, chapter_id, room_id, "
         "user_created_at, event_at, extra, token, difficulty, event_at_ns) VALUES (18446744073709551615, "
         "18446744073709551615, 1, 4294967295, 4294967295, 3, 4294967295, 4294967295, '{}', 't', 0, "
         "18446744073709551615)");
  // Both rows have difficulty 0, so the default filter and -1 must each return the two of them.
  for (FightingFilter filter : {FightingFilter{}, FightingFilter{.difficulty = -1}}) {
    auto r = Fighting.List({}, 1, 10, filter);
    ASSERT_EQ(r.code, 0) << r.msg << r.error;
    ASSERT_EQ(r.data->at("list").as_array().size(), 2u);
    // The row of maxima has the latest event_at, so it comes first and the ordinary event 3
    // second.
    const boost::json::object& top = r.data->at("list").at(0).as_object();
    std::vector<std::string_view> keys;
    for (const auto& member : top) keys.push_back(member.key());
    // Comparing vectors pins the order of the keys as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string_view>{"id", "server_id", "user_id", "event_id", "chapter_id", "room_id",
                                                   "user_created_at", "event_at", "extra", "token", "difficulty",
                                                   "event_at_ns"}));
    // The serialized text is compared because a value that had passed through a signed 64-bit
    // integer would no longer print as 2^64 - 1.
    for (const char* key : {"id", "user_id", "event_at_ns"})
      EXPECT_EQ(json::Serialize(top.at(key)), "18446744073709551615") << key;
    for (const char* key : {"event_id", "chapter_id", "user_created_at", "event_at"})
      EXPECT_EQ(json::Serialize(top.at(key)), "4294967295") << key;
  }
  EXPECT_EQ(Ids(Fighting.List({}, 1, 10, {.user_id = 7, .difficulty = -1})), std::vector<std::int64_t>{3});
}

TEST_F(FightingTest, TheListReadsMarchAndAprilTogetherNewestFirst) {
  Event("202403", 1, 7, 5, 0, kMar31);
  Event("202403", 2, 7, 5, 1, kMar31 + 10);
  Event("202404", 3, 7, 6, 0, kApr1);
  Event("202404", 4, 8, 5, 2, kApr1 + 10);
  // This row goes into the table without a month suffix. It is the newest and would match several
  // of the filters below, so id 9 would turn up in their results if that table were read.
  Sql(1, "INSERT INTO chapter_logs_user_details (id, user_id, server_id, event_id, chapter_id, room_id, user_created_at, "
         "event_at, difficulty) VALUES (9, 7, 1, 12, 5, 3, 0, " + to_string(kApr1 + 99) + ", 0)");

  struct Case {
    const char* name;
    FightingFilter filter;
    std::vector<std::int64_t> ids;
  };
  // Expected ids are in answer order, newest first. Both ends of a time range count: kMar31 + 5 to
  // kApr1 drops event 1 at kMar31 and event 4 at kApr1 + 10, but keeps event 3 exactly at kApr1.
  // Difficulty -1 lifts the filter, so event 4 with difficulty 2 is listed too.
  const Case cases[] = {
      {"no difficulty: the easy mode only", {}, {3, 1}},
      {"difficulty -1: both modes", {.difficulty = -1}, {4, 3, 2, 1}},
      {"difficulty 1", {.difficulty = 1}, {2}},
      {"a player", {.user_id = 8, .difficulty = -1}, {4}},
      {"an event id", {.id = 2, .difficulty = -1}, {2}},
      {"a chapter", {.chapter_id = 6, .difficulty = -1}, {3}},
      {"one second", {.difficulty = -1, .event_at = {kApr1, kApr1}}, {3}},
      {"a range", {.difficulty = -1, .event_at = {kMar31 + 5, kApr1}}, {3, 2}},
  };
  for (const Case& c : cases) {
    auto r = Fighting.List({}, 1, 10, c.filter);
    ASSERT_EQ(r.code, 0) << c.name << ": " << r.msg << r.error;
    EXPECT_EQ(Ids(r), c.ids) << c.name;
  }
  // Four events at three a page make two pages: 4, 3, 2 and then 1.
  auto second = Fighting.List({}, 2, 3, {.difficulty = -1});
  EXPECT_EQ(Ids(second), std::vector<std::int64_t>{1});
  EXPECT_EQ(second.data->at("pageCount"), 2);
  EXPECT_EQ(second.data->at("list").at(0).as_object().size(), 12u);
  auto none = Fighting.List({}, 1, 10, {.user_id = 99});
  EXPECT_TRUE(none.data->at("list").is_null());
  EXPECT_EQ(none.data->at("pageCount"), 0);

  // A member table the union cannot read is a failed query, not an empty page.
  Sql(1, "CREATE TABLE chapter_logs_user_details_209912 (id BIGINT PRIMARY KEY)");
  // The new table matches the monthly name pattern but has just an id column, so the count query
  // that List runs fails.
  auto broken = Fighting.List({}, 1, 10, {});
  EXPECT_EQ(broken.code, 40001);
  EXPECT_EQ(broken.msg, "查询出错 count");
  // The range ends in April 2024, yet the 209912 table still breaks the export, so a time filter
  // does not keep a month's table out of the query.
  auto failed_export = Fighting.Export({}, {.difficulty = -1, .event_at = {kMar31, kApr1}});
  ASSERT_TRUE(std::holds_alternative<utility::Response>(failed_export));
  EXPECT_EQ(std::get<utility::Response>(failed_export).msg, "查询出错 lists");
}

// Events of one second in two months whose ids overlap: walking every page shows each once, in
// one order: the later month first, then by id, newest first.
TEST_F(FightingTest, EveryPageOfEventsOfOneSecondShowsEachEventOnce) {
  std::vector<std::int64_t> april, march;
  // Even n goes to April and odd n to March, and each pair shares an id: n = 6 and n = 7 both get
  // id 4. The user ids 100 + n are unique, so they identify the events in place of the ids.
  for (int n = 0; n < 20; ++n) {
    Event(n % 2 ? "202403" : "202404", 1 + n / 2, 100 + n, 5, 0, kApr1);
    (n % 2 ? march : april).push_back(100 + n);
  }
  // Ids rise with n in both tables, so reading each vector backwards gives the newest id first:
  // 118, 116 down to 100 for April, then 119 down to 101 for March.
  std::vector<std::int64_t> all(april.rbegin(), april.rend());
  all.insert(all.end(), march.rbegin(), march.rend());
  // Size 4 divides the 20 events into five full pages, while size 7 gives pages of 7, 7 and 6.
  // With both sizes one page straddles the change from April to March after the tenth event.
  for (std::int64_t size : {4, 7}) {
    std::vector<std::int64_t> seen;
    for (std::int64_t page = 1; page <= (20 + size - 1) / size; ++page) {
      auto r = Fighting.List({}, page, size, {});
      ASSERT_EQ(r.code, 0) << r.msg << r.error;
      for (const auto& row : r.data->at("list").as_array()) seen.push_back(row.at("user_id").to_number<std::int64_t>());
    }
    EXPECT_EQ(seen, all) << size << " a page";
  }
  // A page size above the limit is refused before any table is read.
  Sql(1, "CREATE TABLE chapter_logs_user_details_209912 (id BIGINT PRIMARY KEY)");
  // The unreadable table acts as a tripwire. Had it been queried, the code would still be 40001
  // but the message would be the one for a failed count, so the message is what proves the order.
  auto huge = Fighting.List({}, 1, 2'000'000, {});
  EXPECT_EQ(huge.code, 40001);
  EXPECT_EQ(huge.msg, "pageSize超出范围：一次最多10000条");
}

TEST_F(FightingTest, APayloadIsServedInlineOrFromTheBucketOnlyWhenAnEventNamesItsKey) {
  testsupport::CosDouble store("id", "key");
  store.Put("fight/1.json", R"({"hp":1})");
  // This object exists in the store but no event names it, so a refusal below cannot be explained
  // by a missing object.
  store.Put("secrets/app.key", "secret");
  store.PutCutShort("fight/3.json", std::string(5000, 'x'), 10);
  Event("202404", 1, 7, 5, 0, kApr1, "fight/1.json");
  Event("202404", 2, 7, 5, 0, kApr1, "fight/2.json");
  Event("202404", 3, 7, 5, 0, kApr1, "fight/3.json");
  const sFighting fighting = WithStore(store);

  auto inline_text = fighting.GetExtra({}, R"({"inline":true})");
  EXPECT_EQ(inline_text.code, 0);
  // The expected value is a JSON string holding the payload text, not the parsed object.
  EXPECT_EQ(*inline_text.data, boost::json::value(R"({"inline":true})"));
  EXPECT_TRUE(store.Requests().empty());

  auto stored = fighting.GetExtra({}, "fight/1.json");
  EXPECT_EQ(stored.code, 0) << stored.msg << stored.error;
  EXPECT_EQ(*stored.data, boost::json::value(R"({"hp":1})"));

  auto foreign = fighting.GetExtra({}, "secrets/app.key");
  EXPECT_EQ(foreign.code, 40001);
  EXPECT_EQ(foreign.msg, "从cos中获取extra发生错误");
  // A refused key and a missing object give the same message, so the request count is what tells
  // them apart.
  EXPECT_EQ(store.Requests().size(), 1u);  // the foreign key never reached the store
  // The key is compared byte for byte, not under the column's case- and blank-blind collation.
  for (const char* near : {"FIGHT/1.JSON", "Fight/1.json", "fight/1.json "})
    EXPECT_EQ(fighting.GetExtra({}, near).msg, "从cos中获取extra发生错误") << near;
  EXPECT_EQ(store.Requests().size(), 1u);

  EXPECT_EQ(fighting.GetExtra({}, "fight/2.json").msg, "从cos中获取extra发生错误");  // named, not stored
  EXPECT_EQ(fighting.GetExtra({}, "fight/3.json").msg, "读取cos数据出错");
  // Event 1 names this key, so the null bucket alone accounts for the error.
  sFighting unconfigured({.now = {}, .bucket = [] { return config::CosPtr(); }});
  EXPECT_EQ(unconfigured.GetExtra({}, "fight/1.json").msg, "从cos中获取extra发生错误");
}

TEST_F(FightingTest, TheExportSplitsItsFetchesIntoAtMostAHundredTasks) {
  // Ranges are half-open pairs of begin and end. For 250 items the step is 250 / 100 = 2, so 99
  // ranges cover 0 to 198 and the last takes the remaining 52. Fewer than 100 items get one range
  // each, as with 7.
  auto ranges = FetchRanges(250);
  ASSERT_EQ(ranges.size(), 100u);
  EXPECT_EQ(ranges.front(), std::make_pair(std::size_t{0}, std::size_t{2}));
  EXPECT_EQ(ranges[98], std::make_pair(std::size_t{196}, std::size_t{198}));
  EXPECT_EQ(ranges.back(), std::make_pair(std::size_t{198}, std::size_t{250}));
  EXPECT_TRUE(FetchRanges(0).empty());
  EXPECT_EQ(FetchRanges(7).size(), 7u);
  EXPECT_EQ(FetchRanges(7).back(), std::make_pair(std::size_t{6}, std::size_t{7}));
}

TEST_F(FightingTest, TheExportFetchesEveryPayloadWithBoundedConcurrency) {
  testsupport::CosDouble store("id", "key");
  // The delay keeps requests open long enough to overlap; without it the check for a peak above 1
  // could fail by chance.
  store.SetDelay(std::chrono::milliseconds(20));
  std::string rows;
  for (int i = 1; i <= 250; ++i) {
    // Every tenth payload is inline; event 249 names an object the store lacks.
    std::string extra = i % 10 == 0 ? R"({"n":)" + to_string(i) + "}" : "fight/" + to_string(i) + ".json";
    if (i % 10 != 0 && i != 249) store.Put(extra, "payload " + to_string(i));
    // Event i happens at kApr1 + i, so 250 is the newest. Odd ids get difficulty 1 and even ids 0,
    // which the sheet shows as 困难 and 简单.
    rows += (i > 1 ? ",(" : "(") + to_string(i) + ", 7, 1, 12, 5, 3, 0, " + to_string(kApr1 + i) + ", '" + extra +
            "', 't', " + to_string(i % 2) + ", 0)";
  }
  Sql(1, "INSERT INTO chapter_logs_user_details_202404 (id, user_id, server_id, event_id, chapter_id, room_id, "
         "user_created_at, event_at, extra, token, difficulty, event_at_ns) VALUES " + rows);
  const sFighting fighting = WithStore(store);

  auto answer = fighting.Export({}, {.user_id = 7, .difficulty = -1, .event_at = {kApr1, kApr1 + 86400}});
  // The streamed std::get runs only when the assertion fails, which is when the variant does hold
  // a Response.
  ASSERT_TRUE(std::holds_alternative<ExcelDownload>(answer)) << std::get<utility::Response>(answer).msg;
  const auto& download = std::get<ExcelDownload>(answer);
  EXPECT_EQ(download.file_name, "玩家(7)战斗数据导出_20240401010000.xlsx");
  // Of the 250 events 25 are inline, which leaves 225 requests, including the one for the missing
  // object of event 249.
  EXPECT_EQ(store.Requests().size(), 225u);  // every key, none of the inline payloads
  EXPECT_LE(store.PeakInFlight(), 100);
  EXPECT_GT(store.PeakInFlight(), 1);

  std::string error;
  auto book = testsupport::ReadXlsxFile(download.file.path(), &error);
  ASSERT_TRUE(book) << error;
  const char* titles[] = {"ID", "玩家ID", "埋点ID", "关卡ID", "房间ID", "困难度", "其他参数", "埋点触发时间"};
  for (int c = 0; c < 8; ++c) EXPECT_EQ(book->Text("Sheet1", std::string(1, char('A' + c)) + "1"), titles[c]);
  EXPECT_NEAR(book->widths.at("Sheet1").at("G"), 150, 1);
  // Below the titles, row r holds event 252 - r: row 2 is event 250 and row 251 is event 1.
  EXPECT_EQ(book->Text("Sheet1", "A2"), "250");  // newest first
  EXPECT_EQ(book->Text("Sheet1", "G2"), R"({"n":250})");
  EXPECT_EQ(book->Text("Sheet1", "F2"), "简单");
  EXPECT_EQ(book->Text("Sheet1", "G3"), "fight/249.json");  // the missing object keeps its key
  EXPECT_EQ(book->Text("Sheet1", "F3"), "困难");
  EXPECT_EQ(book->Text("Sheet1", "G4"), "payload 248");
  EXPECT_EQ(book->Text("Sheet1", "H251"), "2024-04-01 01:00:01");
  EXPECT_EQ(book->Text("Sheet1", "A252"), "");

  // No event belongs to player 8. The export still succeeds, with a workbook of titles alone.
  auto empty = fighting.Export({}, {.user_id = 8, .difficulty = -1, .event_at = {kApr1, kApr1 + 86400}});
  ASSERT_TRUE(std::holds_alternative<ExcelDownload>(empty));
  auto titles_only = testsupport::ReadXlsxFile(std::get<ExcelDownload>(empty).file.path());
  ASSERT_TRUE(titles_only);
  EXPECT_EQ(titles_only->Text("Sheet1", "A1"), "ID");
  EXPECT_EQ(titles_only->Text("Sheet1", "A2"), "");
}

TEST_F(FightingTest, TheExportMergesMonthTablesNewestFirstBatchAfterBatch) {
  testsupport::CosDouble store("id", "key");
  Event("202403", 1, 7, 5, 0, kMar31);
  Event("202403", 2, 7, 5, 0, kMar31 + 10);
  Event("202404", 3, 7, 5, 0, kApr1);
  Event("202404", 4, 7, 5, 0, kApr1 + 10);
  const sFighting fighting = WithStore(store);
  // Reads n cells of column A from row 2 down. Callers ask for one more than the rows they expect,
  // so the trailing empty string proves that the sheet ends there.
  auto ids_of = [&](std::size_t n) {
    auto answer = fighting.Export({}, {.difficulty = -1, .event_at = {kMar31, kMar31 + 86400}});
    EXPECT_TRUE(std::holds_alternative<ExcelDownload>(answer));
    std::vector<std::string> ids;
    // The lambda returns a value, so it cannot use ASSERT macros and has to leave by hand before
    // std::get would throw.
    if (!std::holds_alternative<ExcelDownload>(answer)) return ids;
    auto book = testsupport::ReadXlsxFile(std::get<ExcelDownload>(answer).file.path());
    EXPECT_TRUE(book);
    for (std::size_t r = 2; book && r < n + 2; ++r) ids.push_back(book->Text("Sheet1", "A" + to_string(r)));
    return ids;
  };
  EXPECT_EQ(ids_of(5), (std::vector<std::string>{"4", "3", "2", "1", ""}));
  // A March table holding an April event interleaves with the April table.
  Event("202403", 5, 7, 5, 0, kApr1 + 5);
  // Event 5 at kApr1 + 5 falls between event 4 at + 10 and event 3 at + 0, so rows are ordered by
  // time across tables instead of table by table.
  EXPECT_EQ(ids_of(6), (std::vector<std::string>{"4", "5", "3", "2", "1", ""}));

  // More rows than one fetch batch: the payloads on both sides of the batch's end are fetched.
  std::string rows;
  for (int i = 1; i <= 1002; ++i) {
    std::string extra = i == 1000 || i == 1001 ? "fight/" + to_string(i) + ".json" : "{}";
    if (extra != "{}") store.Put(extra, "payload " + to_string(i));
    // Times fall as i rises, so i is also the position in the export and lands in sheet row i + 1:
    // i = 1000 is in row 1001. Player 9 keeps the five earlier events out of this export.
    rows += (i > 1 ? ",(" : "(") + to_string(100 + i) + ", 9, 1, 12, 5, 3, 0, " + to_string(kApr1 + 1003 - i) + ", '" +
            extra + "', 't', 0, 0)";
  }
  Sql(1, "INSERT INTO chapter_logs_user_details_202404 (id, user_id, server_id, event_id, chapter_id, room_id, "
         "user_created_at, event_at, extra, token, difficulty, event_at_ns) VALUES " + rows);
  auto answer = fighting.Export({}, {.user_id = 9, .difficulty = -1, .event_at = {kApr1, kApr1 + 86400}});
  ASSERT_TRUE(std::holds_alternative<ExcelDownload>(answer));
  auto book = testsupport::ReadXlsxFile(std::get<ExcelDownload>(answer).file.path());
  ASSERT_TRUE(book);
  EXPECT_EQ(book->Text("Sheet1", "A2"), "101");
  EXPECT_EQ(book->Text("Sheet1", "G1001"), "payload 1000");
  EXPECT_EQ(book->Text("Sheet1", "G1002"), "payload 1001");
  EXPECT_EQ(book->Text("Sheet1", "A1003"), "1102");
  EXPECT_EQ(book->Text("Sheet1", "A1004"), "");
  // All other payloads in this test are the inline "{}", so the two keys around the batch's end
  // account for both requests.
  EXPECT_EQ(store.Requests().size(), 2u);
}

}  // namespace
}  // namespace plindor::service
