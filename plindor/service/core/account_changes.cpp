/*
 * Holds atomic change counters, one slot per group of accounts and one for all, whose sum a reader
 * compares to learn whether an earlier read is stale.
 */
#include "plindor/service/core/account_changes.hpp"

#include <array>
#include <atomic>
#include <cstddef>

namespace plindor::service {

namespace {

constexpr std::size_t kSlots = 1024;
std::array<std::atomic<std::uint64_t>, kSlots> g_slots{};
std::atomic<std::uint64_t> g_all{0};
std::atomic<SessionListener> g_opened{nullptr};

std::atomic<std::uint64_t>& SlotOf(std::int64_t admin_id) {
  // Unsigned arithmetic keeps the index within 0 to 1023 even for negative ids; ids 5 and 1029
  // share slot 5.
  return g_slots[static_cast<std::size_t>(static_cast<std::uint64_t>(admin_id) % kSlots)];
}

}  // namespace

// Both counters only grow, so their sum changes whenever either does.
std::uint64_t AccountGeneration(std::int64_t admin_id) {
  return g_all.load(std::memory_order_acquire) + SlotOf(admin_id).load(std::memory_order_acquire);
}

void AccountChanged(std::int64_t admin_id) { SlotOf(admin_id).fetch_add(1, std::memory_order_acq_rel); }

void AllAccountsChanged() { g_all.fetch_add(1, std::memory_order_acq_rel); }

void ListenForOpenedSessions(SessionListener listener) { g_opened.store(listener, std::memory_order_release); }

void SessionOpened(std::int64_t admin_id, std::string_view session) {
  // The pointer is loaded once, so the null test and the call use the same listener.
  if (SessionListener listener = g_opened.load(std::memory_order_acquire)) listener(admin_id, session);
}

}  // namespace plindor::service
