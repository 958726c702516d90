#include "plindor/middleware/logger.hpp"
#include "plindor/platform/bind/text.hpp"
#include "plindor/platform/json/write.hpp"
#include "plindor/platform/utf8.hpp"

#include "plindor/api/core/ping.hpp"
#include "plindor/middleware/record_sender.hpp"
#include "plindor/middleware/recover.hpp"
#include "plindor/platform/log/counted.hpp"
#include "plindor/platform/log/access_limit.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/utility/token.hpp"
#include "tests/middleware/chain.hpp"
#include "tests/middleware/token_spelling.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/process.hpp"
#include "tests/support/wait.hpp"
#include "tests/support/zone.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

namespace plindor::middleware {
namespace {

using namespace std::chrono_literals;
using testing::Req;
using testing::Serve;

constexpr const char* kToken = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJ1c2VyX2lkIjo3fQ.c2lnbmF0dXJl";

struct Published {
  std::vector<boost::json::object> records;
  std::vector<RecordOwner> owners;
  RecordPublisher Publisher() {
    return [this](std::string r, RecordOwner owner) {
      records.push_back(boost::json::parse(r).as_object());
      owners.push_back(owner);
    };
  }
};

TEST(AdminLogRecord, HoldsEveryFieldInOrderWithTheSecretsReplaced) {
  testsupport::ScopedZone zone("Asia/Shanghai");
  setenv("ADMIN_MODE", "release", 1);
  http::Engine e;
  e.Handle("POST", "/api/user/login", {[](http::Context& c) {
             c.Data(200, "application/json; charset=utf-8",
                    std::string(R"({"code":0,"data":{"token":"new.token.text","menu":")") + kToken +
                        R"("},"msg":"OK"})");
           }});
  http::Context c = Serve(e, Req{.method = "POST",
                                 .target = "/api/user/login?authorization=q.t.s&b=2&a=x%20y&a=1",
                                 .headers = {{"Host", "admin.example:8080"},
                                             {"user-agent", "probe/1.0"},
                                             {"authorization", kToken},
                                             {"TOKEN", "m2m-secret"},
                                             {"x-trace", "1"},
                                             {"X-Trace", "2"},
                                             {"content-type", "application/json"}},
                                 .body = R"({"user_name":"amy","password":"s3cret"})"});
  auto at = std::chrono::sys_days(std::chrono::year(2024) / 5 / 1) + 4h + 5min + 6s + 120ms;
  std::string json = BuildAdminLog(c, 7, 12'999us, at);
  unsetenv("ADMIN_MODE");

  EXPECT_EQ(json,
            R"({"id":0,"environment":"release","admin_id":7,"app_id":"admin","user_agent":"probe/1.0","method":"POST",)"
            R"("url":"http://admin.example:8080/api/user/login?authorization=******\u0026b=2\u0026a=x%20y\u0026a=1",)"
            R"("host":"admin.example:8080","path":"/api/user/login",)"
            R"("get_data":"{\"a\":[\"x y\",\"1\"],\"authorization\":[\"******\"],\"b\":[\"2\"]}",)"
            R"("post_data":"{\"user_name\":\"amy\",\"password\":\"******\"}",)"
            R"("header_data":"{\"Authorization\":[\"******\"],\"Content-Type\":[\"application/json\"],)"
            R"(\"Token\":[\"******\"],\"User-Agent\":[\"probe/1.0\"],\"X-Trace\":[\"1\",\"2\"]}",)"
            R"("access_ip":"10.1.2.3","status_code":200,"error_message":"",)"
            R"("data":"{\"code\":0,\"data\":{\"token\":\"******\",\"menu\":\"******\"},\"msg\":\"OK\"}",)"
            R"("latency":12,"timestamp":"2024-05-01T12:05:06.12+08:00","created_at":"0001-01-01T00:00:00Z",)"
            R"("name":"","remark":""})");
  EXPECT_EQ(json.find("s3cret"), std::string::npos);
  EXPECT_EQ(json.find("m2m-secret"), std::string::npos);
  EXPECT_EQ(json.find(kToken), std::string::npos);
}

// A token in any header, and every cookie, is masked whole: also a token of another request than
// the one the record is of, and one sent elsewhere than in Authorization.
TEST(AdminLogRecord, MasksTokensInEveryHeader) {
  http::Engine e;
  e.Handle("GET", "/api/user/me", {[](http::Context& c) { c.String(200, "ok"); }});
  const std::string other = "eyJhbGciOiJIUzI1NiJ9.eyJpZCI6OX0.b3RoZXI";
  http::Context c = Serve(e, Req{.target = "/api/user/me",
                                 .headers = {{"cookie", "theme=dark; lang=zh"},
                                             {"proxy-authorization", "Basic dXNlcjpwdw=="},
                                             {"x-token", kToken},
                                             {"x-forwarded-auth", "Bearer " + other},
                                             {"referer", "http://admin.example/?t=" + other},
                                             {"x-trace", "7"}}});
  std::string json = BuildAdminLog(c, 0, 0ns, std::chrono::system_clock::now());
  EXPECT_EQ(boost::json::parse(json).at("header_data").as_string(),
            R"({"Cookie":["******"],"Proxy-Authorization":["******"],"Referer":["******"],)"
            R"("X-Forwarded-Auth":["******"],"X-Token":["******"],"X-Trace":["7"]})");
  EXPECT_EQ(json.find(kToken), std::string::npos);
  EXPECT_EQ(json.find(other), std::string::npos);
  EXPECT_EQ(json.find("dXNlcjpwdw"), std::string::npos);
}

// Any signed token, not only the request's own, is masked in every field of the record and of the
// access line, however it is spelled and whatever names it.
TEST(AdminLogRecord, MasksAnyTokenWhereverItStands) {
  using testing::Dots;
  using testing::PercentAll;
  const std::string t = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJ1c2VyX2lkIjo5fQ.b3RoZXItc2lnbmF0dXJl";
  const std::string sig = t.substr(t.rfind('.') + 1);
  http::Engine e;
  e.Handle("POST", "/api/user/login", {[&](http::Context& c) {
             c.Data(200, "application/json", R"({"code":0,"data":{"seen":")" + t + R"("}})");
           }});
  http::Context c = Serve(e, Req{.method = "POST",
                                 .target = "/api/user/login?next=" + Dots(t, "%252E") + "&page=2&note=see+" + t,
                                 .headers = {{"Host", "admin.example"},
                                             {"user-agent", "probe " + t},
                                             {"x-auth", PercentAll(t)},
                                             {"x-forwarded-auth", "Bearer%20" + Dots(t, "%2E")},
                                             {"content-type", "application/json"}},
                                 .body = R"({"user_name":"ops","password":"pw","t":")" + t +
                                         R"(","deep":{"list":["x",")" + t + R"( and text"]}})"});
  std::string json = BuildAdminLog(c, 0, 0ns, std::chrono::system_clock::now());
  for (const std::string& spelled : {sig, PercentAll(sig)}) EXPECT_EQ(json.find(spelled), std::string::npos) << json;
  auto record = boost::json::parse(json).as_object();
  EXPECT_EQ(record.at("post_data").as_string(),
            R"({"user_name":"ops","password":"******","t":"******","deep":{"list":["x","****** and text"]}})");
  EXPECT_EQ(record.at("get_data").as_string(), R"({"next":["******"],"note":["******"],"page":["2"]})");
  EXPECT_EQ(record.at("url").as_string(), "http://admin.example/api/user/login?next=******&page=2&note=see+******");
  EXPECT_EQ(record.at("header_data").as_string(),
            R"({"Content-Type":["application/json"],"User-Agent":["******"],"X-Auth":["******"],)"
            R"("X-Forwarded-Auth":["******"]})");
  EXPECT_EQ(record.at("user_agent").as_string(), "probe ******");
  EXPECT_EQ(record.at("data").as_string(), R"({"code":0,"data":{"seen":"******"}})");

  auto line = AccessFields(c, 0ns);
  EXPECT_EQ(line["get"], "next=%2A%2A%2A%2A%2A%2A&note=%2A%2A%2A%2A%2A%2A&page=2");
  EXPECT_EQ(line["ua"], "probe ******");
}

TEST(AdminLogRecord, GetHasNoPostDataAndBadUtf8IsReplaced) {
  http::Engine e;
  e.Handle("GET", "/api/dash/console", {[](http::Context& c) { c.String(200, "\xff\xfe ok"); }});
  http::Context c = Serve(e, Req{.target = "/api/dash/console", .body = "ignored for GET"});
  std::string json = BuildAdminLog(c, 0, 0ns, std::chrono::system_clock::now());
  EXPECT_EQ(boost::json::parse(json).at("post_data").as_string(), "");
  EXPECT_NE(json.find(R"("data":"\ufffd\ufffd ok")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("url":"http:///api/dash/console")"), std::string::npos) << json;

  // A non-GET body that is no UTF-8 is kept, its bad bytes replaced when written.
  http::Context post = Serve(e, Req{.method = "POST", .target = "/x", .body = "password=\xff&x=\xc3\x28"});
  std::string posted = BuildAdminLog(post, 0, 0ns, std::chrono::system_clock::now());
  EXPECT_NE(posted.find(R"("post_data":"password=******\u0026x=\ufffd(")"), std::string::npos) << posted;
}

// Every text of a record fits its admin_logs column as a strict server counts it (a varchar its
// characters, a text its bytes, after the writer's replacement of bytes that are no UTF-8): one
// that would not is cut at a whole character and marked; one that fits stays whole.
TEST(AdminLogRecord, EachTextFitsItsColumn) {
  auto characters = [](std::string_view s) { return CountCharacters(s); };
  auto repeat = [](std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  struct Case {
    const char* name;
    std::string member;
    Req req;
    std::string environment;
    std::size_t room;  // of the column
    bool in_characters;
    std::size_t written;  // the text's size as sent
    bool cut;
  };
  const std::string ipv6 = "2001:0db8:85a3:0000:0000:8a2e:0370:7334";
  const std::vector<Case> cases = {
      {"an agent of as many characters as its column", "user_agent",
       Req{.headers = {{"User-Agent", repeat("中", 512)}}}, "", 512, true, 1536, false},
      {"one character more", "user_agent", Req{.headers = {{"User-Agent", repeat("中", 513)}}}, "", 512, true, 1539,
       true},
      {"300 characters of 900 bytes", "user_agent", Req{.headers = {{"User-Agent", repeat("中", 300)}}}, "", 512, true,
       900, false},
      {"bytes that are no UTF-8, each a character", "user_agent",
       Req{.headers = {{"User-Agent", std::string(612, '\xff')}}}, "", 512, true, 612, true},
      {"a method of its column's width", "method", Req{.method = std::string(64, 'M')}, "", 64, true, 64, false},
      {"a longer method", "method", Req{.method = std::string(80, 'M')}, "", 64, true, 80, true},
      {"an IPv6 address", "access_ip", Req{.client_ip = ipv6}, "", 64, true, ipv6.size(), false},
      {"an address longer than any", "access_ip", Req{.client_ip = std::string(100, 'f')}, "", 64, true, 100, true},
      {"a long environment", "environment", Req{}, std::string(100, 'e'), 64, true, 100, true},
      {"a host of a text column's bytes", "host", Req{.headers = {{"Host", std::string(65'535, 'h')}}}, "", 65'535,
       false, 65'535, false},
      {"a host that is no UTF-8 grows when written", "host",
       Req{.headers = {{"Host", std::string(30'000, '\xfe')}}}, "", 65'535, false, 30'000, true},
  };
  http::Engine e;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    if (!k.environment.empty()) setenv("ADMIN_MODE", k.environment.c_str(), 1);
    http::Context c = Serve(e, k.req);
    std::string json = BuildAdminLog(c, 7, 0ns, std::chrono::system_clock::now());
    unsetenv("ADMIN_MODE");
    std::string text(boost::json::parse(json).at(k.member).as_string());
    EXPECT_LE(k.in_characters ? characters(text) : text.size(), k.room);
    const std::string mark = CutMark(k.written);
    EXPECT_EQ(text.ends_with(mark), k.cut) << text.substr(0, 100);
    if (!k.cut) continue;
    std::string kept = text.substr(0, text.size() - mark.size());
    EXPECT_EQ(json::ToValidUtf8(kept), kept) << "a character was split";
    // A varchar keeps as many characters as it counts, a text type its bytes within a character.
    if (k.in_characters) EXPECT_EQ(characters(text), k.room) << "more cut than the column needs";
    else EXPECT_GE(kept.size() + mark.size() + 3, k.room) << "more cut than the column needs";
  }
}

TEST(AccessLogFields, ShowTheSortedQueryWithTheTokenReplaced) {
  http::Engine e;
  e.Handle("GET", "/api/user/me", {[](http::Context& c) { c.String(200, "me"); }});
  http::Context c = Serve(e, Req{.target = "/api/user/me?z=1&authorization=a.b.c&a=x+y%2F&a=%C3%A9",
                                 .headers = {{"User-Agent", "probe"}}});
  EXPECT_EQ(AccessFields(c, 1500us), (std::map<std::string, std::string>{{"clientIp", "10.1.2.3"},
                                                                          {"method", "GET"},
                                                                          {"get", "a=x+y%2F&a=%C3%A9&authorization=%2A%2A%2A%2A%2A%2A&z=1"},
                                                                          {"latency", "1.5ms"},
                                                                          {"code", "200"},
                                                                          {"path", "/api/user/me"},
                                                                          {"ua", "probe"}}));
}

TEST(LoggerMiddleware, PublishesOneRecordPerFinishedRequestWithTheCallersId) {
  log::ResetCountsForTest();  // an address's records keep to its rate
  Published published;
  http::Engine e;
  e.Use(Recover);
  setenv("ADMIN_MODE", "debug", 1);  // read when the handler is made
  e.Use(Logger(published.Publisher()));
  unsetenv("ADMIN_MODE");
  auto claims = [](http::Context& c) {
    utility::UserClaims u;
    u.ID = 42;
    c.Set(utility::kUserKey, u);
  };
  // The account passed its check; a token whose check failed; a login that succeeded.
  e.Handle("GET", "/api/user/me", {[&](http::Context& c) {
             claims(c);
             ActedAs(c, 42);
             c.String(200, "me");
           }});
  e.Handle("GET", "/api/ended", {[&](http::Context& c) {
             claims(c);
             c.String(200, R"({"code":401})");
           }});
  e.Handle("POST", "/api/user/login", {[](http::Context& c) {
             ActedAs(c, 7);
             c.String(200, R"({"code":0})");
           }});
  e.Handle("GET", "/api/fault", {[](http::Context&) { throw std::runtime_error("boom"); }});

  Serve(e, Req{.target = "/api/user/me"});
  Serve(e, Req{.method = "POST", .target = "/no/route", .body = R"({"token":"abc"})"});
  Serve(e, Req{.target = "/api/fault"});
  Serve(e, Req{.target = "/api/ended"});
  Serve(e, Req{.method = "POST", .target = "/api/user/login"});
  ASSERT_EQ(published.records.size(), 4u);
  EXPECT_EQ(published.records[0].at("environment").as_string(), "debug");
  EXPECT_EQ(published.records[0].at("data").as_string(), "me");
  EXPECT_EQ(published.records[1].at("status_code").as_int64(), 404);
  EXPECT_EQ(published.records[1].at("post_data").as_string(), R"({"token":"******"})");
  std::vector<std::int64_t> ids;
  for (const auto& r : published.records) ids.push_back(r.at("admin_id").as_int64());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{42, 0, 42, 7}));
  // The sender gives the administrator's record room of its own and its acknowledgement.
  EXPECT_EQ(published.owners, (std::vector<RecordOwner>{RecordOwner::kAdministrator, RecordOwner::kAnonymous,
                                                        RecordOwner::kAnonymous, RecordOwner::kAdministrator}));
}

// A request sent once the answer before it came has the later record and timestamp, however
// late the earlier request's record is built: its place was taken before its answer went out
// (a streamed answer: before its last bytes).
TEST(LoggerMiddleware, ARequestSentAfterAnAnswerIsRecordedAfterIt) {
  log::ResetCountsForTest();  // an address's records keep to its rate
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "plain");
    std::mutex mu;
    std::condition_variable cv;
    std::vector<boost::json::object> records;
    bool second_answered = false;
    auto wait_second = [&] {
      std::unique_lock lock(mu);
      cv.wait_for(lock, 10s, [&] { return second_answered; });
    };
    http::EngineOptions options;
    options.io_threads = 2;
    options.workers = 2;
    http::Engine e(options);
    e.Use(Logger([&](std::string r, RecordOwner) {
      std::lock_guard lock(mu);
      records.push_back(boost::json::parse(r).as_object());
      cv.notify_all();
    }));
    e.Handle("GET", "/api/first", {[&](http::Context& c) {
               if (!streamed) {
                 c.String(200, "first");
                 // Runs before the logger's work after the answer: the record is built late.
                 c.AfterAnswer([&](const http::Context&) { wait_second(); });
                 return;
               }
               http::BodyStream& body = c.StreamBody(10);
               body.Write("first");
               body.Write(" file");
               wait_second();  // the client has the whole answer; the handler is not done
             }});
    e.Handle("GET", "/api/second", {[](http::Context& c) { c.String(200, "second"); }});
    ASSERT_TRUE(e.Listen("127.0.0.1:0"));
    e.Start();

    auto first = testsupport::Request(e.Port(), "GET", "/api/first");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->body, streamed ? "first file" : "first");
    auto second = testsupport::Request(e.Port(), "GET", "/api/second");
    ASSERT_TRUE(second);
    {
      std::unique_lock lock(mu);
      second_answered = true;
      cv.notify_all();
      ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return records.size() == 2; }));
      EXPECT_EQ(records[0].at("path").as_string(), "/api/first");
      EXPECT_EQ(records[1].at("path").as_string(), "/api/second");
      EXPECT_LE(records[0].at("timestamp").as_string(), records[1].at("timestamp").as_string());
    }
    e.Stop();
  }
}

// Anonymous requests' lines past a few a second from one address are counted, and the counts
// written once a second; a logged-in administrator's are all written.
TEST(LoggerMiddleware, AnonymousAccessLinesPastAFewASecondFromOneAddressAreCounted) {
  log::ResetCountsForTest();  // an address's records keep to its rate
  testsupport::TempDir dir;
  log::ResetAccessForTest();
  log::SetupAccess(log::SinkOptions{log::RotateOptions{.path = dir / "access.log"}, -1});
  http::Engine e;
  e.Use(Logger([](std::string, RecordOwner) {}));
  e.Handle("GET", "/api/ping", {api::Ping});
  e.Handle("GET", "/api/user/me", {[](http::Context& c) {
             ActedAs(c, 42);
             c.String(200, "me");
           }});
  constexpr int kSent = 60;
  const std::string flooder = "192.0.2.77", admin = "192.0.2.78";
  for (int i = 0; i < kSent; ++i) {
    Serve(e, Req{.target = "/api/ping", .client_ip = flooder});
    Serve(e, Req{.target = "/api/user/me", .client_ip = admin});
  }
  // Lines of the flooder written, and counted in the lines of counts.
  auto tally = [&](std::string_view path) {
    log::Flush();
    std::string text = testsupport::ReadFile(dir / "access.log");
    int written = 0;
    std::uint64_t counted = 0;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = std::min(text.find('\n', at), text.size());
      std::string_view line(text.data() + at, end - at);
      at = end + 1;
      if (line.find("clientIp=" + flooder) != std::string_view::npos && line.find(path) != std::string_view::npos)
        ++written;
      if (std::size_t n = line.find(flooder + " "); n != std::string_view::npos && line.find("leftOut=") != std::string_view::npos)
        counted += std::stoull(std::string(line.substr(n + flooder.size() + 1)));
    }
    return std::pair<int, std::uint64_t>(written, counted);
  };
  auto deadline = std::chrono::steady_clock::now() + 10s;
  auto [written, counted] = tally("path=/api/ping");
  while (written + static_cast<int>(counted) < kSent && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    std::tie(written, counted) = tally("path=/api/ping");
  }
  EXPECT_EQ(written + static_cast<int>(counted), kSent);
  EXPECT_GT(counted, 0u);
  std::string text = testsupport::ReadFile(dir / "access.log");
  std::size_t admin_lines = 0;
  for (std::size_t at = text.find("clientIp=" + admin); at != std::string::npos; at = text.find("clientIp=" + admin, at + 1))
    ++admin_lines;
  EXPECT_EQ(admin_lines, static_cast<std::size_t>(kSent));
  log::ResetAccessForTest();
}

// Of requests without an administrator one address's records keep to its access lines' rate: the
// rest are neither published nor lost silently, but counted in a main-log line. Records that carry
// an administrator's id (one who acted, or whose signed token was refused) and logins' records,
// failed ones included, are all published however many come.
TEST(LoggerMiddleware, AnAddressesAnonymousRecordsPastItsRateAreCountedNotPublished) {
  log::ResetCountsForTest();
  Published published;
  http::Engine e;
  e.Use(Logger(published.Publisher()));
  e.Handle("GET", "/api/ping", {api::Ping});
  e.Handle("GET", "/api/user/me", {[](http::Context& c) {
             ActedAs(c, 42);
             c.String(200, "me");
           }});
  e.Handle("GET", "/api/ended", {[](http::Context& c) {  // a signed token whose session ended
             utility::UserClaims u;
             u.ID = 43;
             c.Set(utility::kUserKey, u);
             c.String(200, R"({"code":401})");
           }});
  e.Handle("POST", "/api/user/login", {[](http::Context& c) {  // a wrong password
             RecordAlways(c);
             c.String(200, R"({"code":40001})");
           }});
  constexpr int kSent = 40;
  const std::string flooder = "192.0.2.90";
  // The rate's seconds are the steady clock's whole seconds: the flood's first to its last.
  const std::int64_t first = testsupport::SteadySecond();
  for (int i = 0; i < kSent; ++i) {
    for (const char* target : {"/api/ping", "/api/user/me", "/api/ended"})
      Serve(e, Req{.target = target, .client_ip = flooder});
    Serve(e, Req{.method = "POST", .target = "/api/user/login", .client_ip = flooder});
  }
  const std::int64_t seconds = testsupport::SteadySecond() - first;
  ::testing::internal::CaptureStderr();  // the main log before its set-up
  log::WriteCountsNow();
  log::Flush();
  std::string main_log = ::testing::internal::GetCapturedStderr();

  std::map<std::string, int> by_path;
  for (const auto& r : published.records) ++by_path[std::string(r.at("path").as_string())];
  EXPECT_EQ(by_path["/api/user/me"], kSent);
  EXPECT_EQ(by_path["/api/ended"], kSent);
  EXPECT_EQ(by_path["/api/user/login"], kSent);
  int pings = by_path["/api/ping"];
  EXPECT_GE(pings, static_cast<int>(kAnonymousRecordsPerAddress));
  EXPECT_LE(pings, static_cast<int>(kAnonymousRecordsPerAddress * (seconds + 1)));
  // What was not published is counted, by address, in one line.
  std::size_t line = main_log.find("operation records not published");
  ASSERT_NE(line, std::string::npos) << main_log;
  std::string counts = main_log.substr(line, main_log.find('\n', line) - line);
  EXPECT_NE(counts.find("unpublished=" + std::to_string(kSent - pings)), std::string::npos) << counts;
  EXPECT_NE(counts.find(flooder + " " + std::to_string(kSent - pings)), std::string::npos) << counts;
}

// A streamed answer (an export's file) keeps its start in the record, cut at a whole character
// and marked with the whole length; a short one is kept whole.
TEST(LoggerMiddleware, AStreamedAnswerKeepsItsStartInTheRecord) {
  log::ResetCountsForTest();  // an address's records keep to its rate
  Published published;
  http::Engine e;
  e.Use(Logger(published.Publisher()));
  const std::string whole = std::string(64 * 1024 - 1, 'a') + "中" + std::string(10000, 'b');
  e.Handle("GET", "/api/export", {[&](http::Context& c) {
             std::string_view body = c.Query("short").empty() ? std::string_view(whole) : std::string_view("short file");
             c.SetHeader("Content-Type", "text/csv");
             http::BodyStream& s = c.StreamBody(body.size());
             for (std::size_t at = 0; at < body.size(); at += 4096) s.Write(body.substr(at, 4096));
           }});
  Serve(e, Req{.target = "/api/export"});
  Serve(e, Req{.target = "/api/export?short=1"});
  ASSERT_EQ(published.records.size(), 2u);
  EXPECT_EQ(published.records[0].at("data").as_string(),
            std::string(64 * 1024 - 1, 'a') + "...[cut: " + std::to_string(whole.size()) + " bytes in all]");
  EXPECT_EQ(published.records[1].at("data").as_string(), "short file");
}

// A sink that keeps records of at most `largest` bytes, and keeps what it is given.
class SmallSink : public RecordSink {
 public:
  explicit SmallSink(std::size_t largest) : largest_(largest) {}
  RecordSlot Take() override { return RecordSlot(this, RecordPlace{++taken_, std::chrono::system_clock::now()}); }
  std::size_t LargestRecord() const override { return largest_; }
  std::vector<std::string> records;

 protected:
  void Fill(const RecordPlace&, std::string record, RecordOwner) override { records.push_back(std::move(record)); }
  void GiveUp(const RecordPlace&) override {}

 private:
  std::size_t largest_;
  std::uint64_t taken_ = 0;
};

// An answer or a body longer than the sink keeps is cut while its record is made, at a whole
// character and marked with its whole size, and one that fits is kept whole.
TEST(LoggerMiddleware, AnAnswerOrBodyLongerThanTheSinkKeepsIsCutWhileTheRecordIsMade) {
  log::ResetCountsForTest();  // an address's records keep to its rate
  auto sink = std::make_shared<SmallSink>(1000);
  http::Engine e;
  e.Use(Logger(sink));
  const std::string page = std::string(999, 'a') + "中" + std::string(5000, 'b');
  e.Handle("POST", "/api/page", {[&](http::Context& c) {
             c.Data(200, "text/plain; charset=utf-8", c.Query("short").empty() ? page : std::string("short"));
           }});
  Serve(e, Req{.method = "POST", .target = "/api/page", .body = page});
  Serve(e, Req{.method = "POST", .target = "/api/page?short=1", .body = "small"});
  ASSERT_EQ(sink->records.size(), 2u);
  const std::string cut = std::string(999, 'a') + "...[cut: " + std::to_string(page.size()) + " bytes in all]";
  auto first = boost::json::parse(sink->records[0]).as_object(), second = boost::json::parse(sink->records[1]).as_object();
  EXPECT_EQ(first.at("data").as_string(), cut);
  EXPECT_EQ(first.at("post_data").as_string(), cut);
  EXPECT_EQ(second.at("data").as_string(), "short");
  EXPECT_EQ(second.at("post_data").as_string(), "small");
}

// Of an answer of many times the sink's room only the start is masked: what the record keeps has
// every secret member and token masked, near the cut too, and the mark names the answer's size.
TEST(LoggerMiddleware, AnAnswerFarLongerThanTheSinkKeepsIsMaskedWhereItIsKept) {
  log::ResetCountsForTest();
  const std::string token = "eyJhbGciOiJIUzI1NiJ9.eyJpZCI6OX0.b3RoZXI";
  struct Case {
    std::size_t room;
    std::size_t filler;  // bytes before the secrets
  };
  for (const auto& k : std::vector<Case>{{1000, 0}, {1000, 900}, {100'000, 99'950}, {100'000, 10}}) {
    auto sink = std::make_shared<SmallSink>(k.room);
    http::Engine e;
    e.Use(Logger(sink));
    const std::string page = R"({"a":")" + std::string(k.filler, 'a') + R"(","password":"hunter2","t":")" + token +
                             R"(","rest":")" + std::string(400'000, 'b') + R"("})";
    e.Handle("GET", "/api/page", {[&](http::Context& c) { c.Data(200, "application/json", page); }});
    Serve(e, Req{.target = "/api/page"});
    ASSERT_EQ(sink->records.size(), 1u);
    std::string data(boost::json::parse(sink->records[0]).as_object().at("data").as_string());
    const std::string mark = "...[cut: " + std::to_string(page.size()) + " bytes in all]";
    EXPECT_EQ(data.size(), k.room + mark.size()) << k.filler;
    EXPECT_TRUE(data.ends_with(mark)) << k.filler;
    EXPECT_EQ(data.find("hunter2"), std::string::npos) << k.filler;
    EXPECT_EQ(data.find("b3RoZXI"), std::string::npos) << k.filler;
    EXPECT_EQ(data.find("eyJpZCI6OX0"), std::string::npos) << k.filler;
  }
}

TEST(LoggerMiddleware, APingWritesNothingToTheMainLogWhileAHandlerMissingItsCallerIsWarned) {
  log::ResetCountsForTest();  // an address's records keep to its rate
  testsupport::TempDir dir;
  log::ResetAccessForTest();  // the access line has a log of its own
  log::SetupAccess(log::SinkOptions{log::RotateOptions{.path = dir / "access.log"}, -1});
  Published published;
  http::Engine e;
  e.Use(Logger(published.Publisher()));
  e.Handle("GET", "/api/ping", {api::Ping});
  // A handler of the logged-in group reached without the token check.
  e.Handle("GET", "/api/user/me", {[](http::Context& c) { c.String(200, utility::CurrentUser(c) ? "amy" : "?"); }});
  struct Case {
    std::string target;
    std::string main_log;
  };
  for (const auto& k : std::vector<Case>{{"/api/ping", ""}, {"/api/user/me", "CurrentUser = nil"}}) {
    ::testing::internal::CaptureStderr();  // the main log before its set-up
    Serve(e, Req{.target = k.target});
    log::Flush();
    std::string main_log = ::testing::internal::GetCapturedStderr();
    if (k.main_log.empty()) {
      EXPECT_EQ(main_log, "") << k.target;
    } else {
      EXPECT_NE(main_log.find(k.main_log), std::string::npos) << k.target << ": " << main_log;
    }
  }
  log::ResetAccessForTest();
  ASSERT_EQ(published.records.size(), 2u);
  EXPECT_EQ(published.records[0].at("admin_id").as_int64(), 0);
  EXPECT_NE(testsupport::ReadFile(dir / "access.log").find("path=/api/ping"), std::string::npos);
}

TEST(LogFormats, DurationsTimesAndHeaderNames) {
  struct Duration {
    std::chrono::nanoseconds d;
    std::string text;
  };
  for (const auto& k : std::vector<Duration>{{0ns, "0s"},
                                            {999ns, "999ns"},
                                            {1500ns, "1.5µs"},
                                            {1500us, "1.5ms"},
                                            {12ms, "12ms"},
                                            {1s, "1s"},
                                            {2min + 3500ms, "2m3.5s"},
                                            {1h, "1h0m0s"},
                                            {-1500us, "-1.5ms"}})
    EXPECT_EQ(FormatDuration(k.d), k.text);

  testsupport::ScopedZone zone("Asia/Shanghai");
  auto day = std::chrono::sys_days(std::chrono::year(2024) / 1 / 31);
  EXPECT_EQ(plindor::bind::FormatRfc3339(std::chrono::system_clock::time_point(day + 16h)), "2024-02-01T00:00:00+08:00");
  EXPECT_EQ(plindor::bind::FormatRfc3339(day + 1ns), "2024-01-31T08:00:00.000000001+08:00");
  testsupport::ScopedZone::Set("UTC");
  EXPECT_EQ(plindor::bind::FormatRfc3339(std::chrono::system_clock::time_point(day + 500ms)), "2024-01-31T00:00:00.5Z");

  for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{{"content-type", "Content-Type"},
                                                                                {"X-FORWARDED-FOR", "X-Forwarded-For"},
                                                                                {"token", "Token"},
                                                                                {"x_y", "X_y"},
                                                                                {"bad name", "bad name"}})
    EXPECT_EQ(CanonicalHeaderKey(in), out);
}

}  // namespace
}  // namespace plindor::middleware
