#include "plindor/ws/hub.hpp"

#include "plindor/config/locales.hpp"
#include "plindor/platform/log/log.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <utility>

namespace plindor::ws {

// Never destroyed: the broadcast loop and the connections outlive the end of main.
BroadcastQueue& BoardCast = *new BroadcastQueue(kQueueRoom);

namespace {

struct Registry {
  std::mutex lock;
  std::map<std::int64_t, std::shared_ptr<Client>> clients;  // under lock
  // The ids of each administrator's clients, oldest first; under lock.
  std::map<std::int64_t, std::set<std::int64_t>> by_admin;
};
Registry& registry = *new Registry;
std::mutex& lock = registry.lock;
auto& clients = registry.clients;

std::atomic<std::size_t> consoles_per_account{kConsolesPerAccount};

using Entry = std::map<std::int64_t, std::shared_ptr<Client>>::iterator;

// Under lock.
Entry EraseLocked(Entry it) {
  auto mine = registry.by_admin.find(it->second->Claims().ID);
  if (mine != registry.by_admin.end()) {
    mine->second.erase(it->first);
    if (mine->second.empty()) registry.by_admin.erase(mine);
  }
  return clients.erase(it);
}

std::mutex clock_mu;
std::function<std::chrono::system_clock::time_point()> clock_for_test;  // under clock_mu

std::string ClaimsText(const utility::UserClaims& c) {
  return fmt::format("{{ID:{} UserName:{} RoleId:{} Avatar:{} Nickname:{}}}", c.ID, c.UserName, c.RoleId, c.Avatar,
                     c.Nickname);
}

void Deliver(const Msg& m) {
  auto frame = std::make_shared<const std::string>(m.Bytes());
  bool targeted = !m.CID.empty();
  std::int64_t target = targeted ? NumberOrZero(m.CID) : 0;
  std::vector<std::pair<std::int64_t, bool>> walked;
  std::vector<std::shared_ptr<Client>> to;
  {
    std::lock_guard l(lock);
    for (auto it = clients.begin(); it != clients.end();) {
      std::shared_ptr<Client> c = it->second;
      bool broken = c->IsBroken();
      walked.emplace_back(c->Id, broken);
      if (broken) {
        it = EraseLocked(it);  // caught between breaking and taking itself out
        continue;
      }
      ++it;
      if (!targeted) {
        to.push_back(std::move(c));
      } else if (c->Id == target) {
        to.push_back(std::move(c));
        break;
      }
    }
  }
  for (const auto& [id, broken] : walked) log::Info("client {} ,conn:{}", id, broken);
  if (targeted && !to.empty()) log::Info("NotifyBoardCast {}", MsgText(m));
  for (const auto& c : to) c->Send(frame);
}

}  // namespace

void SetConsolesPerAccount(std::size_t n) { consoles_per_account = std::max<std::size_t>(1, n); }

std::string ConsolesPastBound(std::size_t bound) {
  return fmt::format("同一账号最多{}个控制台，最早打开的已关闭", bound);
}

void SetClockForTest(std::function<std::chrono::system_clock::time_point()> now) {
  std::lock_guard l(clock_mu);
  clock_for_test = std::move(now);
}

std::chrono::system_clock::time_point Now() {
  std::lock_guard l(clock_mu);
  return clock_for_test ? clock_for_test() : std::chrono::system_clock::now();
}

void BroadcastQueue::Send(Msg m) {
  std::unique_lock l(mu_);
  changed_.wait(l, [this] { return entries_.size() < room_; });
  entries_.push_back(std::move(m));
  changed_.notify_all();
}

Msg BroadcastQueue::Receive() {
  std::unique_lock l(mu_);
  changed_.wait(l, [this] { return !entries_.empty(); });
  Msg m = std::move(entries_.front());
  entries_.pop_front();
  changed_.notify_all();
  return m;
}

http::Handler Websocket(AccountCheck check) { return Websocket(check, check); }

http::Handler Websocket(AccountCheck handshake, AccountCheck check) {
  return [handshake = std::move(handshake), check = std::move(check)](http::Context& c) {
    // The token and the account are read here, in the handshake's chain, which the cheap lane
    // bounds: the open handler runs on the engine's workers outside any turn and must not block.
    std::string token = utility::GetAuthorization(c);
    std::optional<utility::UserClaims> claims;
    std::string refused;
    if (!token.empty()) {
      if (auto parsed = utility::ParseToken(token)) claims = std::move(*parsed);
      else refused = parsed.error().message;
    }
    std::optional<utility::AccountVerdict> verdict;
    if (claims) verdict = handshake(*claims);
    c.Upgrade(
        [claims, refused, verdict, check](std::shared_ptr<http::WebSocket> conn) {
          if (!claims && refused.empty()) {
            log::Warn("没有登录");
            return conn->CloseAsync(http::CloseCode::Policy, "没有登录");
          }
          if (!claims) {
            log::Warn("token.ParseToken:{}", refused);
            return conn->CloseAsync(http::CloseCode::Policy, refused);
          }
          Admit(std::move(conn), *claims, check, *verdict);
        },
        [](const Error& e) { log::Warn("upgrade:{}", e.message); });
  };
}

std::shared_ptr<Client> Attach(std::shared_ptr<http::WebSocket> conn, utility::UserClaims claims,
                               AccountCheck check) {
  auto verdict = check(claims);
  return Admit(std::move(conn), std::move(claims), std::move(check), verdict);
}

std::shared_ptr<Client> Admit(std::shared_ptr<http::WebSocket> conn, utility::UserClaims claims, AccountCheck check,
                              const utility::AccountVerdict& allowed) {
  if (!allowed) {
    const utility::AccountRefusal& refusal = allowed.error();
    const std::string& why = refusal.why;
    if (refusal.busy) {
      // The database is busy or stalled, not at fault: the page may come back shortly.
      log::Warn("读取管理员账号时数据库繁忙, 拒绝接入ws admin_id:{}, 原因:{}", claims.ID, why);
      conn->CloseAsync(http::CloseCode::TryAgainLater, why);
    } else if (refusal.read_failed) {
      log::Error("读取管理员账号时数据库出错, 拒绝接入ws admin_id:{}, 原因:{}", claims.ID,
                 refusal.cause.empty() ? why : refusal.cause);
      conn->CloseAsync(http::CloseCode::ServerError, config::TextOr("Console.AccountReadFailed", "管理员账号读取失败"));
    } else {
      log::Warn("管理员账号不可用, 拒绝接入ws admin_id:{}, 原因:{}", claims.ID, why);
      conn->CloseAsync(http::CloseCode::Policy, why);
    }
    return nullptr;
  }
  auto now = Now().time_since_epoch();
  std::int64_t unit = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 10'000;
  std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  std::shared_ptr<Client> client, oldest;
  const std::size_t bound = std::max<std::size_t>(1, consoles_per_account.load());
  {
    std::lock_guard l(lock);
    // Two connections in one 10 µs unit would share an id: the later takes the next free one.
    std::int64_t id = unit;
    while (clients.contains(id)) ++id;
    auto& mine = registry.by_admin[claims.ID];
    // A new console always gets in, so that whoever holds the account's consoles can't lock its
    // operator out; the account's oldest goes, out of the registry before anything is sent to it.
    if (mine.size() >= bound) {
      auto it = clients.find(*mine.begin());
      oldest = it->second;
      EraseLocked(it);
    }
    client = std::make_shared<Client>(id, conn, std::move(claims), seconds, std::move(check));
    clients.emplace(id, client);
    registry.by_admin[client->Claims().ID].insert(id);
  }
  if (oldest) {
    log::Warn("同一账号的控制台已达上限{}个, 关闭最早的ws sid:{}, admin_id:{}", bound, oldest->Id, oldest->Claims().ID);
    oldest->Close(http::CloseCode::Policy, ConsolesPastBound(bound));
  }
  log::Info("新用户接入ws, sid:{}, ip:{}, id:{}, userName:{}", client->Id, conn->RemoteAddress(), client->Claims().ID,
            client->Claims().UserName);
  client->Handler();
  return client;
}

void NotifyBoardCast() {
  for (;;) {
    Msg m = BoardCast.Receive();
    // Consoles' queries and operators' actions cause the pushes: their lines keep to the rate.
    log::RequestScope scope;
    log::Info("new NotifyBoardCast :{}", MsgText(m));
    Deliver(m);
  }
}

void Unregister(const Client& client) {
  std::shared_ptr<Client> gone;  // let go of outside the lock: it may hold the last reference to its connection
  {
    std::lock_guard l(lock);
    auto it = clients.find(client.Id);
    if (it == clients.end() || it->second.get() != &client) return;
    gone = it->second;
    EraseLocked(it);
  }
}

std::vector<std::shared_ptr<Client>> GetClientsByAdminId(std::int64_t adminId) {
  std::vector<std::shared_ptr<Client>> out;
  std::lock_guard l(lock);
  auto mine = registry.by_admin.find(adminId);
  if (mine == registry.by_admin.end()) return out;
  for (std::int64_t id : mine->second) out.push_back(clients.at(id));
  return out;
}

void SendToAdmin(std::int64_t adminId, const Msg& m) {
  auto targets = GetClientsByAdminId(adminId);
  if (targets.empty()) {
    log::Warn("当前管理员没有在线的ws admin_id:{}", adminId);
    return;
  }
  auto frame = std::make_shared<const std::string>(m.Bytes());
  for (const auto& c : targets) {
    log::Warn("SendToAdmin id:{}, client.claims:{}", c->Id, ClaimsText(c->Claims()));
    c->Send(frame);
  }
}

}  // namespace plindor::ws
