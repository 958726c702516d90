// Inputs the request-path fuzz targets (bench/fuzz) found crashing the engine, kept as cases of
// their own. Each holds under a sanitized build only when the engine touches no freed or
// out-of-scope memory, which is what the fuzz target saw.
#include "plindor/platform/http/engine.hpp"

#include "tests/support/http_client.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plindor::http {
namespace {

using namespace std::chrono_literals;

class FuzzFound : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineOptions o;
    o.io_threads = 2;
    o.workers = 1;
    o.light_workers = 0;  // the one worker is every heavy slot
    o.client_heavy = 2;
    o.body_limit = 16 * 1024;
    o.read_timeout = 2s;
    engine = std::make_unique<Engine>(o);
    engine->Handle("POST", "/upload", {[](Context& c) { c.String(200, "got " + std::to_string(c.Body().size())); }});
    engine->Handle("GET", "/hold", {[this](Context& c) {
                     std::unique_lock lock(mu);
                     holding = true;
                     cv.notify_all();
                     cv.wait(lock, [this] { return released; });
                     c.String(200, "held");
                   }});
    engine->Handle("GET", "/ping", {[](Context& c) { c.String(200, "pong"); }}, 0, Lane::kCheap);
    ASSERT_TRUE(engine->Listen("127.0.0.1:0"));
    engine->Start();
  }
  void TearDown() override { Release(); }
  void Release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
  bool StillServes() {
    auto a = testsupport::Request(engine->Port(), "GET", "/ping");
    return a && a->status == 200 && a->body == "pong";
  }

  std::unique_ptr<Engine> engine;
  std::mutex mu;
  std::condition_variable cv;
  bool holding = false, released = false;
};

std::string ChunkedUpload(std::size_t size) {
  char hex[32];
  std::snprintf(hex, sizeof hex, "%zx", size);
  return "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: application/octet-stream\r\n"
         "Transfer-Encoding: chunked\r\n\r\n" +
         std::string(hex) + "\r\n" + std::string(size, 'a') + "\r\n0\r\n\r\n";
}

// The end of a heavy request's close watch once its answer is ready read the connection's
// executor through a pointer into a temporary copy (found with a chunked POST of 100 bytes).
TEST_F(FuzzFound, HeavyRequestsEndTheirCloseWatch) {
  struct Case {
    std::string name, bytes;
    std::vector<std::string> bodies;
  } cases[] = {
      {"chunked POST", ChunkedUpload(100), {"got 100"}},
      {"POST with its length", "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc", {"got 3"}},
      {"pipelined heavy requests", ChunkedUpload(1) + ChunkedUpload(2) + "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n",
       {"got 1", "got 2", "pong"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::Connection conn(engine->Port());
    ASSERT_TRUE(conn.connected());
    ASSERT_TRUE(conn.Send(c.bytes));
    for (const auto& body : c.bodies) {
      auto a = conn.Read();
      ASSERT_TRUE(a);
      EXPECT_EQ(a->status, 200);
      EXPECT_EQ(a->body, body);
    }
  }
  EXPECT_TRUE(StillServes());
}

// The same watch ended for a request whose client half-closed while it waited for the worker:
// the request is answered once its turn comes (an interim 100 may come first), and the
// connection closed after it.
TEST_F(FuzzFound, HeavyRequestOfAClientThatLeftWhileItWaited) {
  testsupport::Connection holder(engine->Port());
  ASSERT_TRUE(holder.Send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [this] { return holding; }));
  }
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(engine->Port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string request = ChunkedUpload(100);
  ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  shutdown(fd, SHUT_WR);
  // The request waits for the one worker; once it is free the request is served.
  auto until = std::chrono::steady_clock::now() + 10s;
  while (engine->HeavyWaiting() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(engine->HeavyWaiting(), 1u);
  Release();
  auto held = holder.Read();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->body, "held");
  // The server answers, then closes the connection: nothing else may come.
  std::string seen;
  bool closed = false;
  for (auto until = std::chrono::steady_clock::now() + 10s; !closed && std::chrono::steady_clock::now() < until;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) closed = true;
    else seen.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  EXPECT_TRUE(closed);
  constexpr std::string_view kInterim = "HTTP/1.1 100 Continue\r\n\r\n";
  if (seen.starts_with(kInterim)) seen.erase(0, kInterim.size());
  EXPECT_TRUE(seen.starts_with("HTTP/1.1 200 ")) << seen;
  EXPECT_TRUE(StillServes());
}

}  // namespace
}  // namespace plindor::http
