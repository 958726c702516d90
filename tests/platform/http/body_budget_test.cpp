#include "plindor/platform/http/body_budget.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace plindor::http {
namespace {

using namespace std::chrono_literals;
using Fit = BodyBudget::Fit;

// One body of a client growing (or shrinking, 0 to let it go) to a total, and what the budget says.
struct Step {
  std::string client;
  int body;
  std::uint64_t total;
  Fit want;
};

// The bodies of a run of steps, each made at its first step.
class Bodies {
 public:
  explicit Bodies(BodyBudget& budget) : budget_(budget) {}
  Fit Resize(const Step& s) {
    auto [it, made] = leases_.try_emplace(s.body);
    if (made) it->second = BodyBudget::Lease(budget_, s.client);
    return it->second.Resize(s.total);
  }
  std::uint64_t Of(int body) const {
    auto it = leases_.find(body);
    return it == leases_.end() ? 0 : it->second.bytes();
  }

 private:
  BodyBudget& budget_;
  std::map<int, BodyBudget::Lease> leases_;
};

// A budget of 1000 with shares of 250 and 100 kept for bodies of at most 50: 900 for the rest.
TEST(BodyBudget, SmallBodiesKeepTheirRoomAndTheShareBindsOnlyWhenOthersWait) {
  const BodyBudget::Reserve reserve{.small_body = 50, .reserve = 100};
  // Four addresses fill the 900 that large bodies may take.
  const std::vector<Step> full = {
      {"a", 1, 250, Fit::kYes}, {"b", 2, 250, Fit::kYes}, {"c", 3, 250, Fit::kYes}, {"d", 4, 150, Fit::kYes}};
  struct Case {
    std::string name;
    std::vector<Step> before, steps;
  } cases[] = {
      {"small bodies of addresses holding little take the kept room, to the whole budget",
       full,
       {{"e", 10, 60, Fit::kBudgetFull},
        {"e", 11, 50, Fit::kYes},
        {"f", 12, 40, Fit::kYes},
        {"g", 13, 11, Fit::kBudgetFull},  // past the budget itself
        {"g", 13, 10, Fit::kYes}}},
      {"an address holding large bodies, or many small ones, leaves the kept room to others",
       full,
       {{"a", 10, 10, Fit::kBudgetFull}, {"e", 11, 30, Fit::kYes}, {"e", 12, 30, Fit::kBudgetFull}}},
      {"a small body that grows past the small size leaves the kept room",
       full,
       {{"e", 10, 40, Fit::kYes}, {"e", 10, 51, Fit::kBudgetFull}, {"e", 10, 50, Fit::kYes}}},
      {"small bodies take the large bodies' room while it is free",
       {},
       {{"e", 10, 50, Fit::kYes}, {"e", 11, 50, Fit::kYes}, {"e", 12, 50, Fit::kYes}}},
      {"an address alone goes past its share while it leaves a share's room",
       {},
       {{"a", 1, 250, Fit::kYes},
        {"a", 2, 250, Fit::kYes},
        {"a", 3, 150, Fit::kYes},
        {"a", 4, 1, Fit::kShareFull},
        {"b", 5, 250, Fit::kYes}}},
      {"holders within their shares bind no one",
       {{"b", 1, 50, Fit::kYes}, {"c", 2, 50, Fit::kYes}},
       {{"a", 3, 250, Fit::kYes}, {"a", 4, 250, Fit::kYes}}},
      {"once an address was refused room within its share, the others keep to theirs",
       {{"a", 1, 250, Fit::kYes}, {"a", 2, 250, Fit::kYes}, {"a", 3, 100, Fit::kYes}, {"b", 4, 250, Fit::kYes}},
       {{"c", 5, 100, Fit::kBudgetFull},  // waits
        {"b", 4, 0, Fit::kYes},
        {"a", 6, 50, Fit::kShareFull},  // room to spare, but c waits
        {"c", 5, 100, Fit::kYes},
        {"b", 7, 200, Fit::kYes}}},
      {"a refusal past one's own share is no waiting",
       {{"a", 1, 250, Fit::kYes}, {"a", 2, 250, Fit::kYes}, {"a", 3, 100, Fit::kYes}, {"b", 4, 250, Fit::kYes}},
       {{"b", 5, 60, Fit::kBudgetFull}, {"b", 4, 0, Fit::kYes}, {"a", 6, 50, Fit::kYes}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    BodyBudget budget(1000, 250, reserve);
    Bodies bodies(budget);
    for (const Step& s : k.before) ASSERT_EQ(bodies.Resize(s), s.want);
    for (std::size_t i = 0; i < k.steps.size(); ++i) {
      const Step& s = k.steps[i];
      const std::uint64_t before = bodies.Of(s.body);
      EXPECT_EQ(bodies.Resize(s), s.want) << "step " << i;
      EXPECT_EQ(bodies.Of(s.body), s.want == Fit::kYes ? s.total : before) << "step " << i;
      EXPECT_LE(budget.Held(), budget.Budget()) << "step " << i;
    }
  }
}

// A header's declared length is asked before anything is held: it says what a body of that size
// would be told, and a refusal within the share waits as a body's does, for a while.
// The addresses of one IPv6 /64 are one client: a fresh address each body takes no fresh share.
TEST(BodyBudget, AnIPv6ClientHoldsOneShareForItsSlash64) {
  BodyBudget budget(1000, 100, BodyBudget::Reserve{.small_body = 10, .reserve = 10});
  BodyBudget::Lease first(budget, "2001:db8:1:2::1");
  ASSERT_EQ(first.Resize(60), Fit::kYes);
  BodyBudget::Lease second(budget, "2001:db8:1:2::2");
  ASSERT_EQ(second.Resize(30), Fit::kYes);
  EXPECT_EQ(budget.HeldBy("2001:db8:1:2::ffff"), 90u);
  EXPECT_EQ(budget.HeldBy("2001:db8:1:3::1"), 0u);
  EXPECT_EQ(budget.Clients(), 1u);
}

TEST(BodyBudget, ADeclaredLengthIsAskedAndItsWaitingEnds) {
  BodyBudget budget(1000, 250, {.small_body = 50, .reserve = 100});
  Bodies bodies(budget);
  for (const Step& s : std::vector<Step>{
           {"a", 1, 250, Fit::kYes}, {"a", 2, 250, Fit::kYes}, {"a", 3, 100, Fit::kYes}, {"b", 4, 250, Fit::kYes}})
    ASSERT_EQ(bodies.Resize(s), s.want);
  EXPECT_EQ(budget.Fits("c", 50), Fit::kYes);
  EXPECT_EQ(budget.Fits("c", 100), Fit::kBudgetFull);
  EXPECT_EQ(budget.Held(), 850u);
  ASSERT_EQ(bodies.Resize({"b", 4, 0, Fit::kYes}), Fit::kYes);
  EXPECT_EQ(budget.Fits("a", 50), Fit::kShareFull);
  bool free = false;
  for (auto until = std::chrono::steady_clock::now() + BodyBudget::kWaiting + 5s;
       !free && std::chrono::steady_clock::now() < until;) {
    if (!(free = budget.Fits("a", 50) == Fit::kYes)) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(free) << "the address that waited came no more";
}

// At the engine's own size: an office behind one address sends twenty letters at once, and once
// 64 addresses hold all they may, logins and forms of another still find room.
TEST(BodyBudget, TheDefaultSizeTakesAnOfficeAndLeavesRoomToLogins) {
  constexpr std::uint64_t kMiB = 1 << 20;
  {
    BodyBudget budget(64 * kMiB, 16 * kMiB);
    std::vector<BodyBudget::Lease> letters;
    for (int i = 0; i < 20; ++i) {
      letters.emplace_back(budget, "office");
      EXPECT_EQ(letters.back().Resize(1'000'000), Fit::kYes) << i;
    }
  }
  BodyBudget budget(64 * kMiB, 16 * kMiB);
  std::vector<std::unique_ptr<BodyBudget::Lease>> held;
  for (int a = 0; a < 64; ++a) {
    const std::string client = "2001:db8:" + std::to_string(a) + "::1";  // a /64 each
    for (std::uint64_t size : {kMiB, budget.SmallBody()})
      for (;;) {
        auto lease = std::make_unique<BodyBudget::Lease>(budget, client);
        if (lease->Resize(size) != Fit::kYes) break;
        held.push_back(std::move(lease));
      }
  }
  EXPECT_GE(budget.Held(), 64 * kMiB - budget.Reserved());
  for (std::uint64_t size : {48, 300, 300, 48, 64 * 1024}) {
    BodyBudget::Lease form(budget, "198.51.100.1");
    EXPECT_EQ(form.Resize(size), Fit::kYes) << size;
  }
}

}  // namespace
}  // namespace plindor::http
