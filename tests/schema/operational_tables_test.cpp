// The operational tables of orders, the report cache, players' channels and the game servers'
// state, through their typed queries and the rules that go with them.
#include "plindor/schema/cache_table.hpp"
#include "plindor/schema/model/cache.hpp"
#include "plindor/schema/model/chapter.hpp"
#include "plindor/schema/model/config.hpp"
#include "plindor/schema/model/curiomake.hpp"
#include "plindor/schema/model/event_config.hpp"
#include "plindor/schema/model/gem_player.hpp"
#include "plindor/schema/model/gem_stat.hpp"
#include "plindor/schema/model/grandmaster_match.hpp"
#include "plindor/schema/model/menu.hpp"
#include "plindor/schema/model/order.hpp"
#include "plindor/schema/model/orders_reg_stat.hpp"
#include "plindor/schema/model/player_battle_dp.hpp"
#include "plindor/schema/model/player_cache.hpp"
#include "plindor/schema/model/player_channel.hpp"
#include "plindor/schema/model/role.hpp"
#include "plindor/schema/orders.hpp"
#include "plindor/schema/query/query.hpp"
#include "tests/support/tables.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace plindor::schema {
namespace {

using testsupport::OpenWithTables;

// Runs inserts, updates and queries against a real database and checks which rows the tables
// refuse, which values they fill in and what the query objects read back. The fixture creates the
// tables anew for each test, because the tests count rows and take First() without a filter, which
// needs tables that start empty. Rows go in through typed Create calls or raw SQL and come back
// through the object that query::Use binds to a connection. The label test needs no database, and
// the last test opens two of its own to compare servers.
class BackendTables : public ::testing::Test {
 protected:
  // Must stay above db: members are initialised in declaration order and db opens on this one. On
  // teardown db goes first.
  testsupport::TempDatabase db_{"optab"};
  orm::DB db = OpenWithTables<model::Order, model::OrdersRegStat, model::Cache, model::PlayerCache, model::PlayerChannel,
                        model::PlayerBattleDp, model::Menu, model::Config, model::EventConfig, model::Chapter,
                        model::GemStat, model::GemPlayer, model::GrandmasterMatch, model::Role>(db_);
};

// Only fills the struct; the caller stores it with Create. The serial follows from relat alone, so
// relat 5 gives "sn5" for every player, and the fields not set here are left for the defaults.
model::Order OrderOf(std::int32_t relat, std::int64_t player, std::int32_t status, double money) {
  model::Order o;
  o.RelatID = relat;
  o.PlayerID = player;
  o.Status = status;
  o.Money = money;
  o.GoodsID = 7;
  o.OrderSn = "sn" + std::to_string(relat);
  o.Date = "2025-03-01";
  return o;
}

TEST_F(BackendTables, OnlyStatusOneIsPaidMoney) {
  auto q = query::Use(db);
  auto o = q.Order();
  // Status 1 stands at positions 2 and 11, so two of the eleven orders count as paid. Status 3
  // carries the same label as 1 in the lists and still adds nothing to the sum.
  const std::int32_t statuses[] = {0, 1, 2, 3, 4, 5, 6, 7, 90, 91, 1};
  std::int32_t relat = 0;
  for (std::int32_t s : statuses) {
    ++relat;
    // Even relat values go to player 100 and odd ones to 101, so the paid orders 2 and 11 belong
    // to different players.
    auto row = OrderOf(relat, 100 + relat % 2, s, 6.5);
    ASSERT_TRUE(o.Create(row));
  }
  // An aggregate without grouping yields a single row, hence a vector of size 1 holding 2 * 6.5 =
  // 13.
  std::vector<double> total;
  ASSERT_TRUE(o.Where(PaidOrders()).Select(o.Money.Sum()).Scan(total));
  ASSERT_EQ(total.size(), 1u);
  EXPECT_DOUBLE_EQ(total[0], 13.0);
  // Counts different players rather than orders: 100 and 101.
  auto payers = o.Where(PaidOrders()).Distinct(o.PlayerID).Count();
  ASSERT_TRUE(payers) << payers.error().message;
  EXPECT_EQ(*payers, 2);
  // An alias of the table keeps the rule.
  auto aliased = o.As("o");
  // Once a table is aliased, SQL no longer accepts its original name in a condition, so PaidOrders
  // has to be given the same alias as the query.
  auto n = aliased.Where(PaidOrders("o")).Count();
  ASSERT_TRUE(n) << n.error().message;
  EXPECT_EQ(*n, 2);
}

// Codes without a label of their own, here 7, 8 and -1, share one fallback text, while 1 and 3
// share the label for success.
TEST(OrderLabels, StatusAndPlatformAsTheListsShowThem) {
  const std::pair<std::int32_t, const char*> statuses[] = {
      {0, "无状态"},   {1, "支付成功"},     {2, "支付取消"}, {3, "支付成功"},     {4, "余额不足"}, {5, "测试订单"},
      {6, "无可分配订单"}, {7, "未知状态"}, {8, "未知状态"}, {90, "支付超时"}, {91, "其他异常状态"}, {-1, "未知状态"},
  };
  for (const auto& [status, label] : statuses) EXPECT_EQ(OrderStatusLabel(status), label) << status;
  EXPECT_EQ(OrderPlatformLabel(1), "安卓");
  // Everything tried other than 1 gets the second label, including 0.
  for (std::int32_t p : {0, 2, 3}) EXPECT_EQ(OrderPlatformLabel(p), "苹果") << p;
}

TEST_F(BackendTables, AnOrderIsUniquePerRelationAndPlayer) {
  auto q = query::Use(db);
  auto first = OrderOf(5, 42, 1, 1);
  ASSERT_TRUE(q.Order().Create(first));
  // OrderOf leaves these four fields alone, so after Create the caller's own object holds the
  // defaults, without a second read.
  EXPECT_EQ(first.Platform, 1);
  EXPECT_EQ(first.PaymentType, 1);
  EXPECT_EQ(first.ServerID, 1);
  EXPECT_EQ(first.ChannelID, "0");
  auto again = OrderOf(5, 42, 1, 1);
  auto refused = q.Order().Create(again);
  ASSERT_FALSE(refused);
  // 1062 is MySQL's error number for a duplicate key, which tells this refusal apart from other
  // failed inserts.
  EXPECT_EQ(refused.error().code, 1062);
  // Relation and serial repeat here and only the player differs, which is enough for the order to
  // be accepted.
  auto other_player = OrderOf(5, 43, 1, 1);
  EXPECT_TRUE(q.Order().Create(other_player));

  // The same holds for the one-row-per-player tables and the menu names.
  ASSERT_TRUE(db.Exec("INSERT INTO player_cache (playerid) VALUES (9)"));
  EXPECT_EQ(db.Exec("INSERT INTO player_cache (playerid) VALUES (9)").error().code, 1062);
  ASSERT_TRUE(db.Exec("INSERT INTO player_battle_dps (playerid, details_id) VALUES (9, 1)"));
  // details_id changes from 1 to 2 and the row is still refused, so the player alone forms the
  // key. The menu rows below do the same with a new title under an old name.
  EXPECT_EQ(db.Exec("INSERT INTO player_battle_dps (playerid, details_id) VALUES (9, 2)").error().code, 1062);
  ASSERT_TRUE(db.Exec("INSERT INTO menu (title, name, component, tree) VALUES ('t', 'home', 'c', '0')"));
  EXPECT_EQ(db.Exec("INSERT INTO menu (title, name, component, tree) VALUES ('t2', 'home', 'c', '0')").error().code, 1062);
  // A player may have several channel rows.
  ASSERT_TRUE(db.Exec("INSERT INTO player_channel (playerid, channel_id) VALUES (9, '12'), (9, '12')"));
}

// Rows written with only what they must carry take the declared defaults, read back from the table.
TEST_F(BackendTables, InsertsTakeTheDeclaredDefaults) {
  auto q = query::Use(db);
  model::OrdersRegStat stat;
  stat.Date = "2025-03-01";
  ASSERT_TRUE(q.OrdersRegStat().Create(stat));
  // Reads the stored row instead of the object passed to Create, so the checks see what the table
  // holds.
  auto s = q.OrdersRegStat().First();
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->ChannelID, "0");
  EXPECT_EQ(s->ServerID, 1);
  EXPECT_DOUBLE_EQ(s->M7, 0.0);
  EXPECT_FALSE(s->CreatedAt.IsZero());

  // Raw SQL names just these columns, so the values checked below come from the table's definition
  // and not from the model's fields.
  ASSERT_TRUE(db.Exec("INSERT INTO menu (title, name, component, tree) VALUES ('t', 'n', 'c', '0')"));
  auto m = q.Menu().First();
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_TRUE(m->Type);
  EXPECT_TRUE(m->IsFrame);
  EXPECT_TRUE(m->Status);
  EXPECT_FALSE(m->Hidden);
  EXPECT_EQ(m->Level, 1);

  model::Config c;
  c.Group_ = "g";
  c.Type = "text";
  ASSERT_TRUE(q.Config().Create(c));
  EXPECT_TRUE(q.Config().First()->Status);
  // group is a reserved word in SQL, so the generated column name has to be quoted.
  EXPECT_EQ(q.Config().Group_.Sql(), "`config`.`group`");

  model::EventConfig e;
  e.Name = "login";
  e.EventCode = 1;
  ASSERT_TRUE(q.EventConfig().Create(e));
  EXPECT_EQ(q.EventConfig().First()->Category, "_");

  ASSERT_TRUE(db.Exec("INSERT INTO chapter (player_id, chapter_id) VALUES (1, 3)"));
  EXPECT_EQ(q.Chapter().First()->ServerID, 1);
  ASSERT_TRUE(db.Exec("INSERT INTO gem_player (user_id, part, slot_num, updated_at) VALUES (1, 2, 3, NOW())"));
  auto gp = q.GemPlayer().First();
  ASSERT_TRUE(gp) << gp.error().message;
  EXPECT_EQ(gp->ServerID, 1);
  EXPECT_EQ(gp->Lv1, 0);  // null levels read as 0
  ASSERT_TRUE(db.Exec("INSERT INTO grandmaster_match (seconds, times) VALUES (30, 2)"));
  EXPECT_EQ(q.GrandmasterMatch().First()->Type, 1);
  ASSERT_TRUE(db.Exec("INSERT INTO player_cache (playerid) VALUES (1)"));
  EXPECT_EQ(q.PlayerCache().First()->ServerID, 1);
  ASSERT_TRUE(db.Exec("INSERT INTO player_battle_dps (playerid, details_id) VALUES (1, 1)"));
  EXPECT_DOUBLE_EQ(q.PlayerBattleDp().First()->Dps, 0.0);
  ASSERT_TRUE(db.Exec("INSERT INTO role (name, `key`, sort) VALUES ('r', 'k', 1)"));
  auto role = q.Role().First();
  ASSERT_TRUE(role) << role.error().message;
  // The status of a role is text, so it is compared with "1" and not with a number.
  EXPECT_EQ(role->Status, "1");
  EXPECT_TRUE(role->DataScope && role->MenuCheckStrictly && role->DeptCheckStrictly);
  // Every figure of gem_stat is required.
  EXPECT_FALSE(db.Exec("INSERT INTO gem_stat (part, date) VALUES (1, '2025-03-01')"));
}

TEST_F(BackendTables, UnsignedKeysReadIntoSignedFields) {
  // The id is 2^63 - 1, the largest value a signed 64-bit field can hold, so a read through a
  // narrower type would show up here.
  ASSERT_TRUE(db.Exec("INSERT INTO gem_stat (id, part, slot1, slot2, slot3, slot4, lv1, lv2, lv3, lv4, lv5, lv6, date) "
                      "VALUES (9223372036854775807, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, '2025-03-01')"));
  auto q = query::Use(db);
  auto row = q.GemStat().First();
  ASSERT_TRUE(row) << row.error().message;
  EXPECT_EQ(row->ID, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(row->Date, "2025-03-01");
  EXPECT_EQ(row->Lv6, 10);
}

TEST_F(BackendTables, ACacheKeyHoldsOneRowThatALaterStoreReplaces) {
  ASSERT_TRUE(StoreCacheRow(db, "PlayerLevel:abc", R"([1])", 1000));
  // Storing under a key that exists succeeds and overwrites both value and expiry, leaving one row
  // with "[2]" and 2000.
  ASSERT_TRUE(StoreCacheRow(db, "PlayerLevel:abc", R"([2])", 2000));
  auto q = query::Use(db);
  auto rows = q.Cache().Find();
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].Value, "[2]");
  EXPECT_EQ((*rows)[0].ExpiAt, 2000);
  EXPECT_FALSE((*rows)[0].CreatedAt.IsZero());

  // Replacing is what StoreCacheRow does; a plain Create with the same key runs into the unique
  // key instead.
  model::Cache plain;
  plain.Key = "PlayerLevel:abc";
  plain.Value = "[3]";
  auto refused = q.Cache().Create(plain);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, 1062);

  // Each entry is expiry, current time and whether the row should be found. A row is gone only
  // when its expiry is not 0 and lies before now: 1999 at 2000 is gone, 2000 at 2000 is not.
  const std::tuple<std::int64_t, std::int64_t, bool> expiry[] = {
      {0, 4'000'000'000, true},  // never expires
      {1999, 2000, false},       // one second past
      {2000, 2000, true},        // expiring now still counts
      {2001, 2000, true},
  };
  for (const auto& [expi_at, now, present] : expiry) {
    // Reuses one key, so each round replaces the expiry left by the round before.
    ASSERT_TRUE(StoreCacheRow(db, "k", "{}", expi_at));
    auto v = LoadCacheRow(db, "k", now);
    // Two layers are checked: the outer result says whether the read worked, the inner optional
    // whether there is a live row. An expired or missing key is therefore an empty success, not an
    // error.
    ASSERT_TRUE(v) << v.error().message;
    EXPECT_EQ(v->has_value(), present) << expi_at << " at " << now;
  }
  auto missing = LoadCacheRow(db, "none", 0);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
}

TEST_F(BackendTables, TheChannelStatementServesAsASubquery) {
  ASSERT_TRUE(db.Exec("INSERT INTO player_channel (playerid, channel_id) VALUES (1, '12'), (1, '12'), (2, '3'), (3, '12')"));
  auto q = query::Use(db);
  auto o = q.Order();
  std::int32_t relat = 0;
  for (std::int64_t player : {1, 1, 2, 3}) {
    auto row = OrderOf(++relat, player, 1, 1);
    ASSERT_TRUE(o.Create(row));
  }
  auto pc = q.PlayerChannel();
  // Held as a query and used twice: inside the IN condition, then with order and limit added as a
  // page of its own.
  auto of_channel = pc.Select(pc.Playerid).Where(pc.ChannelID.Eq("12"));
  // IN only tests membership. Players 1 and 3 match with two orders and one, which makes 3; a join
  // would count player 1's orders once per channel row and give 5.
  auto n = o.Where(o.PlayerID.In(of_channel)).Count();
  ASSERT_TRUE(n) << n.error().message;
  EXPECT_EQ(*n, 3);  // each order once, though player 1 has two channel rows
  std::vector<std::int64_t> page;
  // The matching rows are players 3, 1, 1 in descending order, and the limit keeps the first two.
  ASSERT_TRUE(of_channel.Order(pc.Playerid.Desc()).Limit(2).Offset(0).Pluck(pc.Playerid, page));
  EXPECT_EQ(page, (std::vector<std::int64_t>{3, 1}));
}

// One typed query per game database: a write on one server leaves the other alone.
TEST(GameTables, EachServerKeepsItsOwnRows) {
  // The databases are declared before the connections, so they are destroyed after them.
  testsupport::TempDatabase one("game1"), two("game2");
  orm::DB g1 = OpenWithTables<model::Curiomake>(one), g2 = OpenWithTables<model::Curiomake>(two);
  for (orm::DB* g : {&g1, &g2}) {
    model::Curiomake row;
    row.Playerid = 77;
    row.Silver = 50;
    row.TotalSilver = 500;
    row.Energy = "[1]";
    ASSERT_TRUE(query::Use(*g).Curiomake().Create(row));
  }
  auto c1 = query::Use(g1).Curiomake();
  // The columns are named with their values, so the zeros are written as real values: 50 and 500
  // both become 0, while Energy keeps its text.
  auto changed = c1.Where(c1.Playerid.Eq(77)).Updates({{"silver", orm::Value(0)}, {"totalSilver", orm::Value(0)}});
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_EQ(*changed, 1);
  // An update that matches no row is a success with a count of 0, so callers must look at the
  // count to learn whether the player had a row.
  auto none = c1.Where(c1.Playerid.Eq(78)).Updates({{"silver", orm::Value(0)}, {"totalSilver", orm::Value(0)}});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0);
  EXPECT_EQ(*c1.Count(), 1);  // no row made for a player without one

  auto a = c1.First(), b = query::Use(g2).Curiomake().First();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Silver, 0);
  EXPECT_EQ(a->TotalSilver, 0);
  EXPECT_EQ(a->Energy, "[1]");
  EXPECT_EQ(b->Silver, 50);
  // curiomake is keyed by the player: a second row for one player is refused.
  model::Curiomake dup;
  dup.Playerid = 77;
  EXPECT_FALSE(query::Use(g1).Curiomake().Create(dup));
}

}  // namespace
}  // namespace plindor::schema
