/*
 * Checks the character helpers: MD5 text, message ids, unique nanosecond stamps, random strings
 * and slice lookup. The message id tests lean on the stamps, because an id is expected to be the
 * MD5 of one stamp's decimal text. The stamps must therefore strictly increase, or two ids could
 * come out equal.
 */
#include "plindor/utility/character/character.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace c = plindor::character;

TEST(Md5Content, LowerCaseHex) {
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
      {"1700000000000000000", "c743f35ac62ae8090eeafe362b6a5a02"},
  };
  for (const auto& k : cases) EXPECT_EQ(c::Md5Content(k.in), k.want) << k.in;
}

TEST(GenerateMsgId, Md5OfTheDecimalNanosecondTime) {
  // The two stamps bracket the one hashed into the id. Since stamps strictly increase, that one
  // lies between them with both ends excluded, and a gap of 50000 ns costs at most 49999 hashes.
  std::int64_t before = c::UniqueNanos();
  std::string id = c::GenerateMsgId();
  std::int64_t after = c::UniqueNanos();
  ASSERT_LT(before, after);
  bool found = false;
  for (std::int64_t n = before + 1; n < after && !found; ++n) found = c::Md5Content(std::to_string(n)) == id;
  EXPECT_TRUE(found) << id;
}

TEST(GenerateMsgId, NeverRepeatsAcrossThreads) {
  constexpr int kThreads = 8, kEach = 5000;
  std::vector<std::vector<std::string>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // The outer vector has its full size before the threads start and each thread appends to its
      // own inner vector, so no lock is needed.
      for (int i = 0; i < kEach; ++i) ids[t].push_back(c::GenerateMsgId());
    });
  for (auto& th : threads) th.join();
  std::set<std::string> all;
  for (const auto& list : ids) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(UniqueNanos, StrictlyIncreasingAndNotBehindTheClock) {
  auto wall = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  std::int64_t start = wall();
  std::int64_t last = c::UniqueNanos();
  EXPECT_GE(last, start);
  // A tight loop can read the same clock value twice, so the stamp has to advance even when the
  // clock does not.
  for (int i = 0; i < 10000; ++i) {
    std::int64_t next = c::UniqueNanos();
    ASSERT_GT(next, last);
    last = next;
  }
}

TEST(RandStringRunes, LengthAndAlphabet) {
  EXPECT_EQ(c::RandStringRunes(0), "");
  EXPECT_EQ(c::RandStringRunes(-3), "");
  std::string a = c::RandStringRunes(32), b = c::RandStringRunes(32);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);

  // The digits appear twice in the alphabet, so each is drawn about twice as often as a letter.
  std::string many = c::RandStringRunes(720000);
  // The alphabet has 72 slots: 52 letters and the ten digits twice. 720000 draws give about 10000
  // per slot, so a letter may count 8500 to 11500 and a digit 17000 to 23000.
  std::map<char, int> counts;
  for (char ch : many) ++counts[ch];
  EXPECT_EQ(counts.size(), 62u);
  for (const auto& [ch, n] : counts) {
    bool digit = ch >= '0' && ch <= '9';
    EXPECT_TRUE(digit || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) << ch;
    int expected = digit ? 20000 : 10000;
    EXPECT_NEAR(n, expected, expected * 0.15) << ch;
  }
}

TEST(InSlice, FindsEqualElements) {
  EXPECT_TRUE(c::InSlice(std::vector<int>{1, 2, 3}, 2));
  EXPECT_FALSE(c::InSlice(std::vector<int>{}, 2));
  EXPECT_TRUE(c::InSlice(std::vector<std::string>{"a", "b"}, std::string("b")));
  EXPECT_FALSE(c::InSlice(std::array<std::int64_t, 2>{5, 6}, 7));
}

}  // namespace
