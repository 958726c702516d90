// Each peer the back end calls, frozen behind a proxy that accepts and forwards nothing: a call
// ends with an error by its deadline, and past the bound a further chain is answered busy at once
// while another peer keeps answering.
#include "plindor/platform/cos/client.hpp"
#include "plindor/platform/etcd/client.hpp"
#include "plindor/platform/redis/client.hpp"
#include "plindor/platform/tasks/peer_bound.hpp"

#include "tests/support/cos_double.hpp"
#include "tests/support/services.hpp"
#include "tests/support/tcp_proxy.hpp"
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
constexpr tasks::PeerLimits kLimits{.cheap = 1, .heavy = 2};

// One call of a client; the client lives as long as the function.
using Call = std::function<Result<void>()>;

struct Peer {
  const char* name;  // as the busy text names it
  // A client of the peer at 127.0.0.1:port with kDeadline and kLimits; nothing when it can't be made.
  std::function<Call(int port)> through;
  int server_port;
};

std::string Loopback(int port) { return "http://127.0.0.1:" + std::to_string(port); }

int PortOf(std::string_view url) { return std::stoi(std::string(url.substr(url.rfind(':') + 1))); }

Call Etcd(int port) {
  auto c = etcd::Client::Connect(Loopback(port), {.dial_timeout = 3s, .call_timeout = kDeadline, .waiting = kLimits});
  if (!c) return nullptr;
  std::shared_ptr<etcd::Client> client = std::move(*c);
  std::string key = testsupport::UniqueName("stalled");
  return [client, key]() -> Result<void> {
    auto r = client->Get(key);
    if (!r) return std::unexpected(r.error());
    return {};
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
    auto r = client->Do({"GET", key});
    if (!r) return std::unexpected(r.error());
    return {};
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
    auto r = client->GetObject("battle/1");
    if (!r) return std::unexpected(r.error());
    return {};
  };
}

TEST(StalledPeer, CallsEndByTheirDeadlineAndThoseBeyondTheBoundAreBusy) {
  const Peer peers[] = {{"etcd", Etcd, PortOf(testsupport::kEtcdUrl)},
                        {"Redis", Redis, testsupport::kRedisPort},
                        {"对象存储", Cos, TheStore().port()}};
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
    std::atomic<int> ended{0};
    std::vector<Result<void>> results(kLimits.heavy);
    std::vector<Clock::duration> took(kLimits.heavy);
    std::vector<std::thread> holders;
    for (int i = 0; i < kLimits.heavy; ++i)
      holders.emplace_back([&, i] {
        tasks::WaitClassScope heavy(tasks::WaitClass::kHeavy);
        auto start = Clock::now();
        results[i] = stalled();
        took[i] = Clock::now() - start;
        ++ended;
      });
    ASSERT_TRUE(proxy.WaitForWaiting(kLimits.heavy, 10s));

    {
      tasks::WaitClassScope heavy(tasks::WaitClass::kHeavy);
      auto busy = stalled();
      ASSERT_FALSE(busy.has_value());
      EXPECT_TRUE(tasks::IsPeerBusy(busy.error())) << busy.error().message;
      EXPECT_EQ(busy.error().message, tasks::PeerBusyText(peer.name, kLimits.heavy));
      auto unrelated = other();
      EXPECT_TRUE(unrelated.has_value()) << unrelated.error().message;
    }

    // Generous against a busy machine, yet short of a second wait or a resend with its own time.
    ASSERT_TRUE(testsupport::WaitFor([&] { return ended == kLimits.heavy; }, 20s));
    for (auto& t : holders) t.join();
    for (int i = 0; i < kLimits.heavy; ++i) {
      EXPECT_FALSE(results[i].has_value()) << i;
      if (!results[i]) {
        EXPECT_FALSE(tasks::IsPeerBusy(results[i].error())) << results[i].error().message;
      }
      EXPECT_LT(took[i], 2 * kDeadline) << i << ": " << std::chrono::duration_cast<std::chrono::milliseconds>(took[i]).count() << " ms";
    }

    // The places came back: once the link forwards again, chains call as before.
    proxy.SetHold(testsupport::TcpProxy::Hold::kNothing);
    tasks::WaitClassScope heavy(tasks::WaitClass::kHeavy);
    auto again = stalled();
    EXPECT_TRUE(again.has_value()) << again.error().message;
  }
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
