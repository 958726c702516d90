// The main log of the real binary under a flood of requests any client can send without an account:
// their lines are bounded in rate, so the log neither grows with the flood nor rotates.
#include "tests/support/backend.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/ws_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Requests sent back to back on one connection, then their answers read.
constexpr int kBatch = 50;

std::string Requests(int port) {
  std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  std::string body = R"({"username":"root","password":)";  // cut off: no JSON
  std::string login = "POST /api/user/login HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body;
  std::string bad_token = "GET /api/user/me HTTP/1.1\r\n" + host + "authorization: not.a.token\r\n\r\n";
  std::string out;
  for (int i = 0; i < kBatch / 2; ++i) out += login + bad_token;
  return out;
}

TEST(LogFlood, MalformedLoginsAndBadTokensNeitherGrowNorRotateTheMainLog) {
  testsupport::BackendDir backend;
  auto p = backend.Start();
  ASSERT_TRUE(backend.WaitServing()) << p->Output();
  const std::filesystem::path logs = backend / "logs";
  const std::filesystem::path main_log = logs / "plindor.log";
  const std::uintmax_t before = std::filesystem::file_size(main_log);

  // Bounded in count and in time: 4 connections, at most 8 000 requests or 6 s.
  constexpr int kConnections = 4, kRounds = 40;
  const std::string batch = Requests(backend.port());
  const auto deadline = std::chrono::steady_clock::now() + 6s;
  std::atomic<int> answered{0}, failed{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < kConnections; ++t)
    clients.emplace_back([&] {
      testsupport::Connection c(backend.port());
      for (int r = 0; r < kRounds && std::chrono::steady_clock::now() < deadline; ++r) {
        if (!c.Send(batch)) {
          ++failed;
          return;
        }
        for (int i = 0; i < kBatch; ++i) {
          auto a = c.Read(5s);
          if (!a || a->status != 200) {
            ++failed;
            return;
          }
          ++answered;
        }
      }
    });
  // Console handshakes without a token, each logged where the handshake is served.
  for (int i = 0; i < 40; ++i) {
    testsupport::WsClient ws;
    if (ws.Connect(backend.port(), "/ws")) ws.WaitClosed(2s);
  }
  for (auto& c : clients) c.join();
  EXPECT_EQ(failed.load(), 0);
  ASSERT_GE(answered.load(), 2000) << "too few requests to judge";

  // The counts of what was left out come within a second or two.
  std::string log;
  for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(100ms)) {
    log = testsupport::ReadFile(main_log);
    if (log.find("\"middleware token.ParseToken:{}\"") != std::string::npos &&
        log.find("\"serializer.Err msg:{}, err:{}\"") != std::string::npos &&
        log.find(" × \"没有登录\"") != std::string::npos)
      break;
  }
  EXPECT_NE(log.find("lines written while serving requests left out"), std::string::npos) << log.substr(0, 4000);
  for (std::string form : {"\"middleware token.ParseToken:{}\"", "\"serializer.Err msg:{}, err:{}\"", "\"没有登录\""})
    EXPECT_NE(log.find(" × " + form), std::string::npos) << form << "\n" << log.substr(0, 4000);
  // The first lines of each form stay, as evidence.
  EXPECT_NE(log.find("] middleware token.ParseToken:token is malformed"), std::string::npos);
  EXPECT_NE(log.find("] serializer.Err msg:参数错误, err:malformed JSON"), std::string::npos);

  // A line per request would be a few hundred bytes each: at this rate the 50 MB file rotates in
  // minutes; bounded, a few forms' 10 lines a second and one count line a second remain.
  const std::uintmax_t grown = std::filesystem::file_size(main_log) - before;
  EXPECT_LT(grown, 64u * 1024u) << answered.load() << " requests; " << log.substr(0, 4000);
  p->Stop();
}

}  // namespace
