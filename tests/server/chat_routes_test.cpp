// The chat routes on the real binary: the report list and its workbook, the chat context and
// message list, the chat log download from the chat-log bucket, and the customer-service chat
// logs.
#include "plindor/platform/httpclient/client.hpp"
#include "tests/server/admin_backend.hpp"
#include "tests/support/wait.hpp"
#include "tests/support/cos_double.hpp"
#include "tests/support/record_subscriber.hpp"
#include "tests/support/xlsx_reader.hpp"

#include <boost/json/serialize.hpp>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

namespace admintest {
namespace {

class ChatRoutes : public AdminBackend {
 protected:
  ChatRoutes() {
    backend.Set("COS_CHATLOG_BUCKETURL", store.url());
    backend.Set("COS_SECRETID", "AKIDchat");
    backend.Set("COS_SECRETKEY", "chat-secret");
    BackendSql("CREATE TABLE IF NOT EXISTS server_option (id BIGINT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(128), "
               "server_id INT, db_id INT)");
    BackendSql("INSERT INTO server_option (name, server_id, db_id) VALUES ('一服', 1, 1), ('二服', 2, 1)");
    for (int id = 1; id <= 3; ++id)
      BackendSql("INSERT INTO chat_report_log (id, player_id, player_name, server_id, clan_chat_id, clan_player_id, "
                 "clan_player_name, clan_server_id, clan_content, clan_chat_channel, league_code, clan_time, "
                 "create_time) VALUES (" +
                 std::to_string(id) + ", 10, '举报人', 1, 'm" + std::to_string(id) +
                 "', 20, '被举报人', 2, '内容', 2, 'L', 1709345405000, 1709345406000)");
    for (auto [id, chat_id] : std::vector<std::pair<int, std::string>>{{1, "99"}, {2, "100"}, {3, "101"}})
      BackendSql("INSERT INTO chat_msg_log (id, player_id, nick_name, head_id, frame_id, head_img, create_time, "
                 "chat_channel, chat_id, content, sever_id, show_type, int_param, str_param) VALUES (" +
                 std::to_string(id) + ", 5, 'n', 0, 0, '', 1000, 2, '" + chat_id + "', 'hi', 1, 0, '', '')");
    BackendSql("INSERT INTO customer_service_chat_log (type, acc_id, open_id, player_name, text, time, created_at) "
               "VALUES (1, 7, 'o1@wx', 'Ann', 'help', '2024-03-02 10:00:00', '2024-03-02 10:00:00')");
  }

  static std::string Encode(const std::string& s) { return plindor::httpclient::UrlEncode(s); }

  std::optional<testsupport::HttpAnswer> Get(const std::string& target, const std::string& token) {
    return testsupport::Request(backend.port(), "GET", target, {Auth(token)});
  }

  testsupport::CosDouble store{"AKIDchat", "chat-secret"};
};

TEST_F(ChatRoutes, ReportListAndItsWorkbook) {
  Start();
  const std::string token = TokenOf("viewer");  // the GET routes need the login alone
  auto page = Call("GET", "/api/chat/reportList?pageSize=2&sorter[]=" + Encode(R"({"field":"id","by":"ASC"})"),
                   {Auth(token)});
  ASSERT_EQ(Code(page), 0) << page;
  EXPECT_EQ(page.at("data").at("count").as_int64(), 3);
  EXPECT_EQ(page.at("data").at("pageCount").as_int64(), 2);
  const auto& first = page.at("data").at("list").at(0);
  EXPECT_EQ(first.at("id").as_int64(), 1);
  EXPECT_EQ(first.at("server_name").as_string(), "一服");
  EXPECT_EQ(first.at("clan_server_name").as_string(), "二服");
  EXPECT_EQ(first.at("clan_channel_name").as_string(), "世界频道");
  EXPECT_EQ(first.at("chat_logs").at(0).as_string(), "morva002/20240302/chat.2024030209.log");

  auto bad = Call("GET", "/api/chat/reportList?sorter[]=notjson", {Auth(token)});
  EXPECT_EQ(Code(bad), 40001) << bad;

  auto none = Call("GET", "/api/chat/reportList?is_export=1&player_id=999", {Auth(token)});
  EXPECT_EQ(Code(none), 40001);
  EXPECT_EQ(Msg(none), "暂没有要导出的数据");

  auto file = Get("/api/chat/reportList?is_export=1", token);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 200);
  EXPECT_EQ(file->Header("Content-Type"), "application/vnd.ms-excel");
  EXPECT_TRUE(std::regex_match(file->Header("Content-Disposition"),
                               std::regex("attachment;filename=聊天举报记录导出[0-9]{14}\\.xlsx")))
      << file->Header("Content-Disposition");
  EXPECT_EQ(file->Header("Content-Length"), std::to_string(file->body.size()));
  std::string error;
  auto book = testsupport::ReadXlsxBytes(file->body, &error);
  ASSERT_TRUE(book) << error;
  EXPECT_EQ(book->sheets, (std::vector<std::string>{"Sheet1"}));
  EXPECT_EQ(book->Text("Sheet1", "A1"), "ID");
  EXPECT_EQ(book->Text("Sheet1", "N1"), "举报时间");
  EXPECT_EQ(book->Text("Sheet1", "A2"), "3");
  EXPECT_EQ(book->Text("Sheet1", "M2"), "2024-03-02 10:10:05");

  // The connection stays usable after the file.
  testsupport::Connection c(backend.port());
  ASSERT_TRUE(c.Send("GET /api/chat/reportList?is_export=1 HTTP/1.1\r\nHost: x\r\n" + Auth(token) +
                     "\r\n\r\nGET /api/ping HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto again = c.Read(std::chrono::seconds(10));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Header("Content-Length"), std::to_string(again->body.size()));
  EXPECT_TRUE(testsupport::ReadXlsxBytes(again->body));
  auto ping = c.Read();
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->status, 200);
}

// The record of an export keeps the start of the file it streamed: the whole of this small one.
TEST_F(ChatRoutes, AnExportsRecordHoldsItsFile) {
  Start();
  const std::string token = TokenOf("viewer");
  testsupport::RecordSubscriber records(backend.Get("NATS_STREAM") + ".admin_log");
  ASSERT_TRUE(records.ok());
  auto file = Get("/api/chat/reportList?is_export=1", token);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->status, 200);
  ASSERT_GT(file->body.size(), 1000u);
  for (;;) {
    auto text = records.Next();
    ASSERT_TRUE(text) << process->Output();
    auto record = boost::json::parse(*text).as_object();
    if (record.at("path").as_string() != "/api/chat/reportList") continue;
    std::string data(record.at("data").as_string());
    EXPECT_TRUE(data.starts_with("PK\x03\x04")) << data.substr(0, 40);
    EXPECT_GT(data.size(), file->body.size() / 2) << "the file's bytes that are no UTF-8 are replaced";
    break;
  }
}

// The processor time the process has used so far, user and system.
std::chrono::milliseconds CpuTime(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));  // the name may hold spaces
  std::string field;
  for (int i = 3; i < 14; ++i) fields >> field;  // state .. cmajflt
  long long user = 0, system = 0;
  fields >> user >> system;
  return std::chrono::milliseconds((user + system) * 1000 / ::sysconf(_SC_CLK_TCK));
}

// The operation record of the next export, once the back end is done with it.
bool ExportRecorded(testsupport::RecordSubscriber& records) {
  for (auto until = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < until;) {
    auto text = records.Next(5s);
    if (text && boost::json::parse(*text).at("path").as_string() == "/api/chat/reportList") return true;
  }
  return false;
}

// A large export whose client leaves early stops at its next step: what the back end spends after
// the client has gone is a small part of what the whole export takes.
TEST_F(ChatRoutes, ALargeExportStopsOnceItsClientHasGone) {
  BackendSql("INSERT INTO chat_report_log (id, player_id, player_name, server_id, clan_chat_id, clan_player_id, "
             "clan_player_name, clan_server_id, clan_content, clan_chat_channel, league_code, clan_time, create_time) "
             "SELECT seq, 10 + seq, CONCAT('举报人', seq), 1, CONCAT('m', seq), 20, '被举报人', 2, REPEAT('内容', 20), "
             "2, 'L', 1709345405000 + seq, 1709345406000 + seq FROM seq_4_to_100000");
  Start();
  const std::string token = TokenOf("viewer");
  testsupport::RecordSubscriber records(backend.Get("NATS_STREAM") + ".admin_log");
  ASSERT_TRUE(records.ok());
  const std::string request = "GET /api/chat/reportList?is_export=1 HTTP/1.1\r\nHost: x\r\n" + Auth(token) + "\r\n\r\n";

  auto before = CpuTime(process->pid());
  {
    testsupport::Connection whole(backend.port());
    ASSERT_TRUE(whole.Send(request));
    auto file = whole.Read(120s);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->status, 200);
    ASSERT_EQ(file->Header("Content-Type"), "application/vnd.ms-excel");
  }
  ASSERT_TRUE(ExportRecorded(records));
  const auto full = CpuTime(process->pid()) - before;
  ASSERT_GE(full, 400ms) << "too small an export to tell";

  // Again, the client leaving while the rows are read and written: once the back end has spent
  // three tenths of that on it. The file's last step, its compression, is not cut short.
  std::optional<testsupport::Connection> leaving(std::in_place, backend.port());
  before = CpuTime(process->pid());
  ASSERT_TRUE(leaving->Send(request));
  for (auto until = std::chrono::steady_clock::now() + 60s; CpuTime(process->pid()) - before < full * 3 / 10;) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the export spent too little";
    std::this_thread::sleep_for(5ms);
  }
  leaving.reset();
  const auto left = CpuTime(process->pid());
  ASSERT_TRUE(ExportRecorded(records));
  const auto after = CpuTime(process->pid()) - left;
  EXPECT_LT(after, full / 5) << "whole export " << full.count() << " ms, after the client left " << after.count()
                             << " ms";
}

TEST_F(ChatRoutes, ChatContextAndMessages) {
  Start();
  const std::string token = TokenOf("viewer");
  auto context = Call("GET", "/api/chat/logList?server_id=1&chat_channel=2&current_id=100", {Auth(token)});
  ASSERT_EQ(Code(context), 0) << context;
  ASSERT_EQ(context.at("data").as_array().size(), 2u);
  EXPECT_EQ(context.at("data").at(0).at("chat_id").as_string(), "99");
  EXPECT_EQ(context.at("data").at(1).at("chat_id").as_string(), "100");
  auto empty = Call("GET", "/api/chat/logList?server_id=3&chat_channel=2", {Auth(token)});
  EXPECT_TRUE(empty.at("data").is_null()) << empty;

  auto msgs = Call("GET", "/api/chat/msgList?chat_channel[]=2&chat_channel[]=0&pageSize=2", {Auth(token)});
  ASSERT_EQ(Code(msgs), 0) << msgs;
  EXPECT_EQ(msgs.at("data").at("count").as_int64(), 3);
  EXPECT_EQ(msgs.at("data").at("list").at(0).at("chat_id").as_string(), "101");
  EXPECT_EQ(msgs.at("data").at("list").at(0).at("server_name").as_string(), "一服");
  EXPECT_EQ(Code(Call("GET", "/api/chat/msgList?server_id=abc", {Auth(token)})), 40001);
}

TEST_F(ChatRoutes, DownloadOfAChatLogFile) {
  const std::string key = "morva001/20240302/chat.2024030209.log";
  std::string content;
  for (int i = 0; content.size() < 500000; ++i) content += "line " + std::to_string(i) + "\n";
  store.Put(key, content);
  store.Put("private/keys.txt", "secret");
  Start();
  const std::string token = TokenOf("viewer");

  auto file = Get("/api/chat/download?path=" + Encode(key), token);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 200);
  EXPECT_EQ(file->Header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(file->Header("Content-Disposition"),
            "attachment; filename=\"chat.2024030209.log\"; filename*=UTF-8''chat.2024030209.log");
  EXPECT_EQ(file->Header("Content-Length"), std::to_string(content.size()));
  EXPECT_TRUE(file->body == content);

  struct Case {
    std::string query;
    int status;
    std::string body;
  };
  for (const Case& c : std::vector<Case>{
           {"", 403, R"({"code":40001,"msg":"参数错误"})"},
           {"?path=" + Encode("private/keys.txt"), 403, R"({"code":40001,"msg":"参数错误"})"},
           {"?path=a", 403, R"({"code":40001,"msg":"参数错误"})"},
           {"?path=%FF", 403, ""},
       }) {
    auto a = Get("/api/chat/download" + c.query, token);
    ASSERT_TRUE(a) << c.query;
    EXPECT_EQ(a->status, c.status) << c.query;
    if (!c.body.empty()) {
      EXPECT_EQ(a->body, c.body) << c.query;
    }
  }
  auto missing = Get("/api/chat/download?path=" + Encode("morva001/20240302/chat.2024030210.log"), token);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 500);
  EXPECT_NE(missing->body.find("从cos中获取日志文件发生错误:"), std::string::npos) << missing->body;
  for (const auto& r : store.Requests()) EXPECT_NE(r.request.path, "/private/keys.txt");
}

TEST_F(ChatRoutes, CustomerServiceChatLogs) {
  Start();
  const std::string root = TokenOf("admin");
  auto players = Call("GET", "/api/gm/chatLog/playerList?time[]=1709344800000&time[]=1709348400000", {Auth(root)});
  ASSERT_EQ(Code(players), 0) << players;
  EXPECT_EQ(boost::json::serialize(players.at("data").at("list")),
            R"([{"playerName":"Ann","accId":7,"openId":"o1@wx","time":"2024-03-02T10:00:00+08:00"}])");
  auto bare = Call("GET", "/api/gm/chatLog/playerList?openId=o1&time[]=1709344800000&time[]=1709348400000",
                   {Auth(root)});
  EXPECT_EQ(bare.at("data").at("list").as_array().size(), 1u) << "a bare open id gets @wx";
  auto info = Call("GET", "/api/gm/chatLog/info?openId=o1@wx&time[]=1709344800000&time[]=1709348400000", {Auth(root)});
  ASSERT_EQ(Code(info), 0) << info;
  EXPECT_EQ(info.at("data").at("list").at(0).at("text").as_string(), "help");

  auto no_open_id = Call("GET", "/api/gm/chatLog/info", {Auth(root)});
  EXPECT_EQ(Code(no_open_id), 40001);
  EXPECT_EQ(Msg(no_open_id), "参数错误");
  EXPECT_EQ(no_open_id.at("error").as_string(), "参数为空");
  auto one_value = Call("GET", "/api/gm/chatLog/playerList?time[]=1", {Auth(root)});
  EXPECT_EQ(one_value.at("error").as_string(), "生成时间必须选择一个区间或者留空");
  EXPECT_EQ(Code(Call("GET", "/api/gm/chatLog/info?openId=o1@wx")), 401) << "the login is needed";
}

TEST_F(ChatRoutes, CustomerServiceChatLogsNeedTheirPermission) {
  Start();
  const std::string ops = TokenOf("ops");  // may ban players, nothing more
  const std::string range = "time[]=1709344800000&time[]=1709348400000";
  const std::vector<std::string> targets = {"/api/gm/chatLog/playerList?" + range,
                                            "/api/gm/chatLog/info?openId=o1@wx&" + range};
  for (const std::string& target : targets) {
    auto refused = Call("GET", target, {Auth(ops)});
    EXPECT_EQ(Code(refused), 402) << target << refused;
    EXPECT_EQ(Msg(refused), "你还没有获得该操作权限") << target;
  }
  // A grant changed by hand counts once the back end's kept read of the account ends.
  AdminSql("UPDATE admin_role SET permissions = '[2,10]' WHERE id = 2");
  EXPECT_TRUE(testsupport::WaitFor([&] { return Code(Call("GET", targets[0], {Auth(ops)})) == 0; },
                                   std::chrono::seconds(30)));
  for (const std::string& target : targets) EXPECT_EQ(Code(Call("GET", target, {Auth(ops)})), 0) << target;
}

}  // namespace
}  // namespace admintest
