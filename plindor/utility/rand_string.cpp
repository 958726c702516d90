/*
 * Fills a string from a 64-bit Mersenne Twister that each call seeds with the system clock's tick
 * count.
 */
#include "plindor/utility/rand_string.hpp"

#include <chrono>
#include <random>

namespace plindor::utility {

std::string RandString(int n) {
  if (n <= 0) return {};
  auto seed = std::chrono::system_clock::now().time_since_epoch().count();
  std::mt19937_64 gen(static_cast<std::uint64_t>(seed));
  // Both bounds are included, so 25 reaches 'Z'.
  std::uniform_int_distribution<int> letter(0, 25);
  std::string out(static_cast<std::size_t>(n), 'A');
  for (char& c : out) c = static_cast<char>('A' + letter(gen));
  return out;
}

}  // namespace plindor::utility
