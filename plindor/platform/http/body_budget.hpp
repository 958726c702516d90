// The bytes of request bodies an engine holds at once across its connections, counted from the
// first byte read until the request is gone, so that many large bodies together cannot take the
// process's memory: a body that would go past the budget is refused instead of read.
// Thread-safe; a Lease belongs to one request.
#pragma once

#include <atomic>
#include <cstdint>

namespace plindor::http {

class BodyBudget {
 public:
  explicit BodyBudget(std::uint64_t bytes) : budget_(bytes) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // The share one body holds; given back when the lease goes.
  class Lease {
   public:
    Lease() = default;
    explicit Lease(BodyBudget& budget) : budget_(&budget) {}
    Lease(Lease&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.bytes_ = 0; }
    Lease& operator=(Lease&& other) noexcept;
    ~Lease() { Release(); }

    // Holds `total` bytes in all; false, holding what it held, when the budget lacks the rest.
    bool Resize(std::uint64_t total);
    void Release();
    std::uint64_t bytes() const { return bytes_; }

   private:
    BodyBudget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
  };

  // Whether `bytes` more would fit now; holds nothing.
  bool Fits(std::uint64_t bytes) const { return bytes <= budget_ - held_.load(); }  // held never passes the budget
  std::uint64_t Held() const { return held_.load(); }

 private:
  bool Take(std::uint64_t bytes);
  void Give(std::uint64_t bytes) { held_.fetch_sub(bytes, std::memory_order_acq_rel); }

  const std::uint64_t budget_;
  std::atomic<std::uint64_t> held_{0};
};

}  // namespace plindor::http
