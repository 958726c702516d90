/*
 * Tests the chat report service: the paged report list and its Excel export, the messages around a
 * reported one, the message list, and the download of chat log files from object storage. Most
 * tests put rows in by SQL and build the service on dependencies the fixture controls: clock,
 * player look-up, server names and bucket. A report's message time and server yield the storage
 * keys of its log files, and the download accepts only keys of that form. The last test runs the
 * default dependencies against real tables instead.
 */
#include "plindor/service/accounts/chat_report.hpp"

#include "plindor/platform/cos/client.hpp"
#include "tests/service/accounts/chat_databases.hpp"
#include "tests/support/cos_double.hpp"
#include "tests/support/page_walk.hpp"
#include "tests/support/xlsx_reader.hpp"
#include "tests/support/zone.hpp"

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>


namespace plindor::service {
namespace {

namespace bjson = boost::json;
using std::chrono::system_clock;

// Shanghai wall-clock time as a point in time.
system_clock::time_point At(int y, unsigned mo, unsigned d, unsigned h, unsigned mi = 0, unsigned s = 0) {
  return system_clock::time_point(orm::Time::FromWall(y, mo, d, h, mi, s).ToSys());
}
// The message time of a report is kept in milliseconds, and ChatLogKeys takes it in the same unit.
std::int64_t Millis(system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

TEST(ChatLogKeys, HoursAroundTheMessageThatHaveEnded) {
  testsupport::ScopedZone zone("Asia/Shanghai");
  // Half past the hour, so the file of 15 is not finished while that of 14 is.
  auto now = At(2024, 3, 2, 15, 30);
  struct Case {
    std::string name;
    system_clock::time_point sent;
    std::int32_t server;
    std::vector<std::string> keys;
  };
  // The candidates are the hour before the message, its own and the one after, less those that
  // have not ended. Sent at 15:05, only 14 is left of 14, 15 and 16; sent at 14:59, 13 and 14 are.
  // The folder follows the day of the message even if the file's hour belongs to the day before,
  // as for 00:20, or the day after, as for 23:10. Server 12 yields a key with nothing before the
  // first slash.
  for (const Case& c : std::vector<Case>{
           {"this hour", At(2024, 3, 2, 15, 5), 1, {"morva001/20240302/chat.2024030214.log"}},
           {"previous hour",
            At(2024, 3, 2, 14, 59),
            2,
            {"morva002/20240302/chat.2024030213.log", "morva002/20240302/chat.2024030214.log"}},
           {"older, folder of the message's day",
            At(2024, 3, 2, 0, 20),
            10,
            {"morva0010/20240302/chat.2024030123.log", "morva0010/20240302/chat.2024030200.log",
             "morva0010/20240302/chat.2024030201.log"}},
           {"a server without a folder",
            At(2024, 3, 1, 23, 10),
            12,
            {"/20240301/chat.2024030122.log", "/20240301/chat.2024030123.log", "/20240301/chat.2024030200.log"}},
       }) {
    EXPECT_EQ(ChatLogKeys(Millis(c.sent), c.server, now), c.keys) << c.name;
  }
}

TEST(ChatLogKeys, OnlyTheirFormIsADownloadKey) {
  // A key without a server folder is accepted as well, since ChatLogKeys itself makes such keys.
  for (std::string ok : {"morva001/20240302/chat.2024030123.log", "morva0011/20240302/chat.2024030123.log",
                         "/20240301/chat.2024030122.log"})
    EXPECT_TRUE(IsChatLogKey(ok)) << ok;
  // The whole text has to match: a day of 8 digits, an hour stamp of 10, the ending .log and
  // nothing after it. A further folder, a missing one or an unknown first folder is refused, and
  // morva012 is not a form that the folder names take.
  for (std::string bad : {"", "chat.2024030123.log", "morva001/chat.2024030123.log", "morva012/20240302/chat.2024030123.log",
                          "morva001/2024030/chat.2024030123.log", "morva001/20240302/chat.202403012.log",
                          "morva001/20240302/chat.2024030123.log/", "morva001/20240302/x/chat.2024030123.log",
                          "../20240302/chat.2024030123.log", "morva001/20240302/chat.2024030123.txt",
                          "secrets/20240302/chat.2024030123.log", "morva001/20240302/chat.20240301x3.log"})
    EXPECT_FALSE(IsChatLogKey(bad)) << bad;
}

// Supplies the service with a fixed clock and in-memory look-ups, so that file names, log keys and
// server names can be foretold exactly. Tests change the members, and the service sees the change
// through its dependencies.
class ChatReportTest : public ChatDatabases {
 protected:
  // The functions capture the fixture, not copies of its members, so a server or bucket changed
  // later is seen at the next call. For the same reason a service built on them must not outlive
  // the fixture.
  ChatReportDeps Deps() {
    return {.now = [this] { return now; },
            .player_server = [this](std::int64_t id) -> Result<std::int32_t> {
              // Counted before the search, so failed look-ups count too.
              ++lookups;
              if (auto it = servers.find(id); it != servers.end()) return it->second;
              return Fail("用户不存在");
            },
            .server_names = [] { return std::map<std::int32_t, std::string>{{1, "一服"}, {2, "二服"}}; },
            .chat_log_bucket = [this] { return bucket; }};
  }

  // Names and the message id are derived from the numbers, so report 12 has message m12 and a test
  // can tell which report a cell came from. Both times are stored as given, in whatever unit the
  // test uses.
  void Report(std::int64_t id, std::int64_t player, std::int32_t server, std::int64_t clan, std::int32_t clan_server,
              std::int32_t channel, std::int64_t clan_time, std::int64_t create_time) {
    Sql("INSERT INTO chat_report_log (id, player_id, player_name, server_id, clan_chat_id, clan_player_id, "
        "clan_player_name, clan_server_id, clan_content, clan_chat_channel, league_code, clan_time, create_time) VALUES (" +
        std::to_string(id) + ", " + std::to_string(player) + ", 'p" + std::to_string(player) + "', " +
        std::to_string(server) + ", 'm" + std::to_string(id) + "', " + std::to_string(clan) + ", 'c" +
        std::to_string(clan) + "', " + std::to_string(clan_server) + ", '骂人的话 " + std::to_string(id) + "', " +
        std::to_string(channel) + ", 'L1', " + std::to_string(clan_time) + ", " + std::to_string(create_time) + ")");
  }
  // The chat id is stored as text and repeated in the content, which ties each content to its
  // message.
  void Message(std::int64_t id, std::int32_t channel, std::int32_t server, const std::string& chat_id,
               std::int64_t player = 5, std::int64_t create_time = 1000) {
    Sql("INSERT INTO chat_msg_log (id, player_id, nick_name, head_id, frame_id, head_img, create_time, chat_channel, "
        "chat_id, content, sever_id, show_type, int_param, str_param) VALUES (" +
        std::to_string(id) + ", " + std::to_string(player) + ", 'n', 1, 2, 'img', " + std::to_string(create_time) + ", " +
        std::to_string(channel) + ", '" + chat_id + "', 'text " + chat_id + "', " + std::to_string(server) +
        ", 0, '', '')");
  }

  // A null list gives no ids, the same as an empty one. Tests for which that difference matters
  // look at the value itself.
  static std::vector<std::int64_t> Ids(const bjson::value& list, const char* key = "id") {
    std::vector<std::int64_t> out;
    if (list.is_null()) return out;
    for (const auto& e : list.as_array()) out.push_back(e.at(key).as_int64());
    return out;
  }
  // For requests that are not exports: get throws if the answer is a file instead of a response.
  utility::Response Page(const forms::ChatReportListReq& req) {
    auto answer = chatReportService(Deps()).List(req);
    EXPECT_TRUE(std::holds_alternative<utility::Response>(answer));
    return std::get<utility::Response>(answer);
  }

  // Must stay above now: members are initialised in the order of their declaration, so the zone is
  // in force when that time is worked out.
  testsupport::ScopedZone zone{"Asia/Shanghai"};
  system_clock::time_point now = At(2024, 3, 2, 15, 30);
  std::map<std::int64_t, std::int32_t> servers;
  // How often the player look-up ran; tests use it to show that only servers stored as 0 cause
  // one.
  int lookups = 0;
  // Null until a test sets it, which is how a service without configured storage looks.
  config::CosPtr bucket;
};

TEST_F(ChatReportTest, ReportPagesWithServerNamesAndLogKeys) {
  for (int id = 1; id <= 12; ++id) Report(id, 100 + id, 1, 200 + id, 2, 3, Millis(At(2024, 3, 1, 10)) + id, 5000 + id);
  forms::ChatReportListReq req;
  // A page of 0 and a negative size are taken as page 1 of 10.
  req.Page = 0;
  req.PerPage = -5;
  auto r = Page(req);
  ASSERT_EQ(r.code, 0) << r.error;
  EXPECT_EQ(Ids(r.data->at("list")), (std::vector<std::int64_t>{12, 11, 10, 9, 8, 7, 6, 5, 4, 3}));
  EXPECT_EQ(r.data->at("page").as_int64(), 1);
  EXPECT_EQ(r.data->at("pageSize").as_int64(), 10);
  EXPECT_EQ(r.data->at("pageCount").as_int64(), 2);
  // The count is that of the reports, not of the pages: 12 reports at 10 a page make 2 pages.
  EXPECT_EQ(r.data->at("count").as_int64(), 12);
  const bjson::object& item = r.data->at("list").at(0).as_object();
  std::vector<std::string> keys;
  for (const auto& kv : item) keys.emplace_back(kv.key());
  // The stored columns come first in their order, followed by the four values the service adds to
  // each report.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "player_id", "player_name", "server_id", "clan_chat_id",
                                            "clan_player_id", "clan_player_name", "clan_server_id", "clan_content",
                                            "clan_chat_channel", "league_code", "clan_time", "create_time",
                                            "server_name", "clan_server_name", "clan_channel_name", "chat_logs"}));
  EXPECT_EQ(item.at("server_name").as_string(), "一服");
  EXPECT_EQ(item.at("clan_server_name").as_string(), "二服");
  EXPECT_EQ(item.at("clan_channel_name").as_string(), "联盟频道");
  // The files are those of the reported player's server, 2, not of the reporter's. The message was
  // sent at 10 on the day before now, so all three hours around it have ended.
  EXPECT_EQ(bjson::serialize(item.at("chat_logs")),
            R"(["morva002/20240301/chat.2024030109.log","morva002/20240301/chat.2024030110.log",)"
            R"("morva002/20240301/chat.2024030111.log"])");

  req.Page = 2;
  req.PerPage = 10;
  EXPECT_EQ(Ids(Page(req).data->at("list")), (std::vector<std::int64_t>{2, 1}));

  forms::ChatReportListReq none;
  none.PlayerId = 999;
  auto empty = Page(none);
  ASSERT_EQ(empty.code, 0);
  // Unlike the player list of the customer-service chat, an answer without reports has an empty
  // array and not null.
  EXPECT_TRUE(empty.data->at("list").is_array());
  EXPECT_TRUE(empty.data->at("list").as_array().empty());
  EXPECT_EQ(empty.data->at("pageCount").as_int64(), 0);
  EXPECT_EQ(empty.data->at("count").as_int64(), 0);
}

TEST_F(ChatReportTest, FiltersAndSorters) {
  // Create times fall while the ids rise. The unsorted cases below therefore show that the default
  // order is by id, newest first: player 10 gives 2, 1, where the create time would give 1, 2.
  Report(1, 10, 1, 20, 1, 2, 3000, 9000);
  Report(2, 10, 2, 21, 2, 3, 1000, 8000);
  Report(3, 11, 1, 20, 2, 3, 2000, 7000);
  // Starts every case from a fresh request, so no filter is left over from the one before.
  auto ids = [&](const std::function<void(forms::ChatReportListReq&)>& set) {
    forms::ChatReportListReq req;
    set(req);
    return Ids(Page(req).data->at("list"));
  };
  using V = std::vector<std::int64_t>;
  EXPECT_EQ(ids([](auto& r) { r.PlayerId = 10; }), (V{2, 1}));
  EXPECT_EQ(ids([](auto& r) { r.ClanPlayerId = 20; }), (V{3, 1}));
  EXPECT_EQ(ids([](auto& r) { r.ServerId = 2; }), (V{2}));
  EXPECT_EQ(ids([](auto& r) { r.ClanServerId = 2; }), (V{3, 2}));
  EXPECT_EQ(ids([](auto& r) { r.ClanChatChannel = 2; }), (V{1}));
  // Both ends of a range count: 9000 is the upper end here and its report is found.
  EXPECT_EQ(ids([](auto& r) { r.CreateTime = std::vector<std::int64_t>{7500, 9000}; }), (V{2, 1}));
  EXPECT_EQ(ids([](auto& r) { r.ClanTime = std::vector<std::int64_t>{1000, 2000}; }), (V{3, 2}));
  // The ends are not swapped when they come in the wrong order, so no time lies between 2000 and
  // 1000.
  EXPECT_EQ(ids([](auto& r) { r.ClanTime = std::vector<std::int64_t>{2000, 1000}; }), (V{})) << "taken in order";
  // Only a list of exactly two values is a range. One or three values leave the filter off instead
  // of failing the request.
  EXPECT_EQ(ids([](auto& r) { r.CreateTime = std::vector<std::int64_t>{7500}; }), (V{3, 2, 1})) << "one value: no filter";
  EXPECT_EQ(ids([](auto& r) { r.CreateTime = std::vector<std::int64_t>{1, 2, 3}; }), (V{3, 2, 1}));
  // Only the exact text "DESC" sorts descending.
  EXPECT_EQ(ids([](auto& r) { r.Sorter = {{"clan_time", "desc"}}; }), (V{2, 3, 1}));
  // By create time, 9000, 8000 and 7000 belong to reports 1, 2 and 3. The lower-case text above
  // sorted ascending instead.
  EXPECT_EQ(ids([](auto& r) { r.Sorter = {{"create_time", "DESC"}}; }), (V{1, 2, 3}));
  // Sorters apply in the order given: player 11 comes first, and the two reports of player 10 are
  // then ordered by id.
  EXPECT_EQ(ids([](auto& r) { r.Sorter = {{"player_id", "DESC"}, {"id", "DESC"}}; }), (V{3, 2, 1}));
}

TEST_F(ChatReportTest, ServersOfZeroComeFromThePlayerLookUp) {
  // Both servers of this report are 0 and need a look-up; the next one needs it only for the
  // reporter, the same player 10. Nothing is remembered between rows, which makes 3 look-ups and
  // not 2.
  Report(1, 10, 0, 20, 0, 1, Millis(At(2024, 3, 2, 15, 1)), 1);
  Report(2, 10, 0, 21, 1, 1, Millis(At(2024, 3, 2, 14, 1)), 2);
  servers = {{10, 2}, {20, 1}};
  forms::ChatReportListReq req;
  // Puts report 1 at index 0, against the default order.
  req.Sorter = {{"id", "ASC"}};
  auto r = Page(req);
  ASSERT_EQ(r.code, 0) << r.error;
  const bjson::array& list = r.data->at("list").as_array();
  // The server that was looked up takes the place of the stored 0, and the server name and log
  // keys below are worked out from it.
  EXPECT_EQ(list[0].at("server_id").as_int64(), 2);
  EXPECT_EQ(list[0].at("server_name").as_string(), "二服");
  EXPECT_EQ(list[0].at("clan_server_id").as_int64(), 1);
  EXPECT_EQ(list[0].at("chat_logs").as_array().size(), 1u) << "sent this hour";
  EXPECT_EQ(list[1].at("chat_logs").as_array().size(), 2u) << "sent the hour before";
  EXPECT_EQ(lookups, 3) << "each zero is looked up anew";

  // One player that cannot be found fails the whole page; the report is neither dropped nor shown
  // with server 0.
  servers.erase(20);
  auto failed = Page(req);
  EXPECT_EQ(failed.code, utility::kCodeBadInput);
  EXPECT_EQ(failed.msg, "处理数据错误");
  EXPECT_EQ(failed.error, "用户不存在");
}

TEST_F(ChatReportTest, ExportIsTheReportWorkbook) {
  forms::ChatReportListReq req;
  req.IsExport = 1;
  // With nothing to export the answer is a message instead of a workbook without rows, which is
  // why the result has two alternatives.
  auto nothing = chatReportService(Deps()).List(req);
  ASSERT_TRUE(std::holds_alternative<utility::Response>(nothing));
  EXPECT_EQ(std::get<utility::Response>(nothing).msg, "暂没有要导出的数据");
  EXPECT_EQ(std::get<utility::Response>(nothing).error, "暂没有要导出的数据");

  // The message time and the report time are both in milliseconds here, as the export writes each
  // out as a date.
  for (int id = 1; id <= 12; ++id) Report(id, 100 + id, 1, 200 + id, 2, 4, Millis(At(2024, 3, 1, 10, 0, 5)), Millis(At(2024, 3, 2, 0, 20)));
  auto answer = chatReportService(Deps()).List(req);
  ASSERT_TRUE(std::holds_alternative<ExcelDownload>(answer)) << std::get<utility::Response>(answer).error;
  const ExcelDownload& d = std::get<ExcelDownload>(answer);
  // The stamp in the name is the injected clock, 15:30:00 on 2 March.
  EXPECT_EQ(d.file_name, "聊天举报记录导出20240302153000.xlsx");
  std::string error;
  auto book = testsupport::ReadXlsxFile(d.file.path(), &error);
  ASSERT_TRUE(book) << error;
  EXPECT_EQ(book->sheets, (std::vector<std::string>{"Sheet1"}));
  const std::vector<std::pair<std::string, std::string>> titles{
      {"A", "ID"},         {"B", "举报者ID"},   {"C", "举报者昵称"},     {"D", "举报者服务器"}, {"E", "被举报者ID"},
      {"F", "被举报者昵称"}, {"G", "被举报者服务器"}, {"H", "举报消息ID"}, {"J", "消息频道"},   {"K", "联盟code"},
      {"L", "消息内容"},    {"M", "消息发送时间"}, {"N", "举报时间"}};
  for (const auto& [col, title] : titles) EXPECT_EQ(book->Text("Sheet1", col + "1"), title) << col;
  for (int row = 1; row <= 13; ++row) EXPECT_EQ(book->Text("Sheet1", "I" + std::to_string(row)), "") << row;
  EXPECT_EQ(book->Text("Sheet1", "A2"), "12") << "every report, in the list's order";
  EXPECT_EQ(book->Text("Sheet1", "A13"), "1");
  // Player ids are number cells, not text.
  EXPECT_TRUE(book->cells["Sheet1"]["B2"].is_number());
  EXPECT_EQ(book->Text("Sheet1", "D2"), "一服");
  EXPECT_EQ(book->Text("Sheet1", "G2"), "二服");
  EXPECT_EQ(book->Text("Sheet1", "H2"), "m12");
  EXPECT_EQ(book->Text("Sheet1", "J2"), "跨服频道");
  EXPECT_EQ(book->Text("Sheet1", "L2"), "骂人的话 12");
  EXPECT_EQ(book->Text("Sheet1", "M2"), "2024-03-01 10:00:05");
  EXPECT_EQ(book->Text("Sheet1", "N2"), "2024-03-02 00:20:00");
  // Widths are compared with a tolerance of 1, since the stored width need not be exactly the one
  // that was set.
  EXPECT_NEAR(book->widths["Sheet1"]["L"], 45, 1);
  EXPECT_NEAR(book->widths["Sheet1"]["F"], 30, 1);

  servers.clear();
  // The reporter's server is 0 and no look-up answers, so the export fails as a response and no
  // partial file is handed over.
  Report(13, 1, 0, 2, 2, 1, 1, 1);
  auto failed = chatReportService(Deps()).List(req);
  ASSERT_TRUE(std::holds_alternative<utility::Response>(failed));
  EXPECT_EQ(std::get<utility::Response>(failed).msg, "生成Excel表错误");
}

// An export of more reports than a batch holds: every report once, in order, the servers of its
// zeros looked up in whichever batch they fall; a failed look-up in a later batch still fails it.
TEST_F(ChatReportTest, ALargeExportHasEveryReportAndItsLookUps) {
  // Rows come from the sequence table of MariaDB, one per number. Every 700th has server 0, that
  // is reports 700, 1400 and 2100, whose players are 800, 1500 and 2200 as the player id is 100 +
  // seq.
  Sql("INSERT INTO chat_report_log (id, player_id, player_name, server_id, clan_chat_id, clan_player_id, "
      "clan_player_name, clan_server_id, clan_content, clan_chat_channel, league_code, clan_time, create_time) "
      "SELECT seq, 100 + seq, CONCAT('p', seq), IF(seq % 700 = 0, 0, 1), CONCAT('m', seq), 200 + seq, 'c', 2, "
      "'x', 4, 'L1', 1709258405000, 1709310000000 FROM seq_1_to_2500");
  servers = {{800, 2}, {1500, 2}, {2200, 2}};
  forms::ChatReportListReq req;
  req.IsExport = 1;
  auto answer = chatReportService(Deps()).List(req);
  ASSERT_TRUE(std::holds_alternative<ExcelDownload>(answer)) << std::get<utility::Response>(answer).error;
  std::string error;
  auto book = testsupport::ReadXlsxFile(std::get<ExcelDownload>(answer).file.path(), &error);
  ASSERT_TRUE(book) << error;
  EXPECT_EQ(book->cells["Sheet1"].size(), 13u * 2501u) << "the titles and every report's 13 cells";
  // Newest first, row 2 holds report 2500, so a row and its report add up to 2502. Steps of 123
  // sample rows over the whole sheet, batch borders included or not.
  for (int row = 2; row <= 2501; row += 123)
    EXPECT_EQ(book->Text("Sheet1", "A" + std::to_string(row)), std::to_string(2502 - row)) << row;
  EXPECT_EQ(book->Text("Sheet1", "A2501"), "1");
  for (int id : {700, 1400, 2100}) {
    // By the same sum, report 700 is in row 1802, 1400 in 1102 and 2100 in 402. The name in column
    // C shows that the looked-up server landed in the right row.
    const std::string row = std::to_string(2502 - id);
    EXPECT_EQ(book->Text("Sheet1", "D" + row), "二服") << id;
    EXPECT_EQ(book->Text("Sheet1", "C" + row), "p" + std::to_string(id)) << id;
  }
  EXPECT_EQ(book->Text("Sheet1", "D3"), "一服");
  EXPECT_EQ(book->Text("Sheet1", "M2"), "2024-03-01 10:00:05");
  // Only the three zeros caused a look-up; the servers of the other reports were taken as stored.
  EXPECT_EQ(lookups, 3);

  servers.erase(800);  // id 700: in the second batch, newest first
  auto failed = chatReportService(Deps()).List(req);
  ASSERT_TRUE(std::holds_alternative<utility::Response>(failed));
  EXPECT_EQ(std::get<utility::Response>(failed).msg, "生成Excel表错误");
  EXPECT_EQ(std::get<utility::Response>(failed).error, "用户不存在");
}

TEST_F(ChatReportTest, ChatContextComparesIdsAsNumbers) {
  // The ids go from two digits to three on purpose: as text "100" sorts before "98", so a text
  // comparison would pick the wrong messages around 100.
  Message(1, 2, 1, "98");
  Message(2, 2, 1, "99");
  Message(3, 2, 1, "100");
  Message(4, 2, 1, "101");
  Message(5, 2, 2, "102");   // another server
  Message(6, 3, 1, "103");   // another channel
  Message(7, 4, 9, "500");   // cross-server channel
  Message(8, 2, 0, "7");     // server 0
  auto ids = [&](forms::ChatLogListReq req) {
    auto r = chatReportService(Deps()).LogList(req);
    EXPECT_EQ(r.code, 0) << r.error;
    return Ids(*r.data, "id");
  };
  using V = std::vector<std::int64_t>;
  // The current id is part of its own result, while the ids of BeforeId and LaterId are not. Given
  // together, the two enclose a span: between 98 and 101 lie 99 and 100.
  EXPECT_EQ(ids({.ServerId = 1, .ChatChannel = 2, .CurrentId = 100}), (V{1, 2, 3}));
  EXPECT_EQ(ids({.ServerId = 1, .ChatChannel = 2, .BeforeId = 100}), (V{1, 2}));
  EXPECT_EQ(ids({.ServerId = 1, .ChatChannel = 2, .LaterId = 99}), (V{3, 4}));
  EXPECT_EQ(ids({.ServerId = 1, .ChatChannel = 2, .BeforeId = 101, .LaterId = 98}), (V{2, 3}));
  EXPECT_EQ(ids({.ChatChannel = 2}), (V{8})) << "no server: only server 0";
  // The message was stored with server 9 and is found although server 1 is asked for.
  EXPECT_EQ(ids({.ServerId = 1, .ChatChannel = 4}), (V{7})) << "the cross-server channel ignores the server";

  auto none = chatReportService(Deps()).LogList({.ServerId = 1, .ChatChannel = 5});
  ASSERT_EQ(none.code, 0);
  ASSERT_TRUE(none.data);
  // Here an empty result is null, not an empty array as in the report list.
  EXPECT_TRUE(none.data->is_null());
  // A context message carries all 14 stored columns.
  EXPECT_EQ(chatReportService(Deps()).LogList({.ServerId = 1, .ChatChannel = 2}).data->as_array().at(0).as_object().size(),
            14u);

  // 60 messages with chat ids 1000 to 1059 exceed the limit of 50. The latest 50 up to the current
  // one are kept, so rows 100 to 109 drop out, and the rest is still answered oldest first.
  for (int i = 0; i < 60; ++i) Message(100 + i, 5, 1, std::to_string(1000 + i));
  auto last = ids({.ServerId = 1, .ChatChannel = 5, .CurrentId = 1059});
  ASSERT_EQ(last.size(), 50u);
  EXPECT_EQ(last.front(), 110);
  EXPECT_EQ(last.back(), 159);
}

TEST_F(ChatReportTest, MessageListPagesWithNames) {
  Message(1, 1, 1, "9", 5, 100);
  Message(2, 2, 1, "10", 6, 200);
  Message(3, 3, 2, "11", 5, 300);
  auto list = [&](forms::ChatMsgListReq req) {
    auto r = chatReportService(Deps()).ChatMsgList(req);
    EXPECT_EQ(r.code, 0) << r.error;
    return *r.data;
  };
  using V = std::vector<std::int64_t>;
  // A request with no field set lists every message, newest first.
  bjson::value all = list({});
  EXPECT_EQ(Ids(all.at("list")), (V{3, 2, 1}));
  EXPECT_EQ(all.at("count").as_int64(), 3);
  // The list adds the names of channel and server and leaves out show_type, int_param and
  // str_param, which the context answer above includes.
  EXPECT_EQ(bjson::serialize(all.at("list").at(2)),
            R"({"id":1,"player_id":5,"nick_name":"n","head_id":1,"frame_id":2,"head_img":"img","create_time":100,)"
            R"("chat_channel":1,"channel_name":"系统频道","chat_id":"9","content":"text 9","sever_id":1,"server_name":"一服"})");
  EXPECT_EQ(Ids(list({.ChatChannel = {2, 0}}).at("list")), (V{3, 2, 1})) << "a 0 means every channel";
  EXPECT_EQ(Ids(list({.ChatChannel = {2, 3}}).at("list")), (V{3, 2}));
  EXPECT_EQ(Ids(list({.ServerId = 1}).at("list")), (V{2, 1}));
  EXPECT_EQ(Ids(list({.PlayerId = 5}).at("list")), (V{3, 1}));
  EXPECT_EQ(Ids(list({.CreateTime = std::vector<std::int64_t>{100, 200}}).at("list")), (V{2, 1}));
  // The page fields belong to the base ListReq, so they need braces of their own. 3 messages at 2
  // a page leave the oldest for page 2.
  bjson::value paged = list({forms::ListReq{.Page = 2, .PerPage = 2}});
  EXPECT_EQ(Ids(paged.at("list")), (V{1}));
  EXPECT_EQ(paged.at("pageCount").as_int64(), 2);
  bjson::value none = list({.PlayerId = 77});
  EXPECT_TRUE(none.at("list").as_array().empty());
  EXPECT_EQ(none.at("pageCount").as_int64(), 0);
}

// Reports and messages that tie on the order a list is sorted by: walked page by page at each
// size, each comes exactly once.
TEST_F(ChatReportTest, PagesShowEveryRowOnceAmongTies) {
  std::vector<std::int64_t> all;
  for (int id = 1; id <= 1000; ++id) {
    // Ids ending in 0, 1 or 2 tie: 300 reports with the same clan time and create time. The other
    // create times repeat too, as they take only 7 values. Server 2 gets all tied ids and the
    // other even ones, 600 in total; server 1 holds rows that must never show up.
    const bool tied = id % 10 < 3;
    const int server = tied || id % 2 == 0 ? 2 : 1;
    Report(id, 10, server, 20, 2, 3, tied ? 5000 : id, tied ? 9000 : 10000 + id % 7);
    // All messages share the default create time of 1000, and the tied ones share a chat id as
    // well.
    Message(id, 2, server, tied ? "42" : std::to_string(id));
    if (server == 2) all.push_back(id);
  }
  struct Case {
    const char* name;
    std::vector<forms::SorterModel> sorter;
  };
  // None of the sorters names the id, so what is asked for leaves ties that the service has to
  // break itself.
  const Case cases[] = {
      {"clan time", {{"clan_time", "ASC"}}},
      {"create time, newest first", {{"create_time", "DESC"}}},
      {"both times", {{"create_time", "DESC"}, {"clan_time", "DESC"}}},
  };
  // The two sizes put the page borders at different places among the tied rows.
  for (std::int64_t size : {7, 50}) {
    for (const Case& c : cases) {
      auto seen = testsupport::WalkPages(size, [&](std::int64_t n) {
        forms::ChatReportListReq req;
        req.ServerId = 2;
        req.Page = n;
        req.PerPage = size;
        req.Sorter = c.sorter;
        return Ids(Page(req).data->at("list"));
      });
      EXPECT_EQ(testsupport::PageWalkFaults(seen, all), "") << c.name << ", " << size << " a page";
    }
    auto seen = testsupport::WalkPages(size, [&](std::int64_t n) {
      forms::ChatMsgListReq req;
      req.ServerId = 2;
      req.Page = n;
      req.PerPage = size;
      auto r = chatReportService(Deps()).ChatMsgList(req);
      return Ids(r.data->at("list"));
    });
    EXPECT_EQ(testsupport::PageWalkFaults(seen, all), "") << "messages, " << size << " a page";
  }
}

// Collects what the download hands over.
struct Collect : LogFileSink {
  bool Begin(std::string_view name, std::int64_t length) override {
    file_name = name;
    announced = length;
    // With accept set to false the sink turns the download down at its start, as a client that has
    // gone.
    return accept;
  }
  bool Write(std::string_view bytes) override {
    body.append(bytes);
    return true;
  }
  std::string file_name, body;
  // Stays -1 as long as Begin was not called, which tells a refused download from one of length 0.
  std::int64_t announced = -1;
  bool accept = true;
};

TEST_F(ChatReportTest, DownloadStreamsOnlyChatLogKeys) {
  testsupport::CosDouble store("id", "key");
  const std::string key = "morva001/20240302/chat.2024030123.log";
  std::string content(100000, 'l');
  store.Put(key, content);
  store.Put("secrets/app.key", "secret");
  // One key that the store answers with a server error, and below one whose body breaks off before
  // the announced length.
  store.PutFault("morva002/20240302/chat.2024030123.log");
  store.PutCutShort("morva003/20240302/chat.2024030123.log", content, 10);
  bucket = *cos::Client::Create(store.url(), {"id", "key"});
  chatReportService svc(Deps());

  Collect ok;
  // An empty answer means that nothing is left to say to the client: the sink has the file. An
  // answer with a text is an error from before the start.
  EXPECT_FALSE(svc.DownloadLog({key}, ok));
  EXPECT_EQ(ok.file_name, "chat.2024030123.log");
  EXPECT_EQ(ok.announced, static_cast<std::int64_t>(content.size()));
  EXPECT_TRUE(ok.body == content);

  // Refused by their form alone. The sink is not begun, so the error can still be sent as a normal
  // answer.
  for (std::string bad : {"", "secrets/app.key", "morva001/20240302/"}) {
    Collect sink;
    EXPECT_EQ(svc.DownloadLog({bad}, sink), "参数错误") << bad;
    EXPECT_EQ(sink.announced, -1);
  }
  // Must be checked before the downloads below, which do reach the store. The one request is that
  // of the successful download.
  EXPECT_EQ(store.Requests().size(), 1u) << "refused keys never reach the store";

  Collect missing;
  // The key has the right form but nothing is stored under it, so the store's 404 ends up in the
  // message.
  auto m = svc.DownloadLog({"morva001/20240302/chat.2024030100.log"}, missing);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->starts_with("从cos中获取日志文件发生错误:")) << *m;
  EXPECT_NE(m->find("404 NoSuchKey"), std::string::npos) << *m;
  Collect fault;
  auto f = svc.DownloadLog({"morva002/20240302/chat.2024030123.log"}, fault);
  ASSERT_TRUE(f);
  EXPECT_NE(f->find("500 InternalError"), std::string::npos) << *f;
  EXPECT_TRUE(fault.body.empty());

  // Once begun, a break is the client's to see: nothing more is answered.
  Collect cut;
  EXPECT_FALSE(svc.DownloadLog({"morva003/20240302/chat.2024030123.log"}, cut));
  // The full length was announced although fewer bytes followed. That gap is all the client can
  // notice, as no error text can follow once the body has begun.
  EXPECT_EQ(cut.announced, static_cast<std::int64_t>(content.size()));
  EXPECT_LT(cut.body.size(), content.size());
  Collect gone;
  // A sink that refuses to begin is no error to report either.
  gone.accept = false;
  EXPECT_FALSE(svc.DownloadLog({key}, gone));

  // Without a bucket the answer has the same opening words as a failure of the store, and nothing
  // is dereferenced.
  bucket = nullptr;
  Collect unconfigured;
  auto u = chatReportService(Deps()).DownloadLog({key}, unconfigured);
  ASSERT_TRUE(u);
  EXPECT_TRUE(u->starts_with("从cos中获取日志文件发生错误:")) << *u;
}

TEST_F(ChatReportTest, DefaultLookUpsReadTheGameAndServerTables) {
  Sql("CREATE TABLE IF NOT EXISTS player_attr (id BIGINT AUTO_INCREMENT PRIMARY KEY, playerid BIGINT, accId BIGINT, "
      "line INT, nickName VARCHAR(64), openId VARCHAR(128))");
  Sql("INSERT INTO player_attr (playerid, accId, line, nickName, openId) VALUES (10, 1, 3, 'a', ''), (11, 2, 0, 'b', '')");
  ChatReportDeps deps = DefaultChatReportDeps();
  // The missing table is no error, only a lack of names. The same deps object finds the names once
  // the table exists, so they are read at each call and not kept.
  EXPECT_TRUE(deps.server_names().empty()) << "no server_option table: no names";
  Sql("CREATE TABLE IF NOT EXISTS server_option (id BIGINT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(128), server_id INT, "
      "db_id INT)");
  Sql("INSERT INTO server_option (name, server_id, db_id) VALUES ('一区', 1, 1), ('三区', 3, 1)");
  EXPECT_EQ(deps.server_names(), (std::map<std::int32_t, std::string>{{1, "一区"}, {3, "三区"}}));
  EXPECT_EQ(*deps.player_server(10), 3);
  EXPECT_EQ(deps.player_server(11).error().message, "用户不存在") << "a line of 0 is no server";
  EXPECT_EQ(deps.player_server(12).error().message, "用户不存在");
}

}  // namespace
}  // namespace plindor::service
