// The bytes of request bodies an engine holds at once across its connections, counted from the
// first byte read until the request is gone, so that many large bodies together cannot take the
// process's memory: a body that would go past the budget is refused instead of read. One client
// address holds at most a share of it, so that no client can hold the budget against the others.
// Thread-safe; a Lease belongs to one request.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace plindor::http {

class BodyBudget {
 public:
  // `share`: what one client address holds at most; 0 or more than `bytes` is the whole budget.
  explicit BodyBudget(std::uint64_t bytes, std::uint64_t share = 0) : budget_(bytes), share_(share) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  enum class Fit { kYes, kBudgetFull, kShareFull };

  // The share one body of one client address holds; given back when the lease goes.
  class Lease {
   public:
    Lease() = default;
    Lease(BodyBudget& budget, std::string client) : budget_(&budget), client_(std::move(client)) {}
    Lease(Lease&& other) noexcept
        : budget_(other.budget_), client_(std::move(other.client_)), bytes_(other.bytes_) { other.bytes_ = 0; }
    Lease& operator=(Lease&& other) noexcept;
    ~Lease() { Release(); }

    // Holds `total` bytes in all; holding what it held when the budget or the client's share
    // lacks the rest.
    Fit Resize(std::uint64_t total);
    void Release();
    std::uint64_t bytes() const { return bytes_; }

   private:
    BodyBudget* budget_ = nullptr;
    std::string client_;
    std::uint64_t bytes_ = 0;
  };

  // Whether `bytes` more of `client` would fit now; holds nothing.
  Fit Fits(const std::string& client, std::uint64_t bytes) const;
  std::uint64_t Held() const { return held_.load(); }
  // What `client` holds now.
  std::uint64_t HeldBy(const std::string& client) const;
  std::uint64_t Budget() const { return budget_; }
  std::uint64_t Share() const { return share_ && share_ < budget_ ? share_ : budget_; }
  // Set before serving: the routes that decide it are registered after the budget is made.
  void SetShare(std::uint64_t share) { share_ = share; }
  // How many client addresses hold bytes now: the accounting keeps none that holds nothing.
  std::size_t Clients() const;

 private:
  Fit Check(const std::string& client, std::uint64_t bytes) const;  // under mu_
  Fit Take(const std::string& client, std::uint64_t bytes);
  void Give(const std::string& client, std::uint64_t bytes);

  const std::uint64_t budget_;
  std::uint64_t share_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, std::uint64_t> by_client_;  // only addresses that hold bytes
  std::atomic<std::uint64_t> held_{0};                        // changed under mu_; read without it
};

}  // namespace plindor::http
