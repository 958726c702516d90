/*
 * Makes message ids, MD5 hex texts and random tokens. An id starts as a clock reading that one
 * shared atomic forces upward, so two threads can't get the same number, and ends as the MD5 of
 * its decimal text. Tokens don't touch the clock: they map bytes of the kernel's random source to
 * the alphabet and throw when that source fails.
 */
#include "plindor/utility/character/character.hpp"

#include <openssl/evp.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace plindor::character {

namespace {

constexpr std::string_view kRunes = "1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";
// Ties the alphabet to the literals 72 and 216 in RandStringRunes, which must change with it.
static_assert(kRunes.size() == 72);

std::atomic<std::int64_t> g_last_nanos{0};

void FillRandom(unsigned char* out, std::size_t n) {
  while (n > 0) {
    // getrandom may deliver fewer bytes than asked, hence the loop over the rest.
    ssize_t got = ::getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // No secure source: a predictable token would be worse than a failed request.
      throw std::runtime_error("getrandom failed");
    }
    out += got;
    n -= static_cast<std::size_t>(got);
  }
}

}  // namespace

std::string Md5Content(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xf];
  }
  return out;
}

std::int64_t UniqueNanos() {
  std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  std::int64_t last = g_last_nanos.load(std::memory_order_relaxed);
  std::int64_t next;
  do {
    // When the clock stands still or steps back, last + 1 wins: last 100 and now 90 give 101. A
    // failed exchange reloads last with the other thread's value, so next is worked out afresh.
    next = std::max(now, last + 1);
  } while (!g_last_nanos.compare_exchange_weak(last, next, std::memory_order_relaxed));
  return next;
}

std::string GenerateMsgId() { return Md5Content(std::to_string(UniqueNanos())); }

std::string RandStringRunes(int n) {
  if (n <= 0) return {};
  std::string out;
  out.reserve(static_cast<std::size_t>(n));
  unsigned char buf[64];
  while (out.size() < static_cast<std::size_t>(n)) {
    FillRandom(buf, sizeof buf);
    for (unsigned char b : buf) {
      // 216 = 3 x 72: rejecting the rest keeps every position equally likely.
      if (b >= 216) continue;
      out += kRunes[b % 72];
      if (out.size() == static_cast<std::size_t>(n)) break;
    }
  }
  return out;
}

}  // namespace plindor::character
