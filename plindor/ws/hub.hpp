// The websocket hub: GET "/ws" for the operators' consoles, the registry of connected clients,
// the broadcast queue and its loop, and the pushes to one administrator's consoles. A slow or
// dead console never holds up the others: targets are collected under the registry lock and
// sent to after it is released, each through its own bounded queue. One administrator holds at
// most a bound of consoles, however many tokens and addresses open them. Thread-safe.
#pragma once

#include "plindor/platform/http/context.hpp"
#include "plindor/utility/token.hpp"
#include "plindor/ws/client.hpp"
#include "plindor/ws/message.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plindor::ws {

// GET "/ws": upgrades, then keeps the connection only with a valid login token (the
// "authorization" header or query parameter) whose administrator and session `check` lets act;
// each frame the console sends is checked again, by `frames` when given.
http::Handler Websocket(AccountCheck check);
http::Handler Websocket(AccountCheck handshake, AccountCheck frames);
// A connection whose token was checked: closed when `check` refuses its administrator (1008 with
// why, or 1011 when the account could not be read), otherwise registered under an id no live client
// has and started. Blocks for the check.
std::shared_ptr<Client> Attach(std::shared_ptr<http::WebSocket> conn, utility::UserClaims claims,
                               AccountCheck check);
// The same with the check's verdict read before: does not block. `check` is kept for the checks of
// the console's frames.
std::shared_ptr<Client> Admit(std::shared_ptr<http::WebSocket> conn, utility::UserClaims claims, AccountCheck check,
                              const utility::AccountVerdict& verdict);

// Consoles one administrator may hold at once: a further one gets in, and the account's oldest is
// closed with 1008 and ConsolesPastBound's text. Set at start (ADMIN_CONSOLES_PER_ACCOUNT).
inline constexpr std::size_t kConsolesPerAccount = 16;
void SetConsolesPerAccount(std::size_t n);
std::string ConsolesPastBound(std::size_t bound);

// The broadcast loop: delivers what BoardCast receives, to the client named by "cid" or to all,
// and drops the broken clients on the way. Never returns.
[[noreturn]] void NotifyBoardCast();

// Takes a client out of the registry once it is broken; by the client itself.
void Unregister(const Client& client);

std::vector<std::shared_ptr<Client>> GetClientsByAdminId(std::int64_t adminId);
// To every console of the administrator, through their queues.
void SendToAdmin(std::int64_t adminId, const Msg& m);

// Messages for the broadcast loop; Send waits while the queue is full (the loop empties it
// without waiting on any client).
class BroadcastQueue {
 public:
  explicit BroadcastQueue(std::size_t room) : room_(room) {}
  BroadcastQueue(const BroadcastQueue&) = delete;
  BroadcastQueue& operator=(const BroadcastQueue&) = delete;

  void Send(Msg m);
  Msg Receive();

 private:
  const std::size_t room_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<Msg> entries_;
};

extern BroadcastQueue& BoardCast;

// The hub's clock (client ids, heartbeats); an empty function restores the system clock.
void SetClockForTest(std::function<std::chrono::system_clock::time_point()> now);
std::chrono::system_clock::time_point Now();

}  // namespace plindor::ws
