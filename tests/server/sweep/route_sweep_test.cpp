// The route sweep on the real binary, and the routes that reach outside programs and services
// with their own malformed cases against the doubles: a refused request runs nothing outside.
#include "tests/server/sweep/route_sweep.hpp"

#include <algorithm>
#include <filesystem>

namespace admintest {
namespace {

// Drives the back end over HTTP with malformed and oversized input and expects each such request
// to be refused in the route's own form. The table-wide tests take their cases from
// server::ApiGroups() or the sweep helpers, gather failures as text and assert once, so one run
// names every route that went wrong. The later tests aim at single routes and look twice: at the
// answer's code, then at what a double or a file recorded, since an error code alone doesn't prove
// that nothing ran. Settings go in before Start(), and requests and tokens come after it.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Serves both as the end of the parameter range and as the divisor handed to the sweeps, so the
// indexes 0 to 3 cover the whole table. Were the two to differ, some routes would go unswept
// without a failure.
constexpr std::size_t kShards = 4;

class RouteSweepShard : public RouteSweep, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(RouteSweepShard, EveryServedRouteAnswersItsFormToMalformedInput) {
  Start();
  auto failures = SweepTable(GetParam(), kShards);
  // An empty failure list also comes from a sweep that visited nothing. With 4 shards the floor is
  // 100 / 4 = 25, so each shard must sweep at least 26 routes.
  EXPECT_GT(swept_, 100u / kShards);
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures:\n" << Joined(failures);
}

INSTANTIATE_TEST_SUITE_P(Table, RouteSweepShard, ::testing::Range<std::size_t>(0, kShards));

class KeySweepShard : public RouteSweep, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(KeySweepShard, EachKeyOfEveryServedRouteAnswersItsFormToEachMalformedValueAlone) {
  // Takes the place of Start() in the two tests that work from the form keys of each route.
  StartNotingKeys();
  auto failures = SweepKeys(GetParam(), kShards);
  EXPECT_GT(swept_, 100u / kShards);
  // Most routes bind a form: a record that stays empty would sweep nothing.
  EXPECT_GT(keyed_, swept_);
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures:\n" << Joined(failures);
}

INSTANTIATE_TEST_SUITE_P(Table, KeySweepShard, ::testing::Range<std::size_t>(0, kShards));

// The routes that answer every line whatever size is asked (the first hundred levels, the top
// item spenders and players by logins, the design table's awards, every day): they echo the size
// but cut no page.
bool ListsEveryLine(std::string_view handler) {
  // Matched by handler name: a handler renamed without a change here loses its exemption and is
  // tested as a paging route.
  return handler == "LevelRanking" || handler == "ItemRanking" || handler == "LoginRanking" ||
         handler == "DashboardSevenAward" || handler == "DashboardDisconnectList";
}

// A route that answers a page of 10 when asked must refuse a page of 2 000 000, naming the key;
// one that its plain values don't bring to a page is listed, and most must be reached.
TEST_F(RouteSweep, EveryPagingRouteRefusesAPageOf2000000) {
  StartNotingKeys();
  // Unreached routes don't fail the test by themselves; they are printed when too few paging
  // routes were counted.
  std::vector<std::string> failures, unreached;
  std::size_t paging = 0;
  for (const server::RouteGroup& group : server::ApiGroups()) {
    for (const server::Route& route : group.routes) {
      const std::string path = std::string(group.prefix) + "/" + std::string(route.path);
      if (!route.serve || ListsEveryLine(route.handler)) continue;
      const std::vector<std::string> headers = HeadersFor(path);
      const std::vector<sweep::FormKey> keys = KeysOf(route, path, headers);
      const sweep::FormKey* size = sweep::PageSizeKey(keys);
      if (!size) continue;
      // Sends all of the route's keys with only the page size set to n. A request that gets no
      // answer, or a body that isn't JSON, becomes a null value.
      auto answer = [&](const std::string& n, sweep::Others others) {
        auto a = Send(route.method, path, headers, sweep::OneKey(keys, *size, n, others));
        boost::system::error_code ec;
        return a ? boost::json::parse(a->body, ec) : boost::json::value();
      };
      auto pages = [](const boost::json::value& v) {
        // The code is tested first because as_object() throws on anything but an object, such as
        // the null of a failed send.
        const auto* data = Code(v) == 0 ? v.as_object().if_contains("data") : nullptr;
        const auto* size = data && data->is_object() ? data->as_object().if_contains("pageSize") : nullptr;
        return size && *size == 10;
      };
      sweep::Others others = sweep::Others::Plain;
      boost::json::value ten = answer("10", others);
      // The assignment inside the call is deliberate: others keeps the mode that was tried last,
      // so the oversized request below differs from the one that gave a page in its size alone.
      if (!pages(ten)) ten = answer("10", others = sweep::Others::WithRanges);
      if (!pages(ten)) {
        unreached.push_back(path + ": " + boost::json::serialize(ten).substr(0, 160));
        continue;
      }
      // Counted only once a page of 10 came back, which shows that the other values are acceptable
      // and that a refusal of 2000000 is due to the size.
      ++paging;
      const boost::json::value huge = answer("2000000", others);
      // Any error is not enough: the message must hold the key's name followed by the out-of-range
      // text, or a route failing for another reason would pass.
      if (Code(huge) == 0 || Msg(huge).find(size->key + "超出范围") == std::string::npos)
        failures.push_back(path + ": " + boost::json::serialize(huge).substr(0, 200));
    }
  }
  EXPECT_TRUE(failures.empty()) << Joined(failures);
  // Guards against a test that passes because its plain values stopped bringing routes to a page.
  EXPECT_GE(paging, 28u) << "paging routes reached: " << paging << "; not reached:\n" << Joined(unreached);
  EXPECT_TRUE(Alive());
}

// A notice of half a megabyte is refused and not kept; a material row of 5 000 000 cannot become
// equipment by an edit that sends its type alone.
TEST_F(RouteSweep, AHugeNoticeAndALoadoutTurnedIntoEquipmentAreRefused) {
  Start();
  const std::string token = AdminToken();
  auto notice = Post("/api/gm/notices",
                     R"({"key":"big","type":"1","start_at":1,"end_at":2,"interval":60,"content":")" +
                         std::string(512 << 10, 'n') + "\"}",
                     token);
  EXPECT_EQ(Code(notice), 1) << Msg(notice);
  auto listed = Call("GET", "/api/gm/notices", {Auth(token)});
  // Searches for the key with its quotes, so that only a whole JSON string equal to big counts as
  // a kept notice.
  EXPECT_EQ(boost::json::serialize(listed).find("\"big\""), std::string::npos)
      << boost::json::serialize(listed).substr(0, 200);

  auto row = Post("/api/retrofit/edit", R"({"groupId":1,"name":"ore","type":3,"mid":8,"nums":5000000,"status":1})",
                  token);
  ASSERT_EQ(Code(row), 0) << row;
  auto rows = Call("GET", "/api/retrofit/list", {Auth(token)});
  // The id is read from the first row, which is the row just made only while the list holds
  // exactly one.
  ASSERT_EQ(rows.at("data").at("list").as_array().size(), 1u) << rows;
  const std::int64_t id = rows.at("data").at("list").at(0).at("id").as_int64();
  // The edit carries no nums, so the amount that makes it unacceptable is known only from the
  // stored row.
  auto turned = Post("/api/retrofit/edit", R"({"id":)" + std::to_string(id) + R"(,"type":2,"mid":1001})", token);
  EXPECT_NE(Code(turned), 0) << turned;
  rows = Call("GET", "/api/retrofit/list", {Auth(token)});
  // Reads the row again, because a refusal could still have followed a write; the type must remain
  // 3.
  EXPECT_EQ(rows.at("data").at("list").at(0).at("type"), 3) << rows;
}

TEST_F(RouteSweep, TheClockRunsItsCommandOnlyForADateThatExists) {
  Start();
  const std::string token = AdminToken();
  // Several dates have the right shape but name no real moment: 30 February, 29 February in 2023
  // (not a leap year), month 13, hour 25. Others break the shape or carry shell syntax.
  for (const char* date : {"", "x", "2023-02-30 00:00:00", "2023-02-29 12:00:00", "2024-13-01 00:00:00",
                           "2024-01-01 25:00:00", "0000-00-00 00:00:00", "10000-01-01 00:00:00",
                           "2024-01-01 00:00:00; reboot", "$(id)"}) {
    auto a = Post("/api/gm/editServerDate", std::string(R"({"date":")") + date + "\"}", token);
    EXPECT_NE(Code(a), 0) << date << ": " << a;
  }
  for (const char* body : {R"({"date":20240101})", R"({"date":["2024-01-01 00:00:00"]})", "{\"date\":"})
    EXPECT_NE(Code(Post("/api/gm/editServerDate", body, token)), 0) << body;
  // Looked at once after all the requests, so a single run of the command by any of them would
  // show.
  EXPECT_FALSE(std::filesystem::exists(tools_ / "dated")) << testsupport::ReadFile(tools_ / "dated");
  EXPECT_TRUE(Alive());
}

TEST_F(RouteSweep, TheToolRestartRunsItsScriptOnlyForAPlainVersion) {
  Start();
  const std::string token = AdminToken();
  for (std::string version : {std::string("1.0.2;id"), std::string("$(id)"), std::string("../../bin/sh"),
                              std::string("1.0.2\n2"), std::string(512 << 10, '1')}) {
    auto a = Post("/api/gm/tools/restart", R"({"version":")" + version + "\"}", token);
    // Prints only the first 40 characters, as one of the versions is 524288 characters long.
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
    // The ids probe the edges of a signed 64-bit integer: 9223372036854775807 is the largest that
    // fits, and 9223372036854775808 is one too many. Each of the 7 bodies goes to both paths, 14
    // requests in all.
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
  // Balances cover zero, negatives, the smallest 64-bit value, one past the largest, a string and
  // a fraction; then come bad user ids with a good balance, a missing balance and a body cut
  // short.
  for (const char* body : {R"({"userId":4242,"balance":0})", R"({"userId":4242,"balance":-1})",
                           R"({"userId":4242,"balance":-9223372036854775808})",
                           R"({"userId":4242,"balance":9223372036854775808})", R"({"userId":4242,"balance":"30"})",
                           R"({"userId":4242,"balance":1.5})", R"({"userId":0,"balance":30})",
                           R"({"userId":-4242,"balance":30})", R"({"userId":9223372036854775807,"balance":30})",
                           R"({"userId":4242})", "{\"userId\":4242,\"balance\":"}) {
    auto a = Post("/api/gm/msdSettle", body, token);
    EXPECT_NE(Code(a), 0) << body << ": " << a;
  }
  // Both payment doubles must have seen no call, since an error answered after paying would still
  // give a code other than 0.
  EXPECT_TRUE(platforms_.Seen(testsupport::PayEndpoint::WxPay).empty());
  EXPECT_TRUE(platforms_.Seen(testsupport::PayEndpoint::DyPay).empty());
  EXPECT_TRUE(Alive());
}

TEST_F(RouteSweep, ASettlementBeyondTheRecordedRangeIsRefusedBeforePaying) {
  backend.Set("ADMIN_MODE", "release");
  Start();
  // 3000000000 fits in 64 bits but exceeds 2147483647, the largest signed 32-bit value, so merely
  // parsing the number doesn't refuse it.
  auto a = Post("/api/gm/msdSettle", R"({"userId":4242,"balance":3000000000})", AdminToken());
  EXPECT_NE(Code(a), 0) << a;
  EXPECT_TRUE(platforms_.Seen(testsupport::PayEndpoint::WxPay).empty());
}

// Its errors are statuses: 403 with the envelope for a bad form, 500 with a message otherwise.
TEST_F(RouteSweep, TheChatDownloadAnswersItsFormForPathsThatDoNotExist) {
  Start();
  const std::string token = AdminToken();
  for (const char* path : {"", "x", "../../etc/passwd", "%zz", "%00", "2023-02-30/1.log", "/", "a?b=c#d"}) {
    // The path is appended without escaping, so the server itself meets the broken escape %zz, the
    // encoded zero byte %00 and the raw ? and #.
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
  // The end level is the largest signed 64-bit value: a walk from 1 up to it would never finish in
  // practice, so the limit has to be checked before the loop.
  auto a = Call("GET", "/api/dash/heroLevelDistribution?server_id=1&startLevel=1&endLevel=9223372036854775807",
                {Auth(AdminToken())});
  EXPECT_NE(Code(a), 0) << a;
  EXPECT_TRUE(Alive());
}

}  // namespace
}  // namespace admintest
