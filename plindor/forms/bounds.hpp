// Ceilings on request numbers that turn into work or memory: far above anything the console
// sends, low enough that an answer or a GM message stays small. Constants and pure functions.
#pragma once

#include <cstdint>
#include <limits>

namespace plindor::forms {

// Values of a range walked one by one (the levels of a distribution).
inline constexpr std::int64_t kMaxRangeValues = 10'000;

// The NATS server's default max payload; a GM message above it is refused by the server anyway.
inline constexpr std::int64_t kNatsMaxPayload = 1 << 20;
// Copies of one item in a GM grant: each costs at most 20 digits and a comma in the message,
// 4 KiB is left for the rest of it.
inline constexpr std::int64_t kMaxRepeatedItems = (kNatsMaxPayload - 4096) / 21;

// Values from `from` to `to`, both included, without overflow; 0 when to is below from.
constexpr std::int64_t RangeValues(std::int64_t from, std::int64_t to) {
  if (to < from) return 0;
  std::uint64_t span = static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return span >= kMax ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(span + 1);
}

}  // namespace plindor::forms
