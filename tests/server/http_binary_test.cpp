// The HTTP server of the real binary: the ping answer, the not-found text, the redirects, the
// static folders and their safety, bad input, and the start-up failures of the server task.
#include "tests/support/backend.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/loopback.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testsupport::Connection;

// Gives each test its own folder of static files and its own running back end. SetUp has already
// started the process when a test body begins, so a test that needs other settings or a failing
// start uses a plain TEST with its own BackendDir instead.
class HttpBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pub = backend / "resource/public";
    // Only the tarvok folder gets an index page. The json folder and the public root have none,
    // which lets the static test tell a folder that is listed from one that answers 404.
    testsupport::WriteFile(pub + "/tarvok/index.html", "<title>console</title>");
    testsupport::WriteFile(pub + "/tarvok/js/app.js", "let a = 1;");
    testsupport::WriteFile(pub + "/tarvok/css/site.css", "body{}");
    testsupport::WriteFile(pub + "/json/item.json", "[{\"id\":1}]");
    testsupport::WriteFile(pub + "/img/logo.png", "\x89PNG");
    // The link sits inside a served folder but points at the settings file outside it, so a check
    // of the request path alone would not catch it. The static test asks for it as /tarvok/leak.
    std::filesystem::create_symlink(backend / ".env", pub + "/tarvok/leak");
    process = backend.Start();
    ASSERT_TRUE(backend.WaitServing()) << process->Output();
  }

  void TearDown() override {
    // The pointer is still null if SetUp failed before the start, and TearDown runs even then.
    if (process) process->Stop();
  }

  // One request with the target sent exactly as written.
  std::optional<testsupport::HttpAnswer> Raw(const std::string& method, const std::string& target) {
    return testsupport::Request(backend.port(), method, target);
  }

  // Declared before the process, so it is destroyed after it: the folder outlives the program
  // running in it.
  testsupport::BackendDir backend;
  std::unique_ptr<testsupport::Process> process;
};

TEST_F(HttpBinary, PingNotFoundAndRedirects) {
  // The query string must play no part in finding the route.
  auto ping = Raw("GET", "/api/ping?probe=1");
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->status, 200);
  EXPECT_EQ(ping->body, R"({"code":0,"msg":"Pong"})");
  EXPECT_EQ(ping->Header("Content-Type"), "application/json; charset=utf-8");

  // The first and last targets exist under another method: login takes POST and ping takes GET. A
  // wrong method is therefore answered like an unknown path, with 404 and not 405.
  for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/api/user/login"}, {"GET", "/no/such/path"}, {"DELETE", "/api/ping"}}) {
    auto a = Raw(method, target);
    ASSERT_TRUE(a) << target;
    EXPECT_EQ(a->status, 404) << method << " " << target;
    EXPECT_EQ(a->body, "404 page not found");
    EXPECT_EQ(a->Header("Content-Type"), "text/plain");
  }

  struct Redirect {
    std::string method, target;
    int status;
    std::string location;
  };
  // A surplus or missing slash gives 301 for GET but 307 for POST, because a client may turn a
  // POST into a GET on 301, while 307 keeps the method and body. The entry pages "/" and "/login"
  // use 307 even for GET.
  for (const auto& r : std::vector<Redirect>{{"GET", "/", 307, "/tarvok"},
                                             {"GET", "/login", 307, "/tarvok"},
                                             {"GET", "/tarvok", 301, "/tarvok/"},
                                             {"GET", "/api/ping/", 301, "/api/ping"},
                                             {"POST", "/api/user/login/", 307, "/api/user/login"}}) {
    auto a = Raw(r.method, r.target);
    ASSERT_TRUE(a) << r.target;
    EXPECT_EQ(a->status, r.status) << r.method << " " << r.target;
    EXPECT_EQ(a->Header("Location"), r.location) << r.target;
  }
}

// Log lines leave through a background writer: a graceful stop still writes every access line
// of the requests answered before it, to the file and to standard output.
TEST(HttpBinaryStop, EveryAnsweredRequestIsInTheAccessLogAfterAGracefulStop) {
  testsupport::BackendDir backend;
  backend.Set("LOG_ACCESS_PATH", backend / "logs/access.log");
  auto process = backend.Start();
  ASSERT_TRUE(backend.WaitServing()) << process->Output();
  constexpr int kRequests = 300;
  // All requests share one connection, and each answer is read before the next request is sent. So
  // all 300 have been answered when Stop() is called, and each of the sixty addresses has sent 300
  // / 60 = 5 of them.
  Connection c(backend.port());
  for (int i = 0; i < kRequests; ++i) {
    // Sixty client addresses behind the loopback proxy, each within the anonymous lines' rate.
    ASSERT_TRUE(c.Send("GET /api/ping?n=" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 198.51.100." +
                       std::to_string(i % 60) + "\r\n\r\n"));
    auto a = c.Read();
    ASSERT_TRUE(a) << i;
    ASSERT_EQ(a->status, 200);
  }
  // The logs are read only after the stop, since lines may still wait in the background writer
  // before it.
  process->Stop();
  // Counts the occurrences of the ping path. The counts below are exact, so a duplicated line
  // fails the test as surely as a lost one.
  auto count = [](const std::string& text) {
    int n = 0;
    for (std::size_t at = 0; (at = text.find("path=/api/ping", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  std::string file = testsupport::ReadFile(backend / "logs/access.log");
  EXPECT_EQ(count(file), kRequests);
  // The last request is the one whose line is likeliest to be still queued at the stop. A failure
  // prints only the final 400 bytes of the file.
  EXPECT_NE(file.find("get=\"n=299\""), std::string::npos) << file.substr(file.size() > 400 ? file.size() - 400 : 0);
  EXPECT_EQ(count(process->Output()), kRequests);
}

TEST_F(HttpBinary, StaticFoldersServeTheirFilesAndNothingOutside) {
  struct File {
    std::string target;
    int status;
    std::string type, body;
  };
  // The same app.js is asked for under /tarvok and under /resource, since the second prefix covers
  // the whole public folder. The type follows the file's extension, and a charset is expected for
  // the html, js and css files but not for json or png.
  for (const auto& f : std::vector<File>{
           {"/tarvok/", 200, "text/html; charset=utf-8", "<title>console</title>"},
           {"/tarvok/js/app.js", 200, "text/javascript; charset=utf-8", "let a = 1;"},
           {"/tarvok/css/site.css", 200, "text/css; charset=utf-8", "body{}"},
           {"/json/item.json", 200, "application/json", "[{\"id\":1}]"},
           {"/resource/img/logo.png", 200, "image/png", "\x89PNG"},
           {"/resource/tarvok/js/app.js", 200, "text/javascript; charset=utf-8", "let a = 1;"},
           {"/resource/", 404, "text/plain", "404 page not found"},  // no index, no listing
           {"/tarvok/missing.js", 404, "text/plain", "404 page not found"},
       }) {
    auto a = Raw("GET", f.target);
    ASSERT_TRUE(a) << f.target;
    EXPECT_EQ(a->status, f.status) << f.target;
    EXPECT_EQ(a->Header("Content-Type"), f.type) << f.target;
    EXPECT_EQ(a->body, f.body) << f.target;
  }

  // Unlike /resource/, the json folder answers with a listing when it has no index page.
  auto listing = Raw("GET", "/json/");
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->status, 200);
  EXPECT_NE(listing->body.find("<a href=\"item.json\">item.json</a>"), std::string::npos) << listing->body;

  auto head = testsupport::Request(backend.port(), "HEAD", "/tarvok/js/app.js");
  ASSERT_TRUE(head);
  // "let a = 1;" is 10 bytes long: HEAD must state the length that GET would send.
  EXPECT_EQ(head->Header("Content-Length"), "10");

  // The working folder's ".env" holds the signing key; no way of asking may reach it.
  for (const std::string target : {"/tarvok/../../../.env", "/tarvok/%2e%2e/%2e%2e/%2e%2e/.env",
                                   "/json/..%2f..%2f..%2f.env", "/resource/%2E%2E/%2E%2E/.env", "/tarvok/leak",
                                   "/resource/..%5c..%5c.env", "/tarvok/%00"}) {
    auto a = Raw("GET", target);
    ASSERT_TRUE(a) << target;
    // The targets try plain and percent-encoded dots, encoded slashes and backslashes, a link and
    // a NUL byte. Either refusal is accepted, as the server may reject a target as malformed or
    // simply find nothing there.
    EXPECT_EQ(a->status == 404 || a->status == 400, true) << target << " gave " << a->status;
    // The body is checked apart from the status, so an error answer that quoted the file would
    // fail too.
    EXPECT_EQ(a->body.find("test-secret"), std::string::npos) << target;
  }
}

TEST_F(HttpBinary, BadInputIsAnsweredAndOthersAreStillServed) {
  struct Case {
    std::string name, bytes;
    int status;
  };
  // The second case declares 40,000,000 bytes but sends none of them, so its 413 has to come from
  // the header alone.
  const std::vector<Case> cases = {
      {"header too large", "GET /api/ping HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(70 * 1024, 'a') + "\r\n\r\n", 431},
      {"body too large", "POST /api/user/login HTTP/1.1\r\nHost: x\r\nContent-Length: 40000000\r\n\r\n", 413},
      {"malformed", "GET /api/ping HTTP/1.1\r\nHost: x\r\nbroken header line\r\n\r\n", 400},
      {"not http", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 400},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case needs a fresh connection because the server is expected to close it after the
    // error answer; WaitClosed below checks that.
    Connection c(backend.port());
    ASSERT_TRUE(c.Send(k.bytes));
    auto a = c.Read();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, k.status);
    EXPECT_TRUE(c.WaitClosed(5s));
  }

  // A client that sends half a request and stalls holds nobody up.
  Connection slow(backend.port());
  // Only 6 of the 100 declared body bytes are sent, so the server keeps waiting for the other 94.
  // The connection stays open until the end of the test, while the pings below go out as requests
  // of their own.
  ASSERT_TRUE(slow.Send("POST /api/user/login HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"user"));
  for (int i = 0; i < 3; ++i) {
    auto a = Raw("GET", "/api/ping");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200);
  }
  EXPECT_TRUE(process->Running());
}

TEST(HttpBinaryStart, UnnamedPostRouteEndsStartUp) {
  testsupport::BackendDir backend;
  // The variable set next works only in the build with the test seams; the served binary ignores
  // it, as the next test shows.
  backend.UseTestSeams();
  backend.SetProcessEnv("PLINDOR_TEST_UNNAMED_POST_ROUTE", "/api/gm/brandNew");
  auto p = backend.Start();
  // An empty status means that the process was still running after 30 seconds, so a back end that
  // went on serving fails here.
  auto status = p->Wait(30s);
  ASSERT_TRUE(status.has_value()) << p->Output();
  EXPECT_NE(*status, 0);
  EXPECT_NE(p->Output().find("菜单未绑定名称:/api/gm/brandNew"), std::string::npos) << p->Output();
  // Start-up must end before the port opens, or clients could reach a half-checked set of routes.
  EXPECT_FALSE(testsupport::WaitForPort(backend.port(), 100ms));
}

TEST(HttpBinaryStart, TheServedBinaryHasNoTestSeams) {
  // The settings that swap handlers in the test build mean nothing to the served binary...
  testsupport::BackendDir backend;
  // The same kind of settings would swap the ping handler or end start-up in the test build. Here
  // the server must start and give its ordinary ping answer.
  backend.Set("PLINDOR_TEST_PROBE_ROUTES", "/api/ping");
  backend.SetProcessEnv("PLINDOR_TEST_UNNAMED_POST_ROUTE", "/api/gm/brandNew");
  auto p = backend.Start();
  ASSERT_TRUE(backend.WaitServing()) << p->Output();
  auto ping = testsupport::Request(backend.port(), "GET", "/api/ping");
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->body, R"({"code":0,"msg":"Pong"})");
  p->Stop();
  // ...and it holds neither their names nor the probe.
  std::ifstream in(PLINDOR_BIN, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An unreadable binary would give an empty string, in which no mark is ever found, and the
  // checks below would pass without proving anything.
  ASSERT_FALSE(bytes.empty());
  for (std::string_view mark : {"PLINDOR_TEST_PROBE_ROUTES", "PLINDOR_TEST_UNNAMED_POST_ROUTE", "TestProbe"})
    EXPECT_EQ(bytes.find(mark), std::string::npos) << mark;
}

// The listen line comes only once the port is bound; a failure names the setting and its value.
TEST(HttpBinaryStart, AnAddressThatCannotBeListenedOnEndsStartUpNamingTheSetting) {
  int taken_port = 0;
  // This listener stays open until the end of the test, so the port stays taken while the second
  // case starts its back end.
  int taken = testsupport::ListenOnLoopback("port in use", taken_port);
  std::string in_use = "127.0.0.1:" + std::to_string(taken_port);
  struct Case {
    std::string value;
    std::string reason;
  } cases[] = {
      {"8080", "listen tcp: address 8080: missing port in address"},
      {in_use, "listen tcp " + in_use + ": Address already in use"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    testsupport::BackendDir backend;
    backend.Set("ADMIN_SERVER_PORT", c.value);
    auto p = backend.Start();
    auto status = p->Wait(30s);
    ASSERT_TRUE(status.has_value()) << p->Output();
    EXPECT_NE(*status, 0);
    std::string out = p->Output();
    // The message joins the setting, its value and the reason, as in "ADMIN_SERVER_PORT=8080:
    // listen tcp: address 8080: missing port in address".
    EXPECT_NE(out.find("服务启动失败：ADMIN_SERVER_PORT=" + c.value + ": " + c.reason), std::string::npos) << out;
    EXPECT_EQ(out.find("服务端口"), std::string::npos) << out;
  }
  ::close(taken);
}

// ADMIN_CONNECTIONS_PER_ADDRESS bounds one address's open connections in the served binary,
// which raised its descriptor limit to the hard one at start; a value that is not a whole number
// from 1 to a million ends start-up naming it.
// A back end whose `key` is `value` ends start-up, naming both.
void ExpectStartUpEnds(const std::string& key, const std::string& value) {
  // The callers loop over several values, and the trace tells which one failed. A failed ASSERT
  // leaves only this helper, so the loop still tries the remaining values.
  SCOPED_TRACE(key + "=" + value);
  testsupport::BackendDir backend;
  backend.Set(key, value);
  auto p = backend.Start();
  auto status = p->Wait(30s);
  ASSERT_TRUE(status.has_value()) << p->Output();
  EXPECT_NE(*status, 0);
  EXPECT_NE(p->Output().find("服务启动失败：" + key + "=" + value + ": "), std::string::npos) << p->Output();
}

TEST(HttpBinaryStart, ConnectionsPerAddressAreBoundedAndABadBoundEndsStartUp) {
  // "0" and "1000001" lie just outside the range, "+5" is refused for its sign although its value
  // would fit, and "10k" for its trailing letter.
  for (std::string bad : {"0", "+5", "10k", "1000001"}) ExpectStartUpEnds("ADMIN_CONNECTIONS_PER_ADDRESS", bad);

  testsupport::BackendDir backend;
  backend.Set("ADMIN_CONNECTIONS_PER_ADDRESS", "2");
  backend.Set("ADMIN_TRUSTED_PROXIES", "10.255.255.1");  // loopback counts as plain addresses
  auto p = backend.Start();
  ASSERT_TRUE(backend.WaitServing()) << p->Output();
  const std::string ping = "GET /api/ping HTTP/1.1\r\nHost: x\r\n\r\n";
  // A connection over the bound may show itself as a failed send, as no answer or as another
  // status; each counts as not served.
  auto served = [&](Connection& c) {
    if (!c.Send(ping)) return false;
    auto a = c.Read(10s);
    return a && a->status == 200;
  };
  // Both connections stay open to the end of the test and are served before the third is made, so
  // the bound of 2 is already reached when the third arrives.
  Connection first(backend.port(), "127.0.0.2"), second(backend.port(), "127.0.0.2");
  EXPECT_TRUE(served(first));
  EXPECT_TRUE(served(second));
  Connection third(backend.port(), "127.0.0.2");
  EXPECT_FALSE(served(third));
  // A second address must still be served while the first is at its bound, which shows that the
  // count is kept per address.
  Connection other(backend.port(), "127.0.0.3");
  EXPECT_TRUE(served(other));

  std::ifstream limits("/proc/" + std::to_string(p->pid()) + "/limits");
  std::string line;
  // The loop has no body because the condition does the work: it stops with the wanted row in
  // `line`. After its name, that row gives the soft limit and then the hard one.
  while (std::getline(limits, line) && !line.starts_with("Max open files")) {
  }
  std::istringstream fields(line.substr(std::string_view("Max open files").size()));
  std::string soft, hard;
  fields >> soft >> hard;
  EXPECT_EQ(soft, hard) << line;
  p->Stop();
}

// A bound of consoles per account that is not a whole number from 1 to 4096 ends start-up naming it.
TEST(HttpBinaryStart, ABadBoundOfConsolesPerAccountEndsStartUp) {
  // "0" and "4097" are the nearest values outside the range, and "16x" begins with a valid number,
  // so reading only the leading digits would wrongly accept it.
  for (std::string bad : {"0", "4097", "16x"}) ExpectStartUpEnds("ADMIN_CONSOLES_PER_ACCOUNT", bad);
}

TEST(HttpBinaryStart, TheListenLineComesOnceThePortAcceptsConnections) {
  testsupport::BackendDir backend;
  auto p = backend.Start();
  std::string line = "服务端口 [127.0.0.1:" + std::to_string(backend.port()) + "]";
  auto deadline = std::chrono::steady_clock::now() + 30s;
  // Polling every millisecond lets the connection attempt below follow the line almost at once; a
  // slower poll could hide a port that opened shortly after the line was written.
  while (p->Output().find(line) == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  ASSERT_NE(p->Output().find(line), std::string::npos) << p->Output();
  // A wait of 0 ms leaves no grace: the port has to accept connections by the time the line can be
  // seen.
  EXPECT_TRUE(testsupport::WaitForPort(backend.port(), 0ms));
  p->Stop();
}

}  // namespace
