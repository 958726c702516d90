// Scheduled notices per environment with their status rules, through the service and its
// routes, and the in-memory notices through theirs.
#include "plindor/service/gm/notice.hpp"

#include "plindor/api/gm/notice.hpp"
#include "plindor/schema/model/admin_notice.hpp"
#include "tests/middleware/chain.hpp"
#include "tests/service/admin_databases.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <chrono>
#include <cstdlib>

namespace plindor::service {
namespace {

constexpr std::int64_t kNow = 1'700'000'000;

// Drives the scheduled notices directly, with a clock stopped at kNow, and through the routes. The
// environment comes from ADMIN_MODE, which is process-wide: SetUp fixes it to release, tests
// switch it to move between environments, and TearDown unsets it so that it doesn't reach other
// tests.
class Notices : public AdminDatabases {
 protected:
  void SetUp() override {
    AdminDatabases::SetUp();
    setenv("ADMIN_MODE", "release", 1);
    for (auto [method, path, handler] : std::initializer_list<std::tuple<const char*, const char*, http::Handler>>{
             {"POST", "/api/notice/add", api::NoticeAdd},
             {"GET", "/api/gm/notices", api::GetNoticeList},
             {"POST", "/api/gm/notices", api::AddNotice},
             {"POST", "/api/gm/del_notice", api::DelNotice}})
      engine.Handle(method, path, {handler});
  }
  void TearDown() override {
    unsetenv("ADMIN_MODE");
    AdminDatabases::TearDown();
  }

  // An id of 0 makes Add create a row; any other id makes it edit that row. The end is two hours
  // after kNow, so each start used here lies before it.
  static forms::NoticeV2AddReq Req(std::int64_t start, std::int64_t id = 0) {
    forms::NoticeV2AddReq r;
    r.Id = id;
    r.ServerIds = {0};
    r.NoticeType = 1;
    r.Content = "maintenance";
    r.SendInterval = 5;
    r.StartAt = start;
    r.EndAt = kNow + 7200;
    return r;
  }
  // Looks the row up by id alone, whatever ADMIN_MODE says, so a test can check that a row of
  // another environment was left as it was. The result is dereferenced unchecked, so the id must
  // exist.
  model::AdminNotice Row(std::int64_t id) {
    auto t = Backend().AdminNotice();
    return *t.Where(t.ID.Eq(id)).First();
  }
  boost::json::object Ask(const std::string& method, const std::string& target, const std::string& body = {}) {
    middleware::testing::Req q{.method = method, .target = target, .body = body};
    q.headers.push_back({"Content-Type", "application/json"});
    auto c = middleware::testing::Serve(engine, q);
    return boost::json::parse(c.ResponseBody()).as_object();
  }

  // The handlers in SetUp are not given this object, so its stopped clock governs the direct calls
  // only.
  sNotice notices{[] { return kNow; }};
  http::Engine engine;
};

TEST_F(Notices, StatusFollowsTheStartAndOnlyRunningOrPendingOnesCancel) {
  ASSERT_EQ(notices.Add({}, Req(kNow + 3600)).code, 0);  // id 1: not started
  ASSERT_EQ(notices.Add({}, Req(kNow - 60)).code, 0);    // id 2: running
  EXPECT_EQ(Row(1).Status, kNoticeNotStarted);
  EXPECT_EQ(Row(2).Status, kNoticeRunning);
  EXPECT_EQ(Row(2).ServerIds, "[0]");
  EXPECT_EQ(Row(2).Environment, "release");
  EXPECT_EQ(Row(2).MsgID.size(), 32u);
  EXPECT_EQ(Row(2).CreatedAt, kNow);

  EXPECT_EQ(notices.Cancel({}, 2).code, 0);
  EXPECT_EQ(Row(2).Status, kNoticeStopped);
  auto again = notices.Cancel({}, 2);
  EXPECT_EQ(again.code, 40001);
  EXPECT_EQ(again.msg, "广播未在运行，无需终止");
  EXPECT_EQ(notices.Cancel({}, 0).msg, "ID不能空，操作失败！");

  auto past = Req(0, 2);  // a start of 0 keeps the stored start
  past.Content = "edited";
  // The edit keeps both the start of kNow - 60 and the stopped status. That start alone would read
  // as running, so an edit without a new start does not revive a cancelled notice. The later edit
  // to kNow + 60 does set the status again, to not started.
  ASSERT_EQ(notices.Add({}, past).code, 0);
  EXPECT_EQ(Row(2).Status, kNoticeStopped);
  EXPECT_EQ(Row(2).Content, "edited");
  EXPECT_EQ(Row(2).StartAt, kNow - 60);
  ASSERT_EQ(notices.Add({}, Req(kNow + 60, 2)).code, 0);
  EXPECT_EQ(Row(2).Status, kNoticeNotStarted);
  EXPECT_EQ(notices.Cancel({}, 1).code, 0);
}

TEST_F(Notices, EachEnvironmentSeesOnlyItsOwnRows) {
  ASSERT_EQ(notices.Add({}, Req(kNow)).code, 0);
  setenv("ADMIN_MODE", "debug", 1);
  auto empty = notices.List({}, 0, 0);
  // Page 0 and size 0 fall back to 1 and 10, and no rows give a null list rather than an empty
  // array.
  EXPECT_EQ(boost::json::serialize(*empty.data), R"({"page":1,"pageSize":10,"pageCount":0,"list":null})");
  auto other = notices.Cancel({}, 1);
  EXPECT_EQ(other.code, 50001);
  EXPECT_EQ(other.msg, "未找到广播记录");
  ASSERT_EQ(notices.Add({}, Req(kNow + 10, 1)).code, 0);  // changes nothing there, still success
  // A start equal to kNow already counts as running. Ids are shared by the environments, so these
  // rows get 2 and 3, and with one row a page the newest, id 3, is page 1 of 2.
  ASSERT_EQ(notices.Add({}, Req(kNow)).code, 0);
  ASSERT_EQ(notices.Add({}, Req(kNow)).code, 0);

  auto debug = notices.List({}, 1, 1);
  const auto& d = debug.data->as_object();
  EXPECT_EQ(d.at("pageCount").as_int64(), 2);
  ASSERT_EQ(d.at("list").as_array().size(), 1u);
  const auto& newest = d.at("list").at(0).as_object();
  EXPECT_EQ(newest.at("id").as_int64(), 3);
  EXPECT_EQ(newest.at("statusName").as_string(), "运行中");
  EXPECT_EQ(newest.at("statusTag").as_string(), "info");
  EXPECT_EQ(newest.at("typeName").as_string(), "普通广播");
  setenv("ADMIN_MODE", "release", 1);
  auto release = notices.List({}, 1, 10);
  ASSERT_EQ(release.data->at("list").as_array().size(), 1u);
  // The edit sent from debug carried a start of kNow + 10, which would have turned row 1 to not
  // started had it matched.
  EXPECT_EQ(Row(1).Status, kNoticeRunning);

  // Names that the column's collation would take for "debug" are other environments.
  for (const char* look_alike : {"Debug", "DEBUG", "debug "}) {
    SCOPED_TRACE(look_alike);
    setenv("ADMIN_MODE", look_alike, 1);
    EXPECT_EQ(notices.List({}, 1, 10).data->at("pageCount").as_int64(), 0);
    EXPECT_EQ(notices.Cancel({}, 3).msg, "未找到广播记录");
    ASSERT_EQ(notices.Add({}, Req(kNow + 10, 3)).code, 0);
    EXPECT_EQ(Row(3).Status, kNoticeRunning);
  }
}

TEST_F(Notices, AddRouteChecksItsForm) {
  // The route is not given the stopped clock, so the window is laid one to two hours ahead of the
  // real time; times around kNow would lie in the past.
  std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
  std::string window = R"(,"start_at":)" + std::to_string(now + 3600) + R"(,"end_at":)" + std::to_string(now + 7200);
  // Server 0 stands for all servers and can't be combined with another id, here 3.
  auto both = Ask("POST", "/api/notice/add",
                  R"({"server_ids":[0,3],"notice_type":1,"content":"x","send_interval":1)" + window + "}");
  EXPECT_EQ(both["code"].as_int64(), 40001);
  EXPECT_EQ(both["msg"].as_string(), "参数错误");
  EXPECT_EQ(both["error"].as_string(), "选择全服时不能再选择其他服务器");
  auto ok = Ask("POST", "/api/notice/add",
                R"({"server_ids":[3,5],"notice_type":2,"content":"x","send_interval":1)" + window + "}");
  ASSERT_EQ(ok["code"].as_int64(), 0) << ok;
  EXPECT_EQ(Row(1).ServerIds, "[3,5]");
  EXPECT_EQ(Row(1).Status, kNoticeNotStarted);
}

TEST_F(Notices, InMemoryNoticesAddListAndDelete) {
  std::string body = R"({"content":"stop at 10","start_at":1,"end_at":2,"interval":3})";
  EXPECT_EQ(boost::json::serialize(Ask("POST", "/api/gm/notices", body)), R"({"code":0,"msg":"","data":null})");
  Ask("POST", "/api/gm/notices", body);
  Ask("POST", "/api/gm/notices", R"({"type":"t","content":"keyed","key":"k1"})");
  auto list = Ask("GET", "/api/gm/notices");
  ASSERT_EQ(list["code"].as_int64(), 0);
  const auto& items = list["data"].at("list").as_array();
  // Three posts leave two entries: the body without type and key, posted twice, is kept once,
  // under the default type and a generated key of 32 characters.
  ASSERT_EQ(items.size(), 2u) << list;
  std::string id;
  for (const auto& i : items) {
    if (i.at("key").as_string() == "k1") continue;
    id = i.at("key").as_string();
    EXPECT_EQ(i.at("type").as_string(), "stopServerNotice");
    EXPECT_FALSE(i.as_object().contains("last"));
  }
  ASSERT_EQ(id.size(), 32u);
  EXPECT_EQ(Ask("POST", "/api/gm/del_notice", R"({"id":")" + id + R"("})")["code"].as_int64(), 0);
  auto gone = Ask("POST", "/api/gm/del_notice", R"({"id":")" + id + R"("})");
  EXPECT_EQ(boost::json::serialize(gone), R"({"code":1,"msg":"广播记录已被删除或不存在","data":null})");
  EXPECT_EQ(Ask("POST", "/api/gm/del_notice", R"({"id":"k1"})")["code"].as_int64(), 0);

  // 1 << 20 is 1048576 bytes, over the limit of 65536. The refused notice must not be stored
  // either: with both earlier entries deleted, the list ends up null.
  auto huge = Ask("POST", "/api/gm/notices", R"({"content":")" + std::string(1 << 20, 'x') + R"("})");
  EXPECT_EQ(boost::json::serialize(huge), R"({"code":1,"msg":"content超出范围：最多65536字节","data":null})");
  EXPECT_TRUE(Ask("GET", "/api/gm/notices")["data"].at("list").is_null());
}

}  // namespace
}  // namespace plindor::service
