// Claims of redeem codes: one code per open id and campaign, never one code for two open ids,
// also when the claims arrive together.
#include "plindor/schema/redeem.hpp"

#include "plindor/schema/model/redeem_code.hpp"
#include "plindor/schema/model/redeem_peripherals_received.hpp"
#include "plindor/schema/query/query.hpp"
#include "tests/support/tables.hpp"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <map>
#include <set>
#include <thread>

namespace plindor::schema {
namespace {

// Exercises ClaimRedeemCode on a real database, first with claims in sequence, then with claims
// that compete. The fixture opens a fresh pair of tables, one for codes and one for receipts, and
// its helpers add codes and count receipts. A claim is judged by the code or failure kind it
// returns and by the receipts it leaves behind. The last two tests use threads: one holds a
// campaign's lock by hand to see who waits, the other releases many claims at once.
class RedeemClaims : public ::testing::Test {
 protected:
  void SetUp() override {
    orm::PoolOptions pool;
    // The parallel test runs 24 claims at once, so the pool must be large enough for each to have
    // a connection; otherwise they would queue for the pool rather than for the lock.
    pool.max_open = 32;
    db = testsupport::OpenWithTables<model::RedeemCode, model::RedeemPeripheralsReceived>(db_, pool);
  }
  // Stores one code and returns the id that Create put into the struct. It uses EXPECT because
  // gtest's ASSERT macros work only in functions that return void.
  std::int64_t Code(const std::string& sn, const std::string& cdk, std::int64_t times = 1) {
    model::RedeemCode c;
    c.Sn = sn;
    c.Name = "badge";
    c.Cdk = cdk;
    c.Times = times;
    c.Date = "2025-03-01";
    c.Operator = "op";
    c.CreatedAt = 1700000000;
    EXPECT_TRUE(query::Use(db).RedeemCode().Create(c));
    // A zero count would take the column default on insert.
    if (times == 0) {
      EXPECT_TRUE(db.Exec("UPDATE redeem_code SET times = 0 WHERE id = ?", c.ID));
    }
    return c.ID;
  }
  // Counts the receipts of one campaign, or of all when none is given. A failed count returns -1,
  // which no expected number can match.
  std::int64_t Receipts(const std::string& sn = "") {
    auto r = query::Use(db).RedeemPeripheralsReceived();
    auto n = sn.empty() ? r.Count() : r.Where(r.Sn.Eq(sn)).Count();
    EXPECT_TRUE(n);
    return n ? *n : -1;
  }
  // Declared before db so that it outlives the connections opened on it.
  testsupport::TempDatabase db_{"redeem"};
  orm::DB db;
};

TEST_F(RedeemClaims, AnOpenIdKeepsItsFirstCode) {
  // The third code has Times 5 but is still handed out once: three open ids take the three codes
  // and the fourth finds none left.
  std::int64_t a = Code("S1", "AAA"), b = Code("S1", "BBB"), c = Code("S1", "CCC", 5);
  auto first = ClaimRedeemCode(db, "S1", "openid-one", 100);
  ASSERT_TRUE(first) << first.error().error.message;
  auto again = ClaimRedeemCode(db, "S1", "openid-one", 200);
  ASSERT_TRUE(again);
  // The repeated claim returns the code already held and writes nothing, so there is still one
  // receipt, with the time 100 of the first claim.
  EXPECT_EQ(again->ID, first->ID);
  EXPECT_EQ(Receipts(), 1);

  auto second = ClaimRedeemCode(db, "S1", "openid-two", 300);
  auto third = ClaimRedeemCode(db, "S1", "openid-three", 300);
  ASSERT_TRUE(second && third);
  // Compared as sets, since the test does not fix which open id gets which code.
  EXPECT_EQ((std::set<std::int64_t>{first->ID, second->ID, third->ID}), (std::set<std::int64_t>{a, b, c}));
  auto fourth = ClaimRedeemCode(db, "S1", "openid-four", 400);
  ASSERT_FALSE(fourth);
  EXPECT_EQ(fourth.error().kind, RedeemFailure::UsedUp);

  // The receipt copies the campaign and names the code; the code itself is unchanged.
  auto rec = query::Use(db).RedeemPeripheralsReceived();
  auto receipt = rec.Where(rec.Openid.Eq("openid-one")).First();
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->Sn, "S1");
  EXPECT_EQ(receipt->Cid, first->ID);
  EXPECT_EQ(receipt->CreatedAt, 100);
  auto five = query::Use(db).RedeemCode().Where(query::Use(db).RedeemCode().ID.Eq(c)).First();
  ASSERT_TRUE(five);
  EXPECT_EQ(five->Times, 5);
}

TEST_F(RedeemClaims, CampaignsWithoutAFreeCodeAreUsedUp) {
  Code("S2", "ZERO", 0);
  // A campaign whose only code has a count of 0 and a campaign with no codes at all give the same
  // failure.
  for (const char* sn : {"S2", "NONE"}) {
    auto r = ClaimRedeemCode(db, sn, "openid-one", 1);
    ASSERT_FALSE(r) << sn;
    EXPECT_EQ(r.error().kind, RedeemFailure::UsedUp) << sn;
  }
  EXPECT_EQ(Receipts(), 0);
}

TEST_F(RedeemClaims, AReceiptWhoseCodeIsGoneGetsNoOtherCode) {
  std::int64_t a = Code("S3", "AAA");
  Code("S3", "BBB");
  ASSERT_TRUE(ClaimRedeemCode(db, "S3", "openid-one", 1));
  ASSERT_TRUE(db.Exec("DELETE FROM redeem_code WHERE id = ?", a));
  // The claim may have picked either code, so the receipt is pointed at the deleted one by hand.
  // No WHERE is needed, as there is just one receipt.
  ASSERT_TRUE(db.Exec("UPDATE redeem_peripherals_received SET cid = ?", a));
  auto r = ClaimRedeemCode(db, "S3", "openid-one", 2);
  ASSERT_FALSE(r);
  // The second code still exists, yet the claim fails: an existing receipt settles the matter,
  // even when its code can no longer be read.
  EXPECT_EQ(r.error().kind, RedeemFailure::CodeGone);
  EXPECT_EQ(Receipts(), 1);
}

TEST_F(RedeemClaims, AnOpenIdTooLongForItsColumnIsRefusedNotCut) {
  Code("S4", "AAA");
  // One character either side of the limit: 128 fits and 129 does not.
  std::string longest(128, 'x'), too_long(129, 'x');
  auto refused = ClaimRedeemCode(db, "S4", too_long, 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, RedeemFailure::Record);
  EXPECT_EQ(Receipts(), 0);
  // The campaign has a single code, so this success also shows that the refused claim did not use
  // it up.
  EXPECT_TRUE(ClaimRedeemCode(db, "S4", longest, 1));
}

// A claim of one campaign in progress (its lock held) holds up the claims of that campaign
// only: another campaign's claim and a writer of its codes go through meanwhile.
TEST_F(RedeemClaims, ClaimsOfTwoCampaignsDoNotWaitOnEachOther) {
  for (int i = 0; i < 3; ++i) Code("BUSY", "B" + std::to_string(i));
  Code("FREE", "F0");
  Code("FREE", "F1");
  auto other = orm::Open(db_.dsn());  // the claim in progress keeps a connection of its own
  ASSERT_TRUE(other) << other.error().message;
  // inside reports that the lock is held; leave tells the holder to let go.
  std::promise<void> inside, leave;
  std::thread busy([&, go = leave.get_future()] {
    auto hold = [&](orm::DB tx) -> Result<void> {
      auto codes = query::Query(tx).RedeemCode();
      std::vector<std::int64_t> ids;
      if (auto read = codes.Where(codes.Sn.Eq(std::string("BUSY"))).Pluck(codes.ID, ids); !read) return read;
      // Signalled from within the locked transaction, so the claims started below are sure to meet
      // a held lock.
      inside.set_value();
      go.wait();
      return {};
    };
    // The lock a claim of BUSY takes.
    auto r = orm::DB(*other).LockedTransaction("redeem_code:BUSY", std::chrono::seconds(10), hold);
    EXPECT_TRUE(r) << r.error().message;
  });
  inside.get_future().wait();
  // The async policy gives each call its own thread; a deferred call would not start until its
  // result was asked for.
  auto same = std::async(std::launch::async, [&] { return ClaimRedeemCode(db, "BUSY", "openid-one", 1); });
  auto free = std::async(std::launch::async, [&] { return ClaimRedeemCode(db, "FREE", "openid-one", 1); });
  auto writer = std::async(std::launch::async, [&] {
    return db.Exec("UPDATE redeem_code SET times = 2 WHERE sn = ?", std::string("FREE"));
  });
  bool free_done = free.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  bool writer_done = writer.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // A timeout is the wanted outcome here. It is checked last, after the other two have had their
  // time, and before the lock is released.
  bool same_waited = same.wait_for(std::chrono::milliseconds(300)) == std::future_status::timeout;
  // The holder is released and joined before anything is asserted. An ASSERT that returned early
  // would otherwise destroy a running thread, which ends the program, or block on a claim still
  // waiting for the lock.
  leave.set_value();
  busy.join();
  EXPECT_TRUE(free_done) << "the other campaign's claim waited";
  EXPECT_TRUE(writer_done) << "the other campaign's writer waited";
  EXPECT_TRUE(same_waited) << "a claim of the busy campaign did not wait";
  auto claimed = free.get();
  ASSERT_TRUE(claimed) << claimed.error().error.message;
  EXPECT_EQ(claimed->Sn, "FREE");
  auto written = writer.get();
  ASSERT_TRUE(written) << written.error().message;
  // Both codes of the campaign change from 1 to 2, so two rows are reported.
  EXPECT_EQ(*written, 2);
  // Waits for the held-up claim, which must succeed once the lock is free.
  auto after = same.get();
  ASSERT_TRUE(after) << after.error().error.message;
  EXPECT_EQ(after->Sn, "BUSY");
}

// Claims of one campaign arriving together: two per open id, more open ids than codes.
TEST_F(RedeemClaims, ParallelClaimsHandEachCodeToOneOpenId) {
  std::set<std::int64_t> codes;
  for (int i = 0; i < 5; ++i) codes.insert(Code("S5", "C" + std::to_string(i)));
  Code("OTHER", "X");
  // The 24 claims map to open ids by i % 12, so threads 3 and 15 both claim as openid-3.
  constexpr int kOpenIds = 12, kClaimsEach = 2;
  std::vector<std::expected<model::RedeemCode, RedeemClaimError>> results(kOpenIds * kClaimsEach);
  std::latch start(kOpenIds * kClaimsEach);
  std::vector<std::thread> threads;
  for (int i = 0; i < kOpenIds * kClaimsEach; ++i) {
    threads.emplace_back([&, i] {
      // Holds each thread until all have arrived, so that the claims overlap instead of running in
      // the order the threads were created.
      start.arrive_and_wait();
      // Each thread writes only its own slot and the vector is never resized, so no mutex is
      // needed; the joins make the results visible to the checks.
      results[i] = ClaimRedeemCode(db, "S5", "openid-" + std::to_string(i % kOpenIds), 1);
    });
  }
  for (auto& t : threads) t.join();

  std::map<std::string, std::set<std::int64_t>> by_openid;
  std::map<std::int64_t, std::set<std::string>> by_code;
  for (int i = 0; i < kOpenIds * kClaimsEach; ++i) {
    std::string openid = "openid-" + std::to_string(i % kOpenIds);
    if (!results[i]) {
      // Five open ids win with two claims each, which leaves 14 claims that may fail, and only
      // because the codes ran out.
      EXPECT_EQ(results[i].error().kind, RedeemFailure::UsedUp) << results[i].error().error.message;
      continue;
    }
    by_openid[openid].insert(results[i]->ID);
    by_code[results[i]->ID].insert(openid);
  }
  EXPECT_EQ(by_code.size(), codes.size());  // every code handed out
  for (const auto& [code, openids] : by_code) {
    // Also catches a code of the other campaign being handed out.
    EXPECT_TRUE(codes.contains(code));
    EXPECT_EQ(openids.size(), 1u) << "code " << code;
  }
  // Both claims of a winning open id must have returned the same code.
  for (const auto& [openid, got] : by_openid) EXPECT_EQ(got.size(), 1u) << openid;
  EXPECT_EQ(Receipts("S5"), static_cast<std::int64_t>(codes.size()));
  std::vector<std::string> openids;
  auto rec = query::Use(db).RedeemPeripheralsReceived();
  // Five receipts in total and five different open ids among them leave no room for a second
  // receipt.
  ASSERT_TRUE(rec.Distinct(rec.Openid).Scan(openids));
  EXPECT_EQ(openids.size(), codes.size());  // one receipt per open id
}

}  // namespace
}  // namespace plindor::schema
