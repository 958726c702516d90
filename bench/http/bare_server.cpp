// The smallest keep-alive server on the same library and I/O loop as plindor (its thread count
// rule, its lanes and how it places connections on them, and its polling, spinning and
// sleeping: plindor's own RunLane), answering every request with the ping envelope: the
// yardstick of bench/http/run. It runs no chain, so its lanes never need a helper.
// Usage: bench_http_bare PORT [THREADS], THREADS as plindor's rule by default.
#include "plindor/platform/http/io_lanes.hpp"
#include "plindor/platform/processors.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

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
  Session(tcp::socket s, plindor::http::LaneLease lane) : lane_(std::move(lane)), stream_(std::move(s)) {}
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

  plindor::http::LaneLease lane_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> req_;
  http::response<http::string_body> res_;
};

// How long plindor's I/O thread out of work looks again before it sleeps, when work keeps coming.
constexpr std::chrono::microseconds kIdleSpin{100};

// plindor's I/O threads: half as many again as usable processors.
unsigned IoThreads() { return plindor::UsableProcessors() + plindor::UsableProcessors() / 2; }

void Accept(plindor::http::IoLanes& lanes, tcp::acceptor& acceptor) {
  acceptor.async_accept([&](beast::error_code ec, tcp::socket accepted) {
    if (!ec) {
      plindor::http::LaneLease lease = lanes.Place();
      tcp::socket s = plindor::http::Adopt(std::move(accepted), *lease.lane());
      if (s.is_open()) {
        auto executor = s.get_executor();
        auto session = std::make_shared<Session>(std::move(s), std::move(lease));
        asio::post(executor, [session] { session->Read(); });
      }
    }
    Accept(lanes, acceptor);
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
  plindor::http::IoLanes lanes(static_cast<unsigned>(threads));
  tcp::acceptor acceptor(lanes.first().ioc, {asio::ip::make_address("127.0.0.1"), port});
  Accept(lanes, acceptor);
  std::vector<std::thread> pool;
  for (std::size_t i = 1; i < lanes.size(); ++i) pool.emplace_back([&, i] { plindor::http::RunLane(lanes[i], kIdleSpin); });
  plindor::http::RunLane(lanes.first(), kIdleSpin);
  for (auto& t : pool) t.join();
}
