// What each builder and finisher sends, checked on dry runs (nothing reaches a server).
#include "plindor/platform/orm/ddl.hpp"
#include "plindor/platform/orm/sql_log.hpp"
#include "tests/platform/orm/records.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace plindor::orm::testing {
namespace {

using SqlItems = TypedQuery<Item>;
using SqlOwners = TypedQuery<Owner>;

// Runs typed queries against a session that records statements instead of sending them, under a
// fixed clock, so that the expected SQL can be compared as whole strings.
class DryRun : public ::testing::Test {
 protected:
  // Creation, update and deletion times are taken from this clock; with a running one the expected
  // strings would differ on every run.
  void SetUp() override { SetClockForTesting([] { return kNow; }); }
  void TearDown() override { SetClockForTesting(nullptr); }

  // The statements `run` would send, each with its values written in.
  std::vector<std::string> Sent(const std::function<void(const SqlItems&, const SqlOwners&)>& run) {
    // The session and this function share the list: finishers append to it through the
    // configuration, and it is read here once the callback is done.
    auto rec = std::make_shared<std::vector<Expr>>();
    SessionConfig dry;
    dry.dry_run = true;
    dry.recorder = rec;
    // Both queries come from the same dry session, so a statement that joins them or nests one in
    // the other is still recorded as one.
    DB db = DB().Session(dry);
    run(SqlItems(db), SqlOwners(db));
    std::vector<std::string> out;
    // Rendering goes through the log's function, so values of secret columns appear as '****' in
    // the expected strings too.
    for (const Expr& e : *rec) out.push_back(RenderForLog(e.sql, e.args));
    return out;
  }
};

TEST_F(DryRun, ReadsRenderTheirClauses) {
  struct Case {
    const char* name;
    // The cases pass generic lambdas. The queries arrive as const references, so a builder has to
    // return a new statement and cannot change the one it was called on.
    std::function<void(const SqlItems&, const SqlOwners&)> run;
    std::string want;
  };
  // The two parts shared by nearly all expected strings: the plain selection, and the test for
  // rows not deleted, which is added last unless the statement is Unscoped.
  const std::string base = "SELECT `items`.* FROM `items`";
  const std::string live = "`items`.`deleted_at` IS NULL";
  // Some expected texts follow from SQL's own rules. Comparing with NULL is never true, so IN
  // (NULL) matches no row, while an empty NOT IN becomes 1 = 1 and restricts nothing. MySQL has no
  // OFFSET without LIMIT, so a lone offset gets 18446744073709551615, which is 2^64 - 1. The wide
  // bounds are 2^32 = 4294967296 and -2^40 = -1099511627776; cut to 32 bits, both would turn into
  // 0 and match the wrong rows.
  const Case cases[] = {
      {"conditions joined by AND, deletion test last",
       [](auto& q, auto&) { (void)q.Where(q.Playerid.Eq(7), q.Name.Like("a%")).Find(); },
       base + " WHERE `items`.`playerid` = 7 AND `items`.`name` LIKE 'a%' AND " + live},
      {"an OR is parenthesised before the deletion test",
       [](auto& q, auto&) { (void)q.Where(q.Coin.Gt(1)).Or(q.Coin.Lt(5), q.Level.Eq(2)).Find(); },
       base + " WHERE (`items`.`coin` > 1 OR (`items`.`coin` < 5 AND `items`.`level` = 2)) AND " + live},
      {"NOT of each condition", [](auto& q, auto&) { (void)q.Not(q.Coin.Eq(1), q.Level.Gte(3)).Find(); },
       base + " WHERE NOT (`items`.`coin` = 1) AND NOT (`items`.`level` >= 3) AND " + live},
      {"empty IN matches nothing, empty NOT IN everything",
       [](auto& q, auto&) { (void)q.Where(q.ID.In(std::vector<std::int64_t>{}), q.Coin.NotIn({})).Find(); },
       base + " WHERE `items`.`id` IN (NULL) AND 1 = 1 AND " + live},
      {"IN, BETWEEN and column equality",
       [](auto& q, auto&) { (void)q.Where(q.ID.In({1, 2}), q.Coin.Between(3, 4), q.Coin.EqCol(q.Playerid)).Find(); },
       base + " WHERE `items`.`id` IN (1,2) AND `items`.`coin` BETWEEN 3 AND 4 AND `items`.`coin` = `items`.`playerid` AND " +
           live},
      {"a 32-bit column compares with 64-bit bounds, never cut to 32 bits",
       [](auto& q, auto&) {
         (void)q.Where(q.Level.Eq(std::int64_t{1} << 32), q.Status.Between(-(std::int64_t{1} << 40), 4294967297)).Find();
       },
       base + " WHERE `items`.`level` = 4294967296 AND `items`.`status` BETWEEN -1099511627776 AND 4294967297 AND " + live},
      {"a secret column's value is masked in the log",
       [](auto& q, auto&) { (void)q.Where(q.Password.Eq("pw")).Unscoped().Find(); },
       base + " WHERE `items`.`password` = '****'"},
      {"Unscoped drops the deletion test", [](auto& q, auto&) { (void)q.Unscoped().Find(); }, base},
      {"First orders by the statement's order, then the key",
       [](auto& q, auto&) { (void)q.Order(q.Name.Desc()).Offset(2).First(); },
       base + " WHERE " + live + " ORDER BY `items`.`name` DESC,`items`.`id` LIMIT 1 OFFSET 2"},
      {"Last by the key descending", [](auto& q, auto&) { (void)q.Last(); },
       base + " WHERE " + live + " ORDER BY `items`.`id` DESC LIMIT 1"},
      {"Take adds no order", [](auto& q, auto&) { (void)q.Take(); }, base + " WHERE " + live + " LIMIT 1"},
      {"Limit 0 keeps an earlier limit", [](auto& q, auto&) { (void)q.Limit(10).Limit(0).Find(); },
       base + " WHERE " + live + " LIMIT 10"},
      {"Limit 0 alone is LIMIT 0", [](auto& q, auto&) { (void)q.Limit(0).Find(); }, base + " WHERE " + live + " LIMIT 0"},
      {"a negative limit removes it", [](auto& q, auto&) { (void)q.Limit(10).Limit(-1).Find(); },
       base + " WHERE " + live},
      {"OFFSET alone gets the largest LIMIT", [](auto& q, auto&) { (void)q.Offset(5).Offset(0).Find(); },
       base + " WHERE " + live + " LIMIT 18446744073709551615 OFFSET 5"},
      {"a negative offset removes it", [](auto& q, auto&) { (void)q.Limit(3).Offset(5).Offset(-1).Find(); },
       base + " WHERE " + live + " LIMIT 3"},
      {"aggregates, aliases, groups and HAVING",
       [](auto& q, auto&) {
         // Scan needs somewhere to put rows, though a dry run fetches none. The 10 belongs to the
         // placeholder in the hand-written HAVING text and is bound, not pasted in.
         std::vector<std::int64_t> sums;
         (void)q.Select(q.Coin.Sum().As("total"), q.Playerid)
             .Group(q.Playerid)
             .Having(Cond("SUM(`items`.`coin`) > ?", {Value(10)}))
             .Scan(sums);
       },
       "SELECT SUM(`items`.`coin`) AS `total`,`items`.`playerid` FROM `items` WHERE " + live +
           " GROUP BY `items`.`playerid` HAVING SUM(`items`.`coin`) > 10"},
      {"LEFT JOIN of a typed query",
       [](auto& q, auto& o) { (void)q.LeftJoin(o, q.Playerid.EqCol(o.Playerid)).Where(o.Name.Eq("x")).Find(); },
       base + " LEFT JOIN `owners` ON `items`.`playerid` = `owners`.`playerid` WHERE `owners`.`name` = 'x' AND " + live},
      {"JOIN of a statement as a derived table",
       [](auto& q, auto& o) { (void)q.Join(o.Where(o.ID.Gt(1)), q.Playerid.EqCol(o.Playerid)).Unscoped().Find(); },
       base + " INNER JOIN (SELECT `owners`.* FROM `owners` WHERE `owners`.`id` > 1) AS `owners` ON `items`.`playerid` = "
              "`owners`.`playerid`"},
      {"As reads the table under an alias",
       [](auto& q, auto&) {
         // Conditions must be built from the aliased query: i.Coin renders as `i`.`coin`, while
         // q.Coin would still name `items`, which MySQL does not know once the table is read under
         // an alias.
         auto i = q.As("i");
         (void)i.Where(i.Coin.Eq(1)).Find();
       },
       "SELECT `i`.* FROM `items` AS `i` WHERE `i`.`coin` = 1 AND `i`.`deleted_at` IS NULL"},
      {"EXISTS keeps the subquery's own table and conditions",
       [](auto& q, auto& o) { (void)q.Exists(o.Select(o.ID).Where(o.Playerid.Eq(7))).Unscoped().Find(); },
       base + " WHERE EXISTS (SELECT `owners`.`id` FROM `owners` WHERE `owners`.`playerid` = 7)"},
      {"tuple IN a subquery",
       [](auto& q, auto& o) { (void)q.Where(Columns(q.ID, q.Playerid).In(o.Select(o.ID, o.Playerid))).Unscoped().Find(); },
       base + " WHERE (`items`.`id`, `items`.`playerid`) IN (SELECT `owners`.`id`,`owners`.`playerid` FROM `owners`)"},
      {"shared lock and index hint",
       [](auto& q, auto&) {
         (void)q.Clauses(Locking{Locking::Strength::Share, "NOWAIT"}, IndexHint{IndexHint::Kind::Force, {"idx_items_playerid"}})
             .Unscoped()
             .Find();
       },
       "SELECT `items`.* FROM `items` FORCE INDEX (`idx_items_playerid`) LOCK IN SHARE MODE NOWAIT"},
      {"a select modifier leads the selection",
       [](auto& q, auto&) {
         (void)q.Clauses(SelectModifier{"SQL_BIG_RESULT"}).Distinct(q.Playerid).Unscoped().Find();
       },
       "SELECT SQL_BIG_RESULT DISTINCT `items`.`playerid` FROM `items`"},
      {"Omit leaves columns out of the selection",
       [](auto& q, auto&) { (void)q.Omit(q.Password, q.Price, q.Tag, q.Enabled, q.SeenAt, q.BornAt).Unscoped().Find(); },
       "SELECT `items`.`id`,`items`.`playerid`,`items`.`name`,`items`.`coin`,`items`.`level`,`items`.`status`,"
       "`items`.`created_at`,`items`.`updated_at`,`items`.`deleted_at` FROM `items`"},
      {"caller text with a list bound to one placeholder",
       [](auto& q, auto&) { (void)q.Where("playerid in ? AND name <> '?'", std::vector<int>{1, 2}).Unscoped().Find(); },
       base + " WHERE (playerid in (1,2) AND name <> '?')"},
      {"an empty list binds as (NULL)",
       [](auto& q, auto&) { (void)q.Where("playerid in ?", std::vector<int>{}).Unscoped().Find(); },
       base + " WHERE (playerid in (NULL))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sent = Sent(c.run);
    // This has to stop the case, because the next line reads the first element; it also catches a
    // finisher that sends a second statement.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], c.want);
  }
}

TEST_F(DryRun, CountsDropOrderAndPagingAndCountGroups) {
  // Order and paging are dropped because they would act on the count's own single row: OFFSET 20
  // would skip it and leave no result. With GROUP BY a plain COUNT(*) gives one row for each
  // group, so the grouped statement is wrapped as a derived table and its rows are counted. A
  // single distinct column fits inside COUNT itself.
  const std::pair<std::function<void(const SqlItems&, const SqlOwners&)>, std::string> cases[] = {
      {[](auto& q, auto&) { (void)q.Where(q.Coin.Gt(0)).Order(q.ID).Limit(10).Offset(20).Count(); },
       "SELECT COUNT(*) FROM `items` WHERE `items`.`coin` > 0 AND `items`.`deleted_at` IS NULL"},
      {[](auto& q, auto&) { (void)q.Group(q.Playerid).Having(Cond("COUNT(*) > 1")).Unscoped().Count(); },
       "SELECT COUNT(*) FROM (SELECT 1 FROM `items` GROUP BY `items`.`playerid` HAVING COUNT(*) > 1) AS `t`"},
      {[](auto& q, auto&) { (void)q.Distinct(q.Playerid).Unscoped().Count(); },
       "SELECT COUNT(DISTINCT `items`.`playerid`) FROM `items`"},
  };
  for (const auto& [run, want] : cases) {
    auto sent = Sent(run);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], want);
  }
}

TEST_F(DryRun, WritesRenderTheirStatements) {
  struct Case {
    const char* name;
    std::function<void(const SqlItems&, const SqlOwners&)> run;
    std::string want;
  };
  // 1736906400 is kNow in Unix seconds, 2025-01-15 02:00:00 UTC: updated_at is an integer column,
  // while created_at and deleted_at take the same moment as a date. In the case with a map, the
  // caller's updated_at of 5 is kept and the clock's value is not added.
  const Case cases[] = {
      {"one INSERT for all records, the zero key left to the database",
       [](auto&, auto& o) {
         // Both keys are zero, so the id column is left out of the statement and the database
         // numbers the rows.
         std::vector<Owner> rows{{0, 1, "a"}, {0, 2, "b"}};
         (void)o.Create(rows);
       },
       "INSERT INTO `owners` (`playerid`,`name`) VALUES (1,'a'),(2,'b')"},
      {"defaults, zero times and auto times",
       [](auto& q, auto&) {
         // Only name and password are set. Columns with a default get it in place of a zero value:
         // status 1, tag '0', enabled true. The unset seen_at becomes NULL, but born_at is
         // declared not null and gets the zero date instead. Level and coin have no default and
         // are written as 0.
         Item it;
         it.Name = "n";
         it.Password = "pw";
         (void)q.Omit(q.Price).Create(it);
       },
       "INSERT INTO `items` (`playerid`,`name`,`coin`,`level`,`status`,`tag`,`enabled`,`password`,`seen_at`,`born_at`,"
       "`created_at`,`updated_at`,`deleted_at`) VALUES (0,'n',0,0,1,'0',true,'****',NULL,'0000-00-00 00:00:00',"
       "'2025-01-15 10:00:00',1736906400,NULL)"},
      {"Save updates all but the key and the creation time",
       [](auto&, auto& o) {
         // The key is set, so it is part of the INSERT and a row with id 5 is updated instead.
         // Assigning LAST_INSERT_ID(`id`) changes nothing in the row; it makes MySQL report the id
         // of the existing row as the last inserted one.
         Owner w{5, 1, "a"};
         (void)o.Save(w);
       },
       "INSERT INTO `owners` (`id`,`playerid`,`name`) VALUES (5,1,'a') ON DUPLICATE KEY UPDATE "
       "`playerid`=VALUES(`playerid`),`name`=VALUES(`name`),`id`=LAST_INSERT_ID(`id`)"},
      {"an on-duplicate update of named columns",
       [](auto&, auto& o) {
         // The first list names the conflicting column, the second the columns to update. Only the
         // second shows in the SQL, since MySQL's ON DUPLICATE KEY takes no target and reacts to
         // every unique key of the table.
         Owner w{0, 1, "a"};
         (void)o.Clauses(OnConflict{{"playerid"}, {"name"}}).Create(w);
       },
       "INSERT INTO `owners` (`playerid`,`name`) VALUES (1,'a') ON DUPLICATE KEY UPDATE `name`=VALUES(`name`),"
       "`id`=LAST_INSERT_ID(`id`)"},
      {"Update sets the column and the update time",
       [](auto& q, auto&) { (void)q.Where(q.Playerid.Eq(7)).Update(q.Coin, q.Coin.Add(1)); },
       "UPDATE `items` SET `items`.`coin`=`items`.`coin` + 1,`items`.`updated_at`=1736906400 WHERE `items`.`playerid` = 7 "
       "AND `items`.`deleted_at` IS NULL"},
      {"Updates of a record: non-zero fields, the key restricts",
       [](auto& q, auto&) {
         // The id goes into the WHERE clause and not into SET. Coin is set to 0 on purpose and
         // still does not appear, because a record cannot tell a zero from a field left alone; the
         // map in the next case does write it.
         Item it;
         it.ID = 3;
         it.Name = "x";
         it.Coin = 0;
         (void)q.Updates(it);
       },
       "UPDATE `items` SET `items`.`name`='x',`items`.`updated_at`=1736906400 WHERE `items`.`id` = 3 AND "
       "`items`.`deleted_at` IS NULL"},
      {"Updates of a map writes zeros",
       [](auto& q, auto&) { (void)q.Where(q.ID.Eq(3)).Updates({{"coin", 0}, {"updated_at", 5}}); },
       "UPDATE `items` SET `items`.`coin`=0,`items`.`updated_at`=5 WHERE `items`.`id` = 3 AND `items`.`deleted_at` IS NULL"},
      {"Delete on a soft-deleting table sets the deletion time",
       [](auto& q, auto&) { (void)q.Where(q.Playerid.Eq(7)).Delete(); },
       "UPDATE `items` SET `items`.`deleted_at`='2025-01-15 10:00:00' WHERE `items`.`playerid` = 7 AND "
       "`items`.`deleted_at` IS NULL"},
      {"Unscoped Delete of records by key",
       [](auto& q, auto&) {
         // The keys of the records are added to the existing condition as one IN list, so a row
         // must match both. Unscoped turns the soft delete into a real DELETE and also drops the
         // deletion test.
         std::vector<Item> two(2);
         two[0].ID = 1;
         two[1].ID = 2;
         (void)q.Unscoped().Where(q.Coin.Gt(0)).Delete(two);
       },
       "DELETE FROM `items` WHERE `items`.`coin` > 0 AND `items`.`id` IN (1,2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sent = Sent(c.run);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], c.want);
  }
}

TEST_F(DryRun, RefusedStatementsSendNothing) {
  // Unlike the tables above, these callbacks hand back their result, because the error text is
  // what is compared.
  struct Case {
    const char* name;
    std::function<Result<void>(const SqlItems&, const SqlOwners&)> run;
    std::string error;
  };
  // Finishers return different result types, such as rows or a count. This drops the value and
  // keeps the error, so that all cases fit one function type.
  auto v = [](auto r) -> Result<void> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  // A column name in a map is checked against the table's columns and refused when unknown, so
  // text such as coin`=1 -- never becomes part of a statement. Select modifiers are held to a
  // fixed choice in the same way. The pairing case has two placeholders and one value, hence
  // expected 2, got 1.
  const Case cases[] = {
      {"join without ON", [&](auto& q, auto& o) { return v(q.LeftJoin(o).Find()); }, "join condition is empty"},
      {"Update without a condition", [&](auto& q, auto&) { return v(q.Update(q.Coin, Value(1))); }, "WHERE conditions required"},
      {"Updates of a record without key or condition",
       [&](auto& q, auto&) {
         // There is a value to write, but the id is zero and no condition is given, so the
         // statement would reach every row; it is refused instead.
         Item it;
         it.Coin = 2;
         return v(q.Updates(it));
       },
       "WHERE conditions required"},
      {"Delete without a condition (the deletion test is none)", [&](auto& q, auto&) { return v(q.Delete()); },
       "WHERE conditions required"},
      {"records whose keys are all zero", [&](auto& q, auto&) { return v(q.Where(q.Coin.Eq(1)).Delete(std::vector<Item>(2))); },
       "delete of records without primary keys"},
      {"an unknown column in a map", [&](auto& q, auto&) { return v(q.Where(q.ID.Eq(1)).Updates({{"coin`=1 --", 1}})); },
       "unknown column \"coin`=1 --\""},
      {"placeholders and values that do not pair", [&](auto& q, auto&) { return v(q.Where("a = ? AND b = ?", 1).Find()); },
       "sql: expected 2 arguments, got 1"},
      {"an index hint without index", [&](auto& q, auto&) { return v(q.Clauses(IndexHint{}).Find()); },
       "index hint names no index"},
      {"a select modifier outside the sort hints",
       [&](auto& q, auto&) { return v(q.Clauses(SelectModifier{"SQL_CALC_FOUND_ROWS 1; --"}).Find()); },
       "unsupported select modifier \"SQL_CALC_FOUND_ROWS 1; --\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts out as success, so the check below fails as well if the callback never stores a
    // result. It is captured by reference because Sent takes callbacks that return nothing.
    Result<void> r;
    auto sent = Sent([&](auto& q, auto& o) { r = c.run(q, o); });
    // The refusal must come before the recorder is reached, not after a statement has been handed
    // over.
    EXPECT_TRUE(sent.empty());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
  }
}

TEST_F(DryRun, NothingToWriteSendsNothing) {
  auto sent = Sent([](auto&, auto& o) {
    // An empty list counts as success with no work done, unlike the delete of records without
    // keys, which is an error.
    std::vector<Owner> none;
    EXPECT_TRUE(o.Create(none));
    EXPECT_TRUE(o.Save(none));
    Owner only_key{3, 0, ""};  // no non-zero field and no update time
    auto n = o.Updates(only_key);
    // The result is a success that reports 0 rows, so callers need no special case for a record
    // with nothing to change.
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 0);
  });
  EXPECT_TRUE(sent.empty());
}

TEST_F(DryRun, BuildersLeaveTheirReceiver) {
  auto sent = Sent([](auto& q, auto&) {
    // A named statement is used three times below. The bare Where() has no finisher and sends
    // nothing, which is why two statements are expected and not three.
    auto base = q.Unscoped().Where(q.Coin.Gt(1));
    (void)base.Where();  // no condition: the same statement
    (void)base.Where(q.Level.Eq(2)).Limit(5).Find();
    (void)base.Find();
  });
  ASSERT_EQ(sent.size(), 2u);
  // The second Find runs after base was extended with a level condition and a limit; neither may
  // show up here.
  EXPECT_EQ(sent[1], "SELECT `items`.* FROM `items` WHERE `items`.`coin` > 1");

  // A chain on a temporary changes its state in place; a copy of a kept statement shares the
  // state until it changes, and then takes its own.
  sent = Sent([](auto& q, auto&) {
    // From here on the same rule is checked where state is shared: each branch below starts from
    // this condition, and none may see what another one added.
    auto base = q.Unscoped().Where(q.Coin.Gt(1));
    // The copy is moved into its chain, so the builders may work in place. At that moment it still
    // shares its state with base and must separate from it before the first change.
    auto copy = base;
    (void)std::move(copy).Where(q.Level.Eq(2)).Order(q.ID).Limit(3).Find();
    DB raw = base.UnderlyingDB();
    // DB(raw) is a temporary copy, so the limit belongs to branch alone. The statement for id 9 is
    // built from raw afterwards and must come out without LIMIT 1.
    DB branch = DB(raw).Limit(1);
    std::vector<Item> rows;
    (void)DB(raw).Where(std::vector<Cond>{q.ID.Eq(9)}).Scan(rows);
    (void)branch.Scan(rows);
    (void)base.Find();
  });
  // In the order sent: the moved copy, raw with the extra condition, branch, and last base, which
  // shows that it outlived the others unchanged.
  ASSERT_EQ(sent.size(), 4u);
  const std::string from = "SELECT `items`.* FROM `items` WHERE `items`.`coin` > 1";
  EXPECT_EQ(sent[0], from + " AND `items`.`level` = 2 ORDER BY `items`.`id` LIMIT 3");
  EXPECT_EQ(sent[1], from + " AND `items`.`id` = 9");
  EXPECT_EQ(sent[2], from + " LIMIT 1");
  EXPECT_EQ(sent[3], from);
}

TEST(TypedQuery, TableAndAsRebindACopy) {
  // No session is needed, since this test only renders text and calls no finisher that would send
  // it.
  SqlItems q{DB()};
  // Table renames the target and the qualifier of the column descriptors together. Conditions for
  // the other table must therefore be built from the returned query, as month.Coin is below.
  SqlItems month = q.Table("items_202501");
  EXPECT_EQ(month.ID.Sql(), "`items_202501`.`id`");
  EXPECT_EQ(month.ALL.Sql(), "`items_202501`.*");
  EXPECT_EQ(month.GetFieldByName("coin")->Sql(), "`items_202501`.`coin`");
  EXPECT_EQ(month.Where(month.Coin.Eq(1)).Unscoped().UnderlyingDB().ToSelect().sql,
            "SELECT `items_202501`.* FROM `items_202501` WHERE `items_202501`.`coin` = ?");
  SqlItems aliased = q.As("i");
  EXPECT_EQ(aliased.Coin.Sql(), "`i`.`coin`");
  // As changes only the qualifier of the columns: the table read is still items, whereas after
  // Table the name itself is different.
  EXPECT_EQ(aliased.TableName(), "items");
  // The receiver still names its own table.
  EXPECT_EQ(q.ID.Sql(), "`items`.`id`");
  EXPECT_EQ(q.TableName(), "items");
}

TEST(TypedQuery, GetFieldByNameIsCaseSensitive) {
  SqlItems q{DB()};
  ASSERT_TRUE(q.GetFieldByName("playerid"));
  EXPECT_EQ(q.GetFieldByName("playerid")->Desc().sql, "`items`.`playerid` DESC");
  // The lookup goes by the exact column name. The field name Playerid fails although the column is
  // playerid, and an unknown name gives an empty result that has to be tested before use.
  for (const char* name : {"Playerid", "PLAYERID", "player_id", ""}) EXPECT_FALSE(q.GetFieldByName(name)) << name;
}

TEST(TypedQuery, DescriptorOnlyColumnsRenderButStayOutOfTheRecord) {
  TypedQuery<Hero> q{DB()};
  EXPECT_EQ(q.ServerID.Sql(), "`heroes`.`serverId`");
  EXPECT_EQ(q.Table("heroes_2").Stamina.Sql(), "`heroes_2`.`stamina`");
  EXPECT_EQ(q.GetFieldByName("serverId")->Sql(), "`heroes`.`serverId`");
  // TableQuery, the other query type, has to carry the extra columns as well.
  EXPECT_EQ(TableQuery<Hero>(DB()).Stamina.Sql(), "`heroes`.`stamina`");
  const TableMeta& meta = Hero::Meta();
  // The four are id, playerid, skin and line; serverId and stamina come from the extra list of the
  // table macro and are not counted.
  EXPECT_EQ(meta.columns.size(), 4u);
  EXPECT_EQ(meta.Find("serverId"), nullptr);  // reads and writes of the record never see it
  // The column is still created with the table. Its tag gives no type, so int follows from the C++
  // type std::int32_t.
  EXPECT_NE(CreateTableSql(meta).find("`serverId` int,"), std::string::npos) << CreateTableSql(meta);
}

TEST(TypedQuery, FieldsDeclaredWithoutDescriptorAreReadButNotNamed) {
  TypedQuery<Hero> q{DB()};
  // The member exists but has the type NoDescriptor, which is settled when the test is compiled;
  // the lookups by name below are the check at run time.
  static_assert(std::is_same_v<decltype(q.Line), NoDescriptor>);
  static_assert(std::is_same_v<decltype(TableQuery<Hero>(DB()).Line), NoDescriptor>);
  EXPECT_FALSE(q.GetFieldByName("line"));
  EXPECT_FALSE(TableQuery<Hero>(DB()).GetFieldByName("line"));
  EXPECT_TRUE(q.GetFieldByName("skin"));
  ASSERT_NE(Hero::Meta().Find("line"), nullptr);  // a column of the record all the same
  EXPECT_NE(CreateTableSql(Hero::Meta()).find("`line` int,"), std::string::npos);
  EXPECT_TRUE(detail::NamedByDescriptor("column:x;json:-"));
  EXPECT_FALSE(detail::NamedByDescriptor("column:x;descriptor:-"));
  // Here the text descriptor:- is part of the column's name. A plain search for it in the tag
  // would wrongly hide the column, so the tag has to be split into its options first.
  EXPECT_TRUE(detail::NamedByDescriptor("column:descriptor:-x"));
}

TEST(TypedQuery, CallerTextThatDoesNotBindFailsAtTheFinisher) {
  // The dry session is set up by hand because this test does not use the DryRun fixture; the
  // recorder is only there to show that nothing was sent.
  auto rec = std::make_shared<std::vector<Expr>>();
  SessionConfig dry;
  dry.dry_run = true;
  dry.recorder = rec;
  SqlItems q{DB().Session(dry)};
  // Select cannot return an error, so the mismatch travels with the expression until Find reports
  // it.
  auto selected = q.Select(Expression("SUM(coin) + ?")).Find();  // one placeholder, no value
  ASSERT_FALSE(selected);
  EXPECT_NE(selected.error().message.find("expected 1 arguments, got 0"), std::string::npos);
  // Two placeholders and one value: a partly bound expression fails just like one without values.
  auto ordered = q.Order(Expression("FIELD(id, ?, ?)", 1)).Find();
  ASSERT_FALSE(ordered);
  // As and Desc build a new expression from the failed one. The error has to be carried over, or
  // the broken text would be sent under its new form.
  for (const Expr& kept : {Expression("SUM(coin) + ?").As("total"), Expression("SUM(coin) + ?").Desc()}) {
    auto r = q.Select(kept).Find();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("expected 1 arguments, got 0"), std::string::npos) << kept.sql;
  }
  // An expression used as the new value of a column is held to the same rule, even though the
  // statement has a valid condition.
  auto updated = q.Where(q.ID.Eq(1)).Update(q.Coin, Expression("coin + ?"));
  ASSERT_FALSE(updated);
  EXPECT_TRUE(rec->empty());
}

TEST_F(DryRun, RecordUpdatesAfterDeferredRoutingNameTheRoutedTable) {
  auto sent = Sent([](const SqlItems& q, const SqlOwners&) {
    Item change;
    // The key becomes a condition of the UPDATE, and its column must be qualified with the table
    // the statement really names. Scopes picks that table only when the statement is finished, so
    // a qualifier chosen earlier would still say `items`.
    change.ID = 5;
    change.Coin = 9;
    (void)q.Scopes([](DB db) { return db.Retarget("items_3"); }).Updates(change);
  });
  ASSERT_EQ(sent.size(), 1u);
  // The closing backtick matters in this search: `items_3`. does not contain `items`. and so
  // cannot set it off.
  EXPECT_EQ(sent[0].find("`items`."), std::string::npos) << sent[0];
  EXPECT_NE(sent[0].find("`items_3`.`id` = 5"), std::string::npos) << sent[0];
}

TEST(TypedQuery, ARoutedStatementKeepsBaseDescriptors) {
  // The routing is done on the DB before the typed query exists. The query takes over the table
  // name, but its descriptors still come from the record type.
  DB routed = DB().Retarget("items_2");
  SqlItems q{routed};
  EXPECT_EQ(q.TableName(), "items_2");
  EXPECT_EQ(q.ID.Sql(), "`items`.`id`");
  // Passing the query's own table name to Table brings the two together, so that columns and table
  // agree again.
  SqlItems bound = q.Table(q.TableName());
  EXPECT_EQ(bound.ID.Sql(), "`items_2`.`id`");
}

}  // namespace
}  // namespace plindor::orm::testing
