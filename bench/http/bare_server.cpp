// The smallest keep-alive server on the same library and I/O loop as plindor (its thread count
// rule, and its polling, spinning and sleeping: a copy of plindor/platform/http/engine.cpp's
// RunUntilStopped, to be kept the same), answering every request with the ping envelope: the yardstick of
// bench/http/run. Usage: bench_http_bare PORT [THREADS], THREADS as plindor's rule by default.
#include "plindor/platform/processors.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

std::string_view HttpDate() {
  thread_local std::time_t last = 0;
  thread_local char buf[40];
  std::time_t now = std::time(nullptr);
  if (now != last) {
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    last = now;
  }
  return buf;
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  explicit Session(tcp::socket s) : stream_(std::move(s)) {}
  void Read() {
    req_ = {};
    http::async_read(stream_, buffer_, req_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      self->Write();
    });
  }

 private:
  void Write() {
    res_ = http::response<http::string_body>(http::status::ok, req_.version());
    res_.set(http::field::content_type, "application/json; charset=utf-8");
    res_.set(http::field::date, HttpDate());
    res_.body() = R"({"code":0,"msg":"Pong"})";
    res_.keep_alive(req_.keep_alive());
    res_.prepare_payload();
    http::async_write(stream_, res_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec || !self->res_.keep_alive()) return;
      self->Read();
    });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> req_;
  http::response<http::string_body> res_;
};

// How long plindor's I/O thread out of work looks again before it sleeps, when work keeps coming.
constexpr std::chrono::microseconds kIdleSpin{100};

// plindor's I/O loop: runs whatever is ready; once nothing is, yields for kIdleSpin before it
// blocks for the next piece of work, but only while work keeps coming: after a sleep of longer
// than kIdleSpin it blocks at once until a piece of work finds the next one waiting soon.
void RunLoop(asio::io_context& ioc) {
  using Clock = std::chrono::steady_clock;
  auto last_work = Clock::now();
  bool spin = true;
  for (;;) {
    if (ioc.poll() > 0) {
      last_work = Clock::now();
      continue;
    }
    if (ioc.stopped()) return;
    if (spin && Clock::now() - last_work < kIdleSpin) {
      ::sched_yield();
      continue;
    }
    auto sleep_from = Clock::now();
    if (ioc.run_one() == 0) return;
    last_work = Clock::now();
    spin = last_work - sleep_from < kIdleSpin;
  }
}

// plindor's I/O threads: half as many again as usable processors.
unsigned IoThreads() { return plindor::UsableProcessors() + plindor::UsableProcessors() / 2; }

void Accept(asio::io_context& ioc, tcp::acceptor& acceptor) {
  acceptor.async_accept(asio::make_strand(ioc), [&](beast::error_code ec, tcp::socket s) {
    if (!ec) std::make_shared<Session>(std::move(s))->Read();
    Accept(ioc, acceptor);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s PORT [THREADS]\n", argv[0]);
    return 2;
  }
  auto port = static_cast<unsigned short>(std::atoi(argv[1]));
  int threads = argc == 3 ? std::max(1, std::atoi(argv[2])) : static_cast<int>(IoThreads());
  asio::io_context ioc(threads);
  tcp::acceptor acceptor(ioc, {asio::ip::make_address("127.0.0.1"), port});
  Accept(ioc, acceptor);
  std::vector<std::thread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back([&] { RunLoop(ioc); });
  RunLoop(ioc);
  for (auto& t : pool) t.join();
}
