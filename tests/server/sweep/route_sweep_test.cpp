// The route sweep on the real binary, and the routes that reach outside programs and services
// with their own malformed cases against the doubles: a refused request runs nothing outside.
#include "tests/server/sweep/route_sweep.hpp"

#include <algorithm>
#include <filesystem>

namespace admintest {
namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

constexpr std::size_t kShards = 4;

class RouteSweepShard : public RouteSweep, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(RouteSweepShard, EveryServedRouteAnswersItsFormToMalformedInput) {
  Start();
  auto failures = SweepTable(GetParam(), kShards);
  EXPECT_GT(swept_, 100u / kShards);
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures:\n" << Joined(failures);
}

INSTANTIATE_TEST_SUITE_P(Table, RouteSweepShard, ::testing::Range<std::size_t>(0, kShards));

TEST_F(RouteSweep, TheClockRunsItsCommandOnlyForADateThatExists) {
  Start();
  const std::string token = AdminToken();
  for (const char* date : {"", "x", "2023-02-30 00:00:00", "2023-02-29 12:00:00", "2024-13-01 00:00:00",
                           "2024-01-01 25:00:00", "0000-00-00 00:00:00", "10000-01-01 00:00:00",
                           "2024-01-01 00:00:00; reboot", "$(id)"}) {
    auto a = Post("/api/gm/editServerDate", std::string(R"({"date":")") + date + "\"}", token);
    EXPECT_NE(Code(a), 0) << date << ": " << a;
  }
  for (const char* body : {R"({"date":20240101})", R"({"date":["2024-01-01 00:00:00"]})", "{\"date\":"})
    EXPECT_NE(Code(Post("/api/gm/editServerDate", body, token)), 0) << body;
  EXPECT_FALSE(std::filesystem::exists(tools_ / "dated")) << testsupport::ReadFile(tools_ / "dated");
  EXPECT_TRUE(Alive());
}

TEST_F(RouteSweep, TheToolRestartRunsItsScriptOnlyForAPlainVersion) {
  Start();
  const std::string token = AdminToken();
  for (std::string version : {std::string("1.0.2;id"), std::string("$(id)"), std::string("../../bin/sh"),
                              std::string("1.0.2\n2"), std::string(1 << 20, '1')}) {
    auto a = Post("/api/gm/tools/restart", R"({"version":")" + version + "\"}", token);
    EXPECT_NE(Code(a), 0) << version.substr(0, 40) << ": " << a;
  }
  for (const char* body : {R"({"version":102})", R"({"version":null})", R"({"version":["1"]})", "["})
    EXPECT_NE(Code(Post("/api/gm/tools/restart", body, token)), 0) << body;
  EXPECT_FALSE(std::filesystem::exists(tools_ / "restarted")) << testsupport::ReadFile(tools_ / "restarted");
  EXPECT_TRUE(Alive());
}

TEST_F(RouteSweep, DeploymentsOfTargetsThatDoNotExistReachNoHost) {
  Start();
  const std::string token = AdminToken();
  for (const char* path : {"/api/deploy/task", "/api/deploy/stop"}) {
    for (const char* body :
         {R"({"id":9223372036854775807,"type":1,"version":"1.0.0","stop_type":2})",
          R"({"id":-1,"type":1,"version":"1.0.0","stop_type":2})",
          R"({"type":2,"ids":[0,-1,9223372036854775807],"version":"1.0.0","stop_type":9})",
          R"({"type":2,"ids":[9223372036854775808],"version":"1.0.0","stop_type":9})",
          R"({"type":2,"ids":["1"],"version":"1.0.0"})", R"({"type":3,"id":1,"version":"1.0.0","stop_type":7})",
          R"({"type":1,"id":1,"version":"1.0.0;id","stop_type":5})"}) {
      auto a = Post(path, body, token);
      EXPECT_NE(Code(a), 0) << path << " " << body << ": " << a;
    }
  }
  EXPECT_TRUE(docker_.Execs().empty());
  EXPECT_TRUE(Alive());
}

TEST_F(RouteSweep, ARefusedSettlementPaysNothing) {
  backend.Set("ADMIN_MODE", "release");
  Start();
  const std::string token = AdminToken();
  for (const char* body : {R"({"userId":4242,"balance":0})", R"({"userId":4242,"balance":-1})",
                           R"({"userId":4242,"balance":-9223372036854775808})",
                           R"({"userId":4242,"balance":9223372036854775808})", R"({"userId":4242,"balance":"30"})",
                           R"({"userId":4242,"balance":1.5})", R"({"userId":0,"balance":30})",
                           R"({"userId":-4242,"balance":30})", R"({"userId":9223372036854775807,"balance":30})",
                           R"({"userId":4242})", "{\"userId\":4242,\"balance\":"}) {
    auto a = Post("/api/gm/msdSettle", body, token);
    EXPECT_NE(Code(a), 0) << body << ": " << a;
  }
  EXPECT_TRUE(platforms_.Seen(testsupport::PayEndpoint::WxPay).empty());
  EXPECT_TRUE(platforms_.Seen(testsupport::PayEndpoint::DyPay).empty());
  EXPECT_TRUE(Alive());
}

TEST_F(RouteSweep, ASettlementBeyondTheRecordedRangeIsRefusedBeforePaying) {
  backend.Set("ADMIN_MODE", "release");
  Start();
  auto a = Post("/api/gm/msdSettle", R"({"userId":4242,"balance":3000000000})", AdminToken());
  EXPECT_NE(Code(a), 0) << a;
  EXPECT_TRUE(platforms_.Seen(testsupport::PayEndpoint::WxPay).empty());
}

// Its errors are statuses: 403 with the envelope for a bad form, 500 with a message otherwise.
TEST_F(RouteSweep, TheChatDownloadAnswersItsFormForPathsThatDoNotExist) {
  Start();
  const std::string token = AdminToken();
  for (const char* path : {"", "x", "../../etc/passwd", "%zz", "%00", "2023-02-30/1.log", "/", "a?b=c#d"}) {
    auto a = testsupport::Request(backend.port(), "GET", std::string("/api/chat/download?path=") + path,
                                  {Auth(token)});
    ASSERT_TRUE(a) << path;
    EXPECT_TRUE(a->status == 403 || a->status == 500) << path << ": " << a->status;
    boost::system::error_code ec;
    auto v = boost::json::parse(a->body, ec);
    EXPECT_TRUE(!ec && v.is_object() && v.as_object().contains("msg")) << path << ": " << a->body;
  }
  EXPECT_TRUE(Alive());
}

TEST_F(RouteSweep, AWalkedRangeBeyondItsLimitIsRefusedBeforeTheWork) {
  Start();
  auto a = Call("GET", "/api/dash/heroLevelDistribution?server_id=1&startLevel=1&endLevel=9223372036854775807",
                {Auth(AdminToken())});
  EXPECT_NE(Code(a), 0) << a;
  EXPECT_TRUE(Alive());
}

}  // namespace
}  // namespace admintest
