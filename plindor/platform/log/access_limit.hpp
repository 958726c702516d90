// The access log's rate bound for requests without a logged-in administrator: of each client
// address the first lines of every second are written and the rest counted (counted.hpp), and one
// access line a second gives the counts by address, so that no flood rotates the history away. The
// addresses told apart are bounded; those past the bound share one count. Lines of logged-in
// administrators' requests never come here: they are always written. Thread-safe.
#pragma once

#include "plindor/platform/log/limit.hpp"
#include "plindor/platform/log/log.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace plindor::log {

inline constexpr std::uint32_t kAccessLinesPerAddress = 5;
inline constexpr std::size_t kAccessAddressesHeld = 256;

// Whether the access line of an anonymous request from `address` is written now; one that isn't
// is counted, for the next line of counts.
bool AdmitAccess(std::string_view address);

// Counts by client address for a line: the total, and the addresses with the most, each with its
// count (an empty address: those past the ones told apart), the rest summed.
struct AddressCounts {
  std::uint64_t total = 0;
  std::string named;
};
AddressCounts CountsByAddress(std::span<const FormLimiter::LeftOut> left);

// The fields of the line of counts: the total, and the addresses with the most left out, each
// with its count (an empty address: those past the ones told apart), the rest summed.
Fields AccessLeftOutFields(std::span<const FormLimiter::LeftOut> left, std::uint32_t per_second);

}  // namespace plindor::log
