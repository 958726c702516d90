// Statements against the real server: what comes back, what is written, what is refused.
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/ddl.hpp"
#include "tests/platform/orm/records.hpp"
#include "tests/support/services.hpp"

#include <boost/describe/class.hpp>
#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace plindor::orm::testing {

// Runs typed, raw and union statements against a real MySQL server and checks the returned rows,
// the stored rows, the errors and, where it matters, how many statements were sent. The fixture
// opens a temporary database, creates the tables from the record metadata and pins the clock, so
// that keys and timestamps can be compared exactly. Tests fill the tables, run a statement and
// usually read the result back through a second one. Several reuse one query object for successive
// calls, which holds only while a call leaves that object's own conditions unchanged.
struct Total {
  std::int64_t Playerid = 0;
  std::int64_t Total = 0;
  std::string Untouched = "keep";
};
// Untouched is described like the other two fields, so a scan that leaves it alone does so because
// no selected column matches it, not because the field is unknown to the mapping.
BOOST_DESCRIBE_STRUCT(Total, (), (Playerid, Total, Untouched))

namespace {

using Items = TypedQuery<Item>;
using Owners = TypedQuery<Owner>;

// GoogleTest builds a new fixture object for each test, so the database and handle are new too.
// The tests rely on this when they expect generated keys to start at 1.
class Statements : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pinned before any statement runs, so that written times can be checked for equality with
    // kNow instead of within a range.
    SetClockForTesting([] { return kNow; });
    auto h = Open(db_.dsn());
    ASSERT_TRUE(h) << h.error().message;
    h_ = *h;
    // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs without its
    // tables.
    ASSERT_TRUE(DB(h_).Exec(CreateTableSql(Item::Meta())));
    ASSERT_TRUE(DB(h_).Exec(CreateTableSql(Owner::Meta())));
  }
  // Runs even after a failed ASSERT in SetUp or in the body, so the pinned clock does not carry
  // over to the next test.
  void TearDown() override { SetClockForTesting(nullptr); }

  // Each call starts a new statement without conditions. Calls nested inside a Where serve just to
  // name a column.
  Items items() const { return Items(DB(h_)); }
  Owners owners() const { return Owners(DB(h_)); }
  // A running count for the handle, table creation included, so tests compare the difference
  // between two readings.
  std::uint64_t sent() const { return h_->statements_sent(); }
  // n items with playerid 1..n.
  void Fill(int n) {
    std::vector<Item> rows(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      // In a new table the generated ID equals Playerid, i + 1. Later tests use the two
      // interchangeably.
      rows[static_cast<std::size_t>(i)].Playerid = i + 1;
      rows[static_cast<std::size_t>(i)].Name = "n" + std::to_string(i + 1);
    }
    ASSERT_TRUE(items().Create(rows));
  }

  // Declared before h_, so it is destroyed after it: the fixture gives up its handle before the
  // database object goes away.
  testsupport::TempDatabase db_;
  HandlePtr h_;
};

TEST_F(Statements, CreateWritesBackKeysDefaultsAndTimes) {
  std::vector<Item> rows(3);
  rows[0].Name = "a";
  rows[1].Name = "b";
  // Differs from the default of 1, to show that a value set by the caller is kept.
  rows[1].Status = 4;
  rows[2].Name = "c";
  rows[2].SeenAt = kNow;
  ASSERT_TRUE(items().Create(rows));
  EXPECT_EQ(rows[0].ID, 1);
  EXPECT_EQ(rows[1].ID, 2);
  EXPECT_EQ(rows[2].ID, 3);
  EXPECT_EQ(rows[0].Status, 1);  // the declared default, taken by the record too
  EXPECT_EQ(rows[1].Status, 4);
  EXPECT_EQ(rows[0].Tag, "0");
  EXPECT_TRUE(rows[0].Enabled);
  EXPECT_EQ(rows[0].CreatedAt, kNow);
  EXPECT_EQ(rows[0].UpdatedAt, kNow.Unix());

  auto back = items().Where(items().ID.Eq(3)).First();
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->Status, 1);
  EXPECT_EQ(back->SeenAt, kNow);
  EXPECT_TRUE(back->BornAt.IsZero());  // written as a zero date, read as the zero time
  EXPECT_EQ(back->CreatedAt, kNow);
  EXPECT_FALSE(back->DeletedAt.valid);

  // An empty list is a success that costs no round trip: the counter must stand still across both
  // calls.
  auto before = sent();
  std::vector<Item> none;
  EXPECT_TRUE(items().Create(none));
  EXPECT_TRUE(items().Save(none));
  EXPECT_EQ(sent(), before);
}

TEST_F(Statements, SingleRowReadsReportNotFound) {
  auto q = items().Where(items().Playerid.Eq(99));
  // Three reads run from the same q, so each must leave its condition in place for the next.
  for (auto r : {q.First(), q.Take(), q.Last()}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "record not found");
    EXPECT_TRUE(IsRecordNotFound(r.error()));
  }
  // For a list, no match is an empty result and not an error, unlike the single-row reads above.
  auto all = q.Find();
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->empty());
  Item keep;
  keep.Name = "keep";
  // Scanning into one record also succeeds without a match and leaves the record as the caller
  // filled it.
  ASSERT_TRUE(q.Scan(keep));
  EXPECT_EQ(keep.Name, "keep");
}

TEST_F(Statements, UpdatesSkipZeroFieldsOfARecordButWriteAMapsZeros) {
  Fill(1);
  // Coin must be nonzero first; otherwise a skipped zero and a written zero would look the same.
  ASSERT_TRUE(items().Where(items().ID.Eq(1)).Update(items().Coin, Value(7)));
  Item change;
  change.ID = 1;
  change.Coin = 0;  // zero: left as it is
  change.Name = "renamed";
  // No Where is given, so the key carried by the record is what points the update at row 1.
  auto n = items().Updates(change);
  ASSERT_TRUE(n) << n.error().message;
  auto row = items().Where(items().ID.Eq(1)).First();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Coin, 7);
  EXPECT_EQ(row->Name, "renamed");

  ASSERT_TRUE(items().Where(items().ID.Eq(1)).Updates({{"coin", 0}}));
  row = items().Where(items().ID.Eq(1)).First();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Coin, 0);

  // Rows affected counts changed rows only.
  auto same = items().Where(items().ID.Eq(1)).Updates({{"coin", 0}, {"updated_at", row->UpdatedAt}});
  ASSERT_TRUE(same);
  // Both columns are given the values they already hold, updated_at included, so one row matches
  // but none changes.
  EXPECT_EQ(*same, 0);
}

TEST_F(Statements, DeleteIsSoftUnlessUnscoped) {
  Fill(3);
  // Marks rows 1 and 2 as deleted. They vanish from a plain Count, leaving 1, while Unscoped still
  // sees 3.
  auto deleted = items().Where(items().Playerid.Lte(2)).Delete();
  ASSERT_TRUE(deleted);
  EXPECT_EQ(*deleted, 2);
  EXPECT_EQ(*items().Count(), 1);
  EXPECT_EQ(*items().Unscoped().Count(), 3);
  auto gone = items().Unscoped().Where(items().ID.Eq(1)).First();
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->DeletedAt.valid);
  EXPECT_EQ(gone->DeletedAt.time, kNow);

  auto refused = items().Delete();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "WHERE conditions required");

  std::vector<Item> by_key(1);
  by_key[0].ID = 3;
  // The key in the record serves as the condition, so no Where is needed. Unscoped removes the row
  // itself, taking the unscoped count from 3 to 2.
  auto removed = items().Unscoped().Delete(by_key);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 1);
  EXPECT_EQ(*items().Unscoped().Count(), 2);
  EXPECT_TRUE(items().Unscoped().Where(items().Playerid.Gt(0)).Delete());
  EXPECT_EQ(*items().Unscoped().Count(), 0);
}

TEST_F(Statements, FindByPageSparesTheCountOnAShortPage) {
  Fill(23);
  struct Case {
    std::int64_t offset, limit;
    std::size_t rows;
    std::int64_t total;
    // Statements sent for one page: 1 when the page read suffices, 2 when a count is added.
    std::uint64_t statements;
  };
  // In the first case 3 rows come back where 10 were allowed, so the total is 20 + 3 = 23 without
  // a count. At offset 30 that sum would give 30, which is wrong, so an empty page must be
  // counted. With limit -1 the page is unbounded: 23 - 5 = 18 rows.
  const Case cases[] = {
      {20, 10, 3, 23, 1},  // the short last page shows the total
      {0, 10, 10, 23, 2},  // a full page needs the count
      {30, 10, 0, 23, 2},  // so does an empty one
      {0, 0, 0, 23, 2},    // and a limit of 0
      {5, -1, 18, 23, 2},
  };
  auto q = items().Order(items().ID);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "," + std::to_string(c.limit));
    auto before = sent();
    auto page = q.FindByPage(c.offset, c.limit);
    ASSERT_TRUE(page) << page.error().message;
    EXPECT_EQ(page->rows.size(), c.rows);
    EXPECT_EQ(page->total, c.total);
    EXPECT_EQ(sent() - before, c.statements);
  }
  // Exactly ten rows: the full first page's total comes from the count.
  auto ten = items().Where(items().ID.Lte(10)).FindByPage(0, 10);
  ASSERT_TRUE(ten);
  EXPECT_EQ(ten->total, 10);
  // A statement that already carries a LIMIT counts every matching row.
  auto limited = items().Limit(5).FindByPage(0, 10);
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->total, 23);
}

TEST_F(Statements, CountThenPageOnOneStatement) {
  Fill(23);
  auto q = items().Where(items().Coin.Eq(0)).Order(items().ID.Desc());
  auto total = q.Count();
  ASSERT_TRUE(total);
  EXPECT_EQ(*total, 23);
  std::vector<Item> page;
  // Count must not have disturbed q: its filter and descending order still apply. Skipping 20 of
  // 23 rows leaves IDs 3, 2, 1.
  ASSERT_TRUE(q.Limit(10).Offset(20).Scan(page));
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[0].ID, 3);

  // Starts with one row to show that the page replaces the contents: 5 rows afterwards, not 6.
  std::vector<Item> dest(1);
  auto counted = q.ScanByPage(dest, 0, 5);
  ASSERT_TRUE(counted);
  EXPECT_EQ(*counted, 23);
  EXPECT_EQ(dest.size(), 5u);
  // A count that fails leaves the destination untouched.
  std::vector<Item> untouched(2);
  auto failed = Items(DB(h_)).Table("missing").ScanByPage(untouched, 0, 5);
  ASSERT_FALSE(failed);
  // 1146 is MySQL's error number for a table that does not exist.
  EXPECT_EQ(failed.error().code, 1146);
  EXPECT_NE(failed.error().message.find("1146"), std::string::npos);
  EXPECT_EQ(untouched.size(), 2u);
}

TEST_F(Statements, FindInBatchReadsInKeyOrderAndStopsAtAFailingBatch) {
  Fill(250);
  std::vector<std::pair<int, std::size_t>> seen;
  auto q = items().Order(items().Name.Desc());  // replaced by the key order
  auto all = q.FindInBatch(100, [&](const Do<Item>& batch, int n) -> Result<void> {
    auto count = batch.Count();
    // The callback's statement counts 250, not 100, so it is not narrowed to the batch just read.
    if (!count || *count != 250) return Fail("the batch statement should see the table");
    seen.emplace_back(n, 0);
    return {};
  });
  ASSERT_TRUE(all) << all.error().message;
  ASSERT_EQ(all->size(), 250u);
  EXPECT_TRUE(std::is_sorted(all->begin(), all->end(), [](const Item& a, const Item& b) { return a.ID < b.ID; }));
  // 250 rows in batches of 100 make three calls: 100, 100 and 50 rows, numbered from 1.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].first, 3);

  std::vector<std::size_t> sizes;
  std::vector<Item> current;
  auto failed = items().FindInBatches(current, 100, [&](const Do<Item>&, int n) -> Result<void> {
    // The destination holds just the present batch when the callback runs, so the second size is
    // 100 and not 200.
    sizes.push_back(current.size());
    if (n == 2) return Fail("stop");
    return {};
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "stop");
  EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100}));

  int calls = 0;
  auto kept = items().FindInBatch(100, [&](const Do<Item>&, int n) -> Result<void> {
    ++calls;
    return n == 2 ? Fail("stop") : Result<void>();
  });
  // The result tests false yet still carries its rows, so the size can be read below.
  ASSERT_FALSE(kept);
  EXPECT_EQ(calls, 2);  // batch 3 is never read
  EXPECT_EQ(kept->size(), 200u);  // the rows read before the failure come with the error

  std::vector<std::size_t> capped;
  auto limited = items().Limit(150).FindInBatches(current, 100, [&](const Do<Item>&, int) -> Result<void> {
    capped.push_back(current.size());
    return {};
  });
  ASSERT_TRUE(limited);
  // The statement's limit caps the whole run, not each batch: 100 rows, then the remaining 150 -
  // 100 = 50.
  EXPECT_EQ(capped, (std::vector<std::size_t>{100, 50}));
}

TEST_F(Statements, FirstOrInitAndFirstOrCreate) {
  auto q = owners().Where(owners().Playerid.Eq(7));
  auto before = sent();
  auto init = q.Attrs(owners().Name.Value("new")).FirstOrInit();
  ASSERT_TRUE(init);
  // No row was found, so the value comes from the equality condition in q; the name comes from
  // Attrs.
  EXPECT_EQ(init->Playerid, 7);
  EXPECT_EQ(init->Name, "new");
  EXPECT_EQ(init->ID, 0);
  EXPECT_EQ(sent() - before, 1u);  // the read only
  EXPECT_EQ(*owners().Count(), 0);

  auto created = q.Attrs(owners().Name.Value("first")).FirstOrCreate();
  ASSERT_TRUE(created) << created.error().message;
  // Key 1 also confirms that FirstOrInit stored nothing before.
  EXPECT_EQ(created->ID, 1);
  EXPECT_EQ(created->Name, "first");

  auto matched = q.Attrs(owners().Name.Value("ignored")).FirstOrCreate();
  ASSERT_TRUE(matched);
  EXPECT_EQ(matched->Name, "first");

  // Unlike Attrs, Assign applies to a row that already exists and is written back, as the fresh
  // read shows. The count stays at 1.
  auto assigned = q.Assign(owners().Name.Value("assigned")).FirstOrCreate();
  ASSERT_TRUE(assigned);
  EXPECT_EQ(assigned->Name, "assigned");
  EXPECT_EQ(q.First()->Name, "assigned");
  EXPECT_EQ(*owners().Count(), 1);
}

TEST_F(Statements, ScansIntoRowsValuesAndLists) {
  Fill(3);
  ASSERT_TRUE(items().Where(items().ID.Eq(1)).Update(items().Coin, Value(5)));
  std::vector<Total> totals;
  // The alias ties the sum to the field Total. Ordering by player puts player 1, the one with 5
  // coins, first.
  ASSERT_TRUE(items().Select(items().Playerid, items().Coin.Sum().As("total")).Group(items().Playerid).Order(items().Playerid).Scan(totals));
  ASSERT_EQ(totals.size(), 3u);
  EXPECT_EQ(totals[0].Total, 5);
  EXPECT_EQ(totals[0].Untouched, "keep");

  Total one;
  ASSERT_TRUE(items().Select(items().Coin.Sum().As("total")).Scan(one));
  EXPECT_EQ(one.Total, 5);

  std::string name;
  ASSERT_TRUE(items().Select(items().Name).Where(items().ID.Eq(2)).Scan(name));
  EXPECT_EQ(name, "n2");
  std::vector<std::int64_t> ids;
  ASSERT_TRUE(items().Order(items().ID.Desc()).Pluck(items().ID, ids));
  EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 2, 1}));
}

TEST_F(Statements, AValueThatDoesNotFitItsFieldIsAnError) {
  // Inserted with raw SQL because the value, 2^32 - 1, fits the column but not the record's field.
  // Reading it must fail, naming the column and the value, instead of truncating it.
  ASSERT_TRUE(DB(h_).Exec("INSERT INTO items (name, level, born_at) VALUES ('big', 4294967295, NOW())"));
  auto r = items().First();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("\"level\""), std::string::npos) << r.error().message;
  EXPECT_NE(r.error().message.find("4294967295"), std::string::npos) << r.error().message;
}

TEST_F(Statements, RawSqlBindsEveryValue) {
  Fill(3);
  DB db(h_);
  auto changed = db.Exec("UPDATE items SET coin = coin + ? WHERE playerid IN ?", 10, std::vector<int>{1, 3});
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, 2);
  std::vector<Item> rows;
  // The question mark inside quotes is a literal and takes no value, so the single argument binds
  // to coin.
  ASSERT_TRUE(db.Raw("SELECT * FROM items WHERE coin = ? AND name <> '?' ORDER BY id", 10).Scan(rows));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].Playerid, 3);
  std::vector<Item> none;
  // An empty list still has to produce valid SQL, and it matches no row.
  ASSERT_TRUE(db.Raw("SELECT * FROM items WHERE playerid IN ?", std::vector<int>{}).Scan(none));
  EXPECT_TRUE(none.empty());

  // A table by name with a record type, and caller conditions.
  Item one;
  ASSERT_TRUE(db.Table("items").Where("playerid = ?", 2).First(one));
  EXPECT_EQ(one.Name, "n2");
  auto n = db.Table("items").Where("playerid in ?", std::vector<int>{1, 2}).Count();
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 2);

  // One filter over several tables, its values repeated per member.
  ASSERT_TRUE(db.Exec("CREATE TABLE items_b LIKE items"));
  ASSERT_TRUE(db.Exec("INSERT INTO items_b SELECT * FROM items"));
  std::vector<DB> members;
  // Each member carries its own bound 10, so the union must pass the values on in member order.
  for (const char* t : {"items", "items_b"}) members.push_back(db.Table(t).Select("id, coin").Where("coin >= ?", 10));
  std::int64_t total = 0;
  DB all = UnionAll(members);
  ASSERT_TRUE(db.From(all, "u").Select("SUM(coin)").Scan(total));
  // Players 1 and 3 hold 10 coins each and the table was copied after that update: 4 rows of 10
  // make 40.
  EXPECT_EQ(total, 40);
  auto counted = db.From(all, "u").Count();
  ASSERT_TRUE(counted);
  EXPECT_EQ(*counted, 4);
}

TEST_F(Statements, TransactionsCommitOrRollBack) {
  DB db(h_);
  auto failed = db.Transaction([&](DB tx) -> Result<void> {
    Owner w{0, 1, "a"};
    // Goes through tx so that the insert belongs to the transaction; returning an error afterwards
    // undoes it.
    if (auto r = Owners(tx).Create(w); !r) return r;
    return Fail("undo");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(*owners().Count(), 0);
  auto ok = db.Transaction([&](DB tx) -> Result<void> {
    Owner w{0, 2, "b"};
    return Owners(tx).Create(w);
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(*owners().Count(), 1);
}

TEST_F(Statements, TransactionsUnderOneNamedLockRunOneAtATime) {
  auto second = Open(db_.dsn());  // a pool of its own: other connections than h_'s
  ASSERT_TRUE(second) << second.error().message;
  DB db(h_), elsewhere(*second);
  auto nothing = [](DB) -> Result<void> { return {}; };
  // inside reports that the holder has the lock; leave tells it to finish. Together they fix the
  // order without sleeping.
  std::promise<void> inside, leave;
  std::thread holder([&, go = leave.get_future()] {
    auto r = db.LockedTransaction("L", std::chrono::seconds(5), [&](DB tx) -> Result<void> {
      inside.set_value();
      go.wait();
      Owner w{0, 1, "a"};
      return Owners(tx).Create(w);
    });
    EXPECT_TRUE(r) << r.error().message;
  });
  // Past this point the lock is surely held, so the zero-second attempt on the same name must be
  // refused at once.
  inside.get_future().wait();
  auto busy = elsewhere.LockedTransaction("L", std::chrono::seconds(0), nothing);
  auto other_name = elsewhere.LockedTransaction("M", std::chrono::seconds(0), nothing);
  // Released and joined before the assertions: an ASSERT returning with the thread still joinable
  // would end the whole process.
  leave.set_value();
  holder.join();
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().message, "sql: lock \"L\" not taken within 0s");
  EXPECT_TRUE(other_name) << "another name does not wait";
  EXPECT_EQ(*owners().Count(), 1);

  // Given back after a commit and after a rollback alike.
  EXPECT_TRUE(elsewhere.LockedTransaction("L", std::chrono::seconds(0), nothing));
  ASSERT_FALSE(db.LockedTransaction("L", std::chrono::seconds(0), [](DB) -> Result<void> { return Fail("undo"); }));
  EXPECT_TRUE(elsewhere.LockedTransaction("L", std::chrono::seconds(0), nothing));
  // A name of any length fits the server's limit.
  EXPECT_TRUE(db.LockedTransaction(std::string(300, 'n'), std::chrono::seconds(0), nothing));
}

TEST_F(Statements, ADoneContextSendsNothing) {
  Context c = Context::WithCancel();
  // Cancelled before the statement is built, so Find has to fail without reaching the server.
  c.Cancel();
  auto before = sent();
  auto r = items().WithContext(c).Find();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "context canceled");
  EXPECT_EQ(sent(), before);
}

TEST_F(Statements, DebugLogsWithSecretsMasked) {
  Fill(1);
  log::Flush();  // the entries are written by a background writer
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  (void)items().Debug().Where(items().ID.Eq(1)).Updates({{"password", "hunter2"}});
  // The entry must be written out before the capture is read, or the checks could run on
  // incomplete output.
  log::Flush();
  // Both streams are joined, so the checks do not depend on which one the log uses.
  std::string out = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
  EXPECT_NE(out.find("`items`.`password`='****'"), std::string::npos) << out;
  EXPECT_NE(out.find("[rows:1]"), std::string::npos) << out;
}

TEST_F(Statements, ReadDBAndWriteDBRouteOneStatement) {
  testsupport::TempDatabase replica("r");
  ASSERT_TRUE(AttachReplica(*h_, replica.dsn()));
  ASSERT_TRUE(DB(h_).WriteDB().Exec(CreateTableSql(Owner::Meta())));  // exec is a write: primary
  // The two databases hold different rows under the same key 1, so the name that comes back tells
  // which one answered.
  ASSERT_TRUE(testsupport::MysqlExec("CREATE TABLE `" + replica.name() + "`.owners (id BIGINT PRIMARY KEY, playerid BIGINT, "
                                     "name VARCHAR(64)); INSERT INTO `" + replica.name() + "`.owners VALUES (1, 1, 'replica')"));
  Owner w{0, 1, "primary"};
  ASSERT_TRUE(owners().Create(w));
  // A plain read goes to the replica although the row was just created on the primary; WriteDB
  // sends the read to the primary instead.
  EXPECT_EQ(owners().First()->Name, "replica");
  EXPECT_EQ(owners().ReadDB().First()->Name, "replica");
  EXPECT_EQ(owners().WriteDB().First()->Name, "primary");
}

}  // namespace
}  // namespace plindor::orm::testing
