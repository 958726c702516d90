// A budget of bytes an engine holds at once across its connections, so that many large ones
// together cannot take the process's memory. An engine has two: one of request bodies, counted
// from the first byte read until the request is gone (a body past it is refused instead of read),
// and one of answers the sockets have not taken yet (an answer past it is written by its worker).
// Room is shared so that no client can hold it against the others: a part is kept for small
// bodies or answers (a login, an operator's form, a short answer), which any address holding
// little may use, and one client address goes past its share only while it leaves a share's room
// to the others and none of them waits. An address counts as its AddressKey (an IPv6 one by its
// /64). Thread-safe; a Lease belongs to one request or answer.
#pragma once

#include "plindor/platform/http/address_key.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace plindor::http {

class BodyBudget {
 public:
  // The room kept for small bodies (of answers too, in the answers' budget). A body is small while
  // it holds at most `small_body` bytes; the last `reserve` bytes of the budget take only small
  // bodies, of addresses that hold at most `small_body` in all, so that addresses holding large
  // bodies (or many small ones) leave it to the others. 0: an eighth of the budget.
  struct Reserve {
    std::uint64_t small_body = 64 * 1024;
    std::uint64_t reserve = 0;
  };
  // An address refused room it was within its share for waits this long: meanwhile no other
  // address goes past its share. A refused client is told to come back after a second.
  static constexpr std::chrono::milliseconds kWaiting{2000};

  // `share`: what one client address holds while others wait; 0 or more than `bytes` is the
  // whole budget.
  explicit BodyBudget(std::uint64_t bytes, std::uint64_t share = 0);
  BodyBudget(std::uint64_t bytes, std::uint64_t share, Reserve reserve);
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  enum class Fit { kYes, kBudgetFull, kShareFull };

  // The share one body of one client address holds; given back when the lease goes.
  class Lease {
   public:
    Lease() = default;
    // `client`: its address, counted by AddressKey (an IPv6 one by its /64), as in Fits and HeldBy.
    Lease(BodyBudget& budget, std::string_view client);
    Lease(BodyBudget& budget, KeyedAddress client);  // a key AddressKey made already
    Lease(Lease&& other) noexcept
        : budget_(other.budget_), client_(std::move(other.client_)), bytes_(other.bytes_) { other.bytes_ = 0; }
    Lease& operator=(Lease&& other) noexcept;
    ~Lease() { Release(); }

    // Holds `total` bytes in all; holding what it held when there is no room for the rest.
    Fit Resize(std::uint64_t total);
    void Release();
    std::uint64_t bytes() const { return bytes_; }

   private:
    BodyBudget* budget_ = nullptr;
    std::string client_;
    std::uint64_t bytes_ = 0;
  };

  // Whether a new body of `bytes` from `client` would fit now; holds nothing. A refusal counts
  // as the client's waiting, as a lease's does.
  Fit Fits(const std::string& client, std::uint64_t bytes);
  Fit Fits(KeyedAddress client, std::uint64_t bytes);
  std::uint64_t Held() const { return held_.load(); }
  // What `client` holds now.
  std::uint64_t HeldBy(const std::string& client) const;
  std::uint64_t Budget() const { return budget_; }
  std::uint64_t Share() const { return share_ && share_ < budget_ ? share_ : budget_; }
  std::uint64_t Reserved() const { return reserve_; }
  std::uint64_t SmallBody() const { return small_body_; }
  // Set before serving: the routes that decide it are registered after the budget is made.
  void SetShare(std::uint64_t share) { share_ = share; }
  // How many client addresses hold bytes now: the accounting keeps none that holds nothing.
  std::size_t Clients() const;

 private:
  using Clock = std::chrono::steady_clock;
  // `bytes` more for a body that then holds `body` in all; under mu_.
  Fit Check(const std::string& client, std::uint64_t bytes, std::uint64_t body) const;
  Fit Admit(const std::string& client, std::uint64_t bytes, std::uint64_t body);  // under mu_
  bool OthersWait(const std::string& client) const;  // under mu_
  std::uint64_t HeldByLocked(const std::string& client) const;
  Fit Take(const std::string& client, std::uint64_t bytes, std::uint64_t body);
  void Give(const std::string& client, std::uint64_t bytes);

  const std::uint64_t budget_;
  std::uint64_t share_;
  const std::uint64_t small_body_;
  const std::uint64_t reserve_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, std::uint64_t> by_client_;  // only addresses that hold bytes
  std::atomic<std::uint64_t> held_{0};                        // changed under mu_; read without it
  // The last address refused room within its share, and the last other one before it: enough to
  // tell whether anyone but a given address waits.
  struct Waiter {
    std::string client;
    Clock::time_point at{};
    bool ever = false;
  };
  Waiter last_waiter_, other_waiter_;
};

}  // namespace plindor::http
