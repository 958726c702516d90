// Each peer the back end calls, frozen behind a proxy that accepts and forwards nothing: a call
// ends with an error by its deadline, and past the bound a further chain is answered busy once the
// peer has ended no call for the stall time, while another peer keeps answering.
#include "plindor/docker/engine.hpp"
#include "plindor/elastic/client.hpp"
#include "plindor/gm/version/version_service.hpp"
#include "plindor/pay/client.hpp"
#include "plindor/platform/cos/client.hpp"
#include "plindor/platform/etcd/client.hpp"
#include "plindor/platform/nats/connection.hpp"
#include "plindor/platform/redis/client.hpp"
#include "plindor/platform/tasks/peer_bound.hpp"

#include "tests/support/cos_double.hpp"
#include "tests/support/docker_double.hpp"
#include "tests/support/es_double.hpp"
#include "tests/support/gm_server.hpp"
#include "tests/support/pay_double.hpp"
#include "tests/support/services.hpp"
#include "tests/support/tcp_proxy.hpp"
#include "tests/support/version_double.hpp"
#include "tests/support/wait.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace plindor {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kDeadline = 1500ms;
constexpr tasks::PeerLimits kLimits{.cheap = 1, .heavy = 2, .stall = 100ms};

// One call of a client; the client lives as long as the function.
using Call = std::function<Result<void>()>;

struct Peer {
  const char* name;  // as the busy text names it
  bool names_address = false;  // followed by " 127.0.0.1:<port>" of the address called
  // A client of the peer at 127.0.0.1:port with kDeadline and kLimits; nothing when it can't be made.
  std::function<Call(int port)> through;
  int server_port;
};

std::string Loopback(int port) { return "http://127.0.0.1:" + std::to_string(port); }

int PortOf(std::string_view url) { return std::stoi(std::string(url.substr(url.rfind(':') + 1))); }

// A call's outcome without its value.
template <class T>
Result<void> Outcome(const Result<T>& r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

// The peer's double, made at first use and kept for the whole run.
template <class Double>
Double& Lasting() {
  static Double d;
  return d;
}

// The same address at another port: the scheme (http or https) stays.
std::string AtPort(std::string_view url, int port) {
  return std::string(url.substr(0, url.rfind(':') + 1)) + std::to_string(port);
}

Call Etcd(int port) {
  auto c = etcd::Client::Connect(Loopback(port), {.dial_timeout = 3s, .call_timeout = kDeadline, .waiting = kLimits});
  if (!c) return nullptr;
  std::shared_ptr<etcd::Client> client = std::move(*c);
  std::string key = testsupport::UniqueName("stalled");
  return [client, key]() -> Result<void> {
    return Outcome(client->Get(key));
  };
}

Call Redis(int port) {
  // A read, which may be sent again after a failure: the resend must fit in the same deadline.
  auto client = std::make_shared<redis::Client>(redis::Options{.addr = "127.0.0.1:" + std::to_string(port),
                                                               .command_timeout = kDeadline,
                                                               .call_timeout = kDeadline,
                                                               .waiting = kLimits});
  std::string key = testsupport::UniqueName("stalled");
  return [client, key]() -> Result<void> {
    return Outcome(client->Do({"GET", key}));
  };
}

struct Store {
  testsupport::CosDouble store{"AKIDstall", "stall-key"};
  tasks::PeerBound bound{"对象存储", kLimits};
  Store() { store.Put("battle/1", "{}"); }
  int port() const { return PortOf(store.url()); }
};

Store& TheStore() {
  static Store s;
  return s;
}

Call Cos(int port) {
  auto c = cos::Client::Create(Loopback(port), {"AKIDstall", "stall-key"}, nullptr, {.call_timeout = kDeadline},
                               &TheStore().bound);
  if (!c) return nullptr;
  std::shared_ptr<cos::Client> client = std::move(*c);
  return [client]() -> Result<void> {
    return Outcome(client->GetObject("battle/1"));
  };
}

Call Elastic(int port) {
  const testsupport::EsDouble& es = Lasting<testsupport::EsDouble>();
  auto c = elastic::Client::Create({.addr = AtPort(es.url(), port),
                                    .ca_file = es.ca_file(),
                                    .call_timeout = kDeadline,
                                    .total_timeout = kDeadline,
                                    .waiting = kLimits});
  if (!c) return nullptr;
  std::shared_ptr<elastic::Client> client = std::move(*c);
  return [client]() -> Result<void> {
    return Outcome(client->Info());
  };
}

// The clients made per call share their host's bound, kept here with the test's limits.
tasks::PeerBounds& TestHosts() {
  static tasks::PeerBounds hosts(kLimits);
  return hosts;
}

Call Version(int port) {
  return [port]() -> Result<void> {
    return Outcome(gm::VersionService(Loopback(port), kDeadline, &TestHosts()).List());
  };
}

Call Pay(int port) {
  auto client = std::make_shared<pay::Client>(
      [port](const std::string& key) { return key == "WXPAY_TOKEN_HOST" ? Loopback(port) : std::string(); },
      pay::Limits{.connect = kDeadline, .total = kDeadline, .hosts = &TestHosts()}, 0);
  return [client]() -> Result<void> {
    return Outcome(client->QueryAccessToken(pay::kWechat, 0));
  };
}

Call Docker(int port) {
  // A client per call as the deploy routes make them, so each negotiates the version first: the
  // negotiation and the call share one deadline.
  return [port]() -> Result<void> {
    auto c = docker::EngineClient::Plain("tcp://127.0.0.1:" + std::to_string(port),
                                         {.connect = kDeadline / 3, .call = kDeadline * 2 / 3}, &TestHosts());
    if (!c) return std::unexpected(c.error());
    return Outcome(c->ContainerList());
  };
}

// As many heavy chains as the bound holds, each making the call at once from a thread of its own.
template <class R>
struct HeavyHolders {
  explicit HeavyHolders(std::function<R()> call) : results(kLimits.heavy), took(kLimits.heavy) {
    for (int i = 0; i < kLimits.heavy; ++i)
      threads.emplace_back([this, call, i] {
        tasks::WaitClassScope heavy(tasks::WaitClass::kHeavy);
        auto start = Clock::now();
        results[i] = call();
        took[i] = Clock::now() - start;
        ++ended;
      });
  }
  ~HeavyHolders() {
    for (auto& t : threads)
      if (t.joinable()) t.join();
  }
  // Generous against a busy machine, yet short of a second wait or a resend with its own time.
  bool AllEnded() {
    if (!testsupport::WaitFor([&] { return ended == kLimits.heavy; }, 20s)) return false;
    for (auto& t : threads) t.join();
    return true;
  }

  std::vector<R> results;
  std::vector<Clock::duration> took;
  std::atomic<int> ended{0};
  std::vector<std::thread> threads;
};

TEST(StalledPeer, CallsEndByTheirDeadlineAndThoseBeyondTheBoundAreBusy) {
  testsupport::VersionDouble& versions = Lasting<testsupport::VersionDouble>();
  versions.SetJson("/version/scan", R"({"data":["1.0.0"]})");
  const Peer peers[] = {{"etcd", false, Etcd, PortOf(testsupport::kEtcdUrl)},
                        {"Redis", false, Redis, testsupport::kRedisPort},
                        {"对象存储", false, Cos, TheStore().port()},
                        {"Elasticsearch", false, Elastic, PortOf(Lasting<testsupport::EsDouble>().url())},
                        {"版本服务", false, Version, PortOf(versions.url())},
                        {"支付平台", false, Pay, PortOf(Lasting<testsupport::PayDouble>().url())},
                        {"Docker", true, Docker, PortOf(Lasting<testsupport::DockerDouble>().addr())}};
  for (std::size_t p = 0; p < std::size(peers); ++p) {
    const Peer& peer = peers[p];
    SCOPED_TRACE(peer.name);
    testsupport::TcpProxy proxy(peer.server_port);
    Call stalled = peer.through(proxy.port());
    // The next peer of the table, reached without the frozen link.
    const Peer& next = peers[(p + 1) % std::size(peers)];
    Call other = next.through(next.server_port);
    ASSERT_TRUE(stalled && other);
    ASSERT_TRUE(stalled().has_value()) << "answers while the link forwards";

    proxy.SetHold(testsupport::TcpProxy::Hold::kBoth);
    HeavyHolders<Result<void>> holders(stalled);
    ASSERT_TRUE(proxy.WaitForWaiting(kLimits.heavy, 10s));

    {
      tasks::WaitClassScope heavy(tasks::WaitClass::kHeavy);
      auto busy = stalled();
      ASSERT_FALSE(busy.has_value());
      EXPECT_TRUE(tasks::IsPeerBusy(busy.error())) << busy.error().message;
      std::string name = peer.name;
      if (peer.names_address) name += " 127.0.0.1:" + std::to_string(proxy.port());
      EXPECT_EQ(busy.error().message, tasks::PeerStallText(name, *kLimits.stall));
      auto unrelated = other();
      EXPECT_TRUE(unrelated.has_value()) << unrelated.error().message;
    }

    ASSERT_TRUE(holders.AllEnded());
    for (int i = 0; i < kLimits.heavy; ++i) {
      EXPECT_FALSE(holders.results[i].has_value()) << i;
      if (!holders.results[i]) {
        EXPECT_FALSE(tasks::IsPeerBusy(holders.results[i].error())) << holders.results[i].error().message;
      }
      EXPECT_LT(holders.took[i], 2 * kDeadline)
          << i << ": " << std::chrono::duration_cast<std::chrono::milliseconds>(holders.took[i]).count() << " ms";
    }

    // The places came back: once the link forwards again, chains call as before.
    proxy.SetHold(testsupport::TcpProxy::Hold::kNothing);
    tasks::WaitClassScope heavy(tasks::WaitClass::kHeavy);
    auto again = stalled();
    EXPECT_TRUE(again.has_value()) << again.error().message;
  }
}

// GM requests share one bound however many game servers they go to; a request that gets no reply
// ends by its time-out and gives its place back.
TEST(StalledPeer, NatsRequestsBeyondTheBoundAreBusyAndTheRestEndByTheirDeadline) {
  auto opened = nats::Connection::Open(std::string(testsupport::kNatsUrl), kLimits);
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  std::unique_ptr<nats::Connection> conn = std::move(*opened);
  const std::string mute = "gm" + std::to_string(testsupport::UniqueServerId());
  const std::string other = "gm" + std::to_string(testsupport::UniqueServerId());
  testsupport::GmServer servers({mute, other});
  std::atomic<bool> answer_mute{false};
  servers.SetHandler([&](const testsupport::GmCall& call) {
    if (call.subject == mute && !answer_mute) return testsupport::GmAnswer::Never();
    return testsupport::GmAnswer::Reply(R"({"errCode":0})");
  });
  auto request = [&](const std::string& subject) {
    return conn->Request(subject, {{"method", "ping"}}, "{}", kDeadline);
  };

  HeavyHolders<Result<std::string>> holders([&] { return request(mute); });
  ASSERT_TRUE(servers.WaitForCalls(kLimits.heavy, 10s));
  {
    tasks::WaitClassScope heavy(tasks::WaitClass::kHeavy);
    auto busy = request(other);
    ASSERT_FALSE(busy.has_value());
    EXPECT_TRUE(tasks::IsPeerBusy(busy.error())) << busy.error().message;
    EXPECT_EQ(busy.error().message, tasks::PeerStallText("NATS", *kLimits.stall));
    tasks::WaitClassScope cheap(tasks::WaitClass::kCheap);
    auto counted_apart = request(other);
    EXPECT_TRUE(counted_apart.has_value()) << counted_apart.error().message;
  }
  ASSERT_TRUE(holders.AllEnded());
  for (int i = 0; i < kLimits.heavy; ++i) {
    ASSERT_FALSE(holders.results[i].has_value()) << i;
    EXPECT_EQ(holders.results[i].error().code, nats::StatusTimeout()) << holders.results[i].error().message;
    EXPECT_LT(holders.took[i], 2 * kDeadline) << i;
  }
  answer_mute = true;
  tasks::WaitClassScope heavy(tasks::WaitClass::kHeavy);
  auto again = request(mute);
  EXPECT_TRUE(again.has_value()) << again.error().message;
}

// Waiting for a connection of a full pool comes out of the same deadline as the command.
TEST(StalledPeer, RedisWaitsForAConnectionWithinTheCallsDeadline) {
  testsupport::TcpProxy proxy(testsupport::kRedisPort);
  redis::Client client(redis::Options{.addr = "127.0.0.1:" + std::to_string(proxy.port()),
                                      .command_timeout = kDeadline,
                                      .pool_size = 1,
                                      .call_timeout = kDeadline});
  ASSERT_TRUE(client.Ping().has_value());
  proxy.SetHold(testsupport::TcpProxy::Hold::kBoth);
  std::atomic<int> ended{0};
  std::vector<Clock::duration> took(3);
  std::vector<std::thread> callers;
  for (int i = 0; i < 3; ++i)
    callers.emplace_back([&, i] {
      auto start = Clock::now();
      EXPECT_FALSE(client.Do({"GET", "k"}).has_value());
      took[i] = Clock::now() - start;
      ++ended;
    });
  ASSERT_TRUE(testsupport::WaitFor([&] { return ended == 3; }, 20s));
  for (auto& t : callers) t.join();
  for (auto t : took) EXPECT_LT(t, 2 * kDeadline) << std::chrono::duration_cast<std::chrono::milliseconds>(t).count();
}

}  // namespace
}  // namespace plindor
