// Channels, design-table downloads and the operation-record views on the real binary, with a
// logged-in administrator: the records are those that earlier requests published on NATS, stored
// here as the outside consumer would.
#include "tests/server/admin_backend.hpp"
#include "tests/support/http_double.hpp"
#include "tests/support/record_subscriber.hpp"

#include <boost/json/serialize.hpp>

namespace admintest {
namespace {

using testsupport::HttpDouble;
using testsupport::RecordedRequest;
using testsupport::Reply;

class CoreViews : public AdminBackend {
 protected:
  CoreViews() {
    // Operator names are read through the back-end database.
    BackendSql("INSERT INTO admin_users (id, role_id, user_name, status) VALUES (1, 1, 'admin', 1), (2, 2, 'ops', 1)");
  }
  // The answer's body as sent.
  std::string Body(const std::string& target) {
    auto a = testsupport::Request(backend.port(), "GET", target, {}, "");
    return a ? a->body : "<no answer>";
  }
  // Stores one published record in admin_logs, with the values bound.
  void Store(const std::string& text) {
    auto r = boost::json::parse(text).as_object();
    auto h = orm::Open(backend.Get("MYSQL_DSN"));
    ASSERT_TRUE(h);
    auto s = [&](const char* k) { return std::string(r.at(k).as_string()); };
    auto stored = orm::DB(*h).Exec(
        "INSERT INTO admin_logs (environment, admin_id, app_id, user_agent, method, url, host, path, get_data, "
        "post_data, header_data, access_ip, status_code, error_message, data, latency, timestamp, created_at, remark) "
        "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,NOW(),NOW(),?)",
        s("environment"), r.at("admin_id").as_int64(), s("app_id"), s("user_agent"), s("method"), s("url"), s("host"),
        s("path"), s("get_data"), s("post_data"), s("header_data"), s("access_ip"), r.at("status_code").as_int64(),
        s("error_message"), s("data"), r.at("latency").as_int64(), std::string("stored remark"));
    ASSERT_TRUE(stored) << stored.error().message;
  }
};

TEST_F(CoreViews, ChannelPageCountsAndRename) {
  BackendSql("INSERT INTO channel (id, type, channel_id, name, updated_at, created_at) VALUES "
             "(1, 1, 'wx1', 'WeChat one', NOW(), NOW()), (2, 4, 'dy1', 'Douyin one', NOW(), NOW())");
  BackendSql("INSERT INTO adv_origin_logs (userid, new_user, traceid, ip, user_agent, date, event_at, event_at_ns) VALUES "
             "(1, 1, 'wx1', '', '', '2026-01-01', 100, 0), (2, 0, 'wx1', '', '', '2026-01-01', 300, 0)");
  // The sample design folder that .env.example names loads.
  backend.Set("JSON_PATH", std::string(PLINDOR_SOURCE_DIR) + "/resource");
  backend.Set("JSON_VERSION", "json");
  Start();
  const std::string viewer = Auth(TokenOf("viewer"));
  auto page = Call("GET", "/api/channel/stat?page=1&pageSize=1", {viewer});
  EXPECT_EQ(boost::json::serialize(page),
            R"({"code":0,"data":{"page":1,"pageSize":1,"pageCount":2,"list":[{"id":1,"channel_id":"wx1",)"
            R"("name":"WeChat one","totalLogin":2,"totalNewUser":1,"lastAt":300}]},"msg":"OK"})");
  // Every enabled administrator may rename, whatever the role grants.
  EXPECT_EQ(Msg(Call("POST", "/api/channel/statEdit", {viewer}, R"({"id":2,"name":"renamed"})")), "OK");
  auto zero = Call("POST", "/api/channel/statEdit", {viewer}, R"({"id":0,"name":"x"})");
  EXPECT_EQ(Code(zero), 40001);
  EXPECT_EQ(zero.at("error"), "渠道主键不能为空");
  auto second = Call("GET", "/api/channel/stat?page=2&pageSize=1", {viewer});
  EXPECT_EQ(second.at("data").at("list").at(0).at("name"), "renamed");
  EXPECT_EQ(Code(Call("GET", "/api/channel/stat?page=x", {viewer})), 40001);
  EXPECT_NE(process->Output().find("当前加载的json配置路径为：" + std::string(PLINDOR_SOURCE_DIR) + "/resource/json"),
            std::string::npos);
}

TEST_F(CoreViews, DesignTablesComeSortedWithExactIntegersAndNeverClimbOut) {
  HttpDouble tables([](const RecordedRequest& r) {
    if (r.path == "/v1/item.json")
      return Reply{.body = R"([{"b":9007199254740993,"a":{"z":1,"y":2.5}},{"Name":"x","Id":-3}])"};
    if (r.path == "/v1/odd%3F.json") return Reply{.body = R"([{"k":"odd"}])"};
    if (r.path == "/v1/listed.json") return Reply{.status = 404, .reason = "Not Found", .body = "[]"};
    return Reply{.status = 404, .reason = "Not Found", .body = "<html>404</html>"};
  });
  backend.Set("ADMIN_JSON_RESOURCE_URL", tables.url() + "/");
  Start();
  EXPECT_EQ(Body("/api/download/json?version=v1&name=item.json"),
            R"([{"a":{"y":2.5,"z":1},"b":9007199254740993},{"Id":-3,"Name":"x"}])");
  EXPECT_EQ(Body("/api/download/json?version=v1&name=odd%3F.json"), R"([{"k":"odd"}])");
  EXPECT_EQ(Body("/api/download/json?version=v1&name=listed.json"), "[]");
  EXPECT_EQ(Code(Call("GET", "/api/download/json?version=v1&name=missing.json")), 40001);
  const std::size_t sent = tables.Requests().size();

  for (const char* target : {"/api/download/json?version=v1&name=../secret.json",
                             "/api/download/json?version=..&name=item.json",
                             "/api/download/json?version=v1&name=a/../../b",
                             "/api/download/json?version=v1&name=./item.json",
                             "/api/download/json?version=v1&name=..%5Csecret.json",
                             "/api/download/json?version=v1&name=%252e%252e/secret.json"}) {
    EXPECT_EQ(Body(target), R"({"code":40001,"msg":"参数错误"})") << target;
  }
  auto unnamed = Call("GET", "/api/download/json?version=v1");
  EXPECT_EQ(Code(unnamed), 40001);
  EXPECT_NE(Msg(unnamed).find("Name"), std::string::npos) << unnamed;
  EXPECT_EQ(tables.Requests().size(), sent) << "no refused download leaves the back end";
}

TEST_F(CoreViews, OperationLogListShowsTheRecordsOfEarlierRequests) {
  backend.Set("ADMIN_MODE", "e2e-views");
  Start();
  testsupport::RecordSubscriber records(backend.Get("NATS_STREAM") + ".admin_log");
  ASSERT_TRUE(records.ok());
  // A request's record is made once its answer is out, so each is awaited before the next
  // request: two records of requests close together may reach the stream in either order.
  auto store_next = [&](int n) {
    for (int i = 0; i < n; ++i) {
      auto text = records.Next();
      ASSERT_TRUE(text) << process->Output();
      Store(*text);
    }
  };
  const std::string admin = Auth(TokenOf("admin"));
  const std::string ops = Auth(TokenOf("ops"));
  store_next(2);  // the two logins
  Call("GET", "/api/channel/stat?page=1", {ops});
  store_next(1);
  Call("POST", "/api/channel/statEdit", {admin}, R"({"id":5,"name":"n"})");
  store_next(1);
  BackendSql("INSERT INTO admin_logs (environment, admin_id, method, url, host, path, access_ip, status_code, data, "
             "user_agent, timestamp, created_at) VALUES ('elsewhere', 1, 'GET', '', '', '/x', '', 200, '', '', NOW(), NOW()), "
             "('E2E-Views', 1, 'GET', '', '', '/x', '', 200, '', '', NOW(), NOW())");

  auto all = Call("GET", "/api/admin/logList?pageSize=10", {admin});
  ASSERT_EQ(Code(all), 0) << all;
  const auto& list = all.at("data").at("list").as_array();
  ASSERT_EQ(list.size(), 4u) << all;
  EXPECT_EQ(list[0].at("path"), "/api/channel/statEdit");
  EXPECT_EQ(list[0].at("adminName"), "admin");
  EXPECT_EQ(list[0].at("remark"), "修改渠道标识");
  EXPECT_EQ(list[1].at("path"), "/api/channel/stat");
  EXPECT_EQ(list[1].at("adminName"), "ops");
  EXPECT_EQ(list[1].at("remark"), "") << "a GET route has no operation name";
  EXPECT_EQ(list[1].at("environment"), "e2e-views");

  auto filtered = Call("GET", "/api/admin/logList?method=POST&path=/api/channel/statEdit", {admin});
  EXPECT_EQ(filtered.at("data").at("list").as_array().size(), 1u) << filtered;
  EXPECT_EQ(Call("GET", "/api/admin/logList?path=/api/channel/statEdit/", {admin}).at("data").at("list"), nullptr);

  // Any role but 1 sees its own records only, whatever admin_id it asks for.
  auto own = Call("GET", "/api/admin/logList?admin_id=1", {ops});
  EXPECT_EQ(own.at("data").at("list"), nullptr) << own;
  auto mine = Call("GET", "/api/admin/logList", {ops});
  const std::int64_t id = mine.at("data").at("list").at(0).at("id").as_int64();
  EXPECT_EQ(mine.at("data").at("list").at(0).at("admin_id"), 2);

  auto view = Call("GET", "/api/admin/logView?id=" + std::to_string(id), {ops});
  ASSERT_EQ(Code(view), 0) << view;
  EXPECT_EQ(view.at("data").at("remark"), "stored remark");
  EXPECT_TRUE(view.at("data").as_object().contains("data"));
  const std::int64_t others = list[0].at("id").as_int64();
  EXPECT_EQ(Msg(Call("GET", "/api/admin/logView?id=" + std::to_string(others), {ops})), "没有找到数据");
  EXPECT_EQ(Code(Call("GET", "/api/admin/logView?id=" + std::to_string(others), {admin})), 0);
  auto no_id = Call("GET", "/api/admin/logView", {admin});
  EXPECT_EQ(no_id.at("error"), "记录ID不能为空");
  auto one_bound = Call("GET", "/api/admin/logList?created_at[]=1", {admin});
  EXPECT_EQ(one_bound.at("error"), "生成时间必须选择一个区间或者留空");
  auto page_past = Call("GET", "/api/admin/logList?page=9", {admin});
  EXPECT_EQ(page_past.at("data").at("list"), boost::json::array());
  EXPECT_EQ(page_past.at("data").at("pageCount"), 1);
}

}  // namespace
}  // namespace admintest
