// The game servers' order tables: which orders are paid or abnormal, and the reissue mark.
#include "plindor/schema/game_orders.hpp"

#include "plindor/schema/model/pay_order_andriod.hpp"
#include "plindor/schema/model/wxpay_order.hpp"
#include "plindor/schema/orders.hpp"
#include "plindor/schema/query/query.hpp"
#include "tests/support/tables.hpp"

#include <gtest/gtest.h>

namespace plindor::schema {
namespace {

// Checks the rules that sort orders into paid and abnormal, then the reissue mark that depends on
// them. The plain rule functions are tested without a database; the fixture below adds order rows
// to a temporary one, marks orders by number and reads the states back. Several rows may share an
// order number, so the tests look at the whole list of states and not at one row.
TEST(GameOrderRules, PaidAndAbnormalStates) {
  for (std::int32_t s : {0, 2, 4, 5, 6, 7, 8, 90, 91}) EXPECT_TRUE(IsAbnormalWxpayState(s)) << s;
  for (std::int32_t s : {1, 3}) EXPECT_FALSE(IsAbnormalWxpayState(s)) << s;
  // The reissue mark has no label of its own and gets the text for an unknown state.
  EXPECT_EQ(OrderStatusLabel(kWxpayReissued), "未知状态");
  // Both parts must match, the text exactly as spelled in the first case: state 1 with another
  // text is unpaid, and so is that text with state 3 or 0.
  const std::tuple<std::int32_t, const char*, bool> ios[] = {
      {1, "SUCESS", true}, {1, "SUCCESS", false}, {1, "", false}, {3, "SUCESS", false}, {0, "SUCESS", false},
  };
  for (const auto& [state, trade, paid] : ios) EXPECT_EQ(IsPaidIosOrder(state, trade), paid) << state << trade;
}

class WxpayOrders : public ::testing::Test {
 protected:
  void Order(const std::string& order_id, std::int32_t state, std::int64_t player = 9) {
    model::WxpayOrder o;
    o.Playerid = player;
    o.OrderID = order_id;
    o.State = state;
    o.GoodsID = 7;
    o.CreateTime = orm::Time::FromWall(2025, 3, 1, 10);
    ASSERT_TRUE(query::Use(db).WxpayOrder().Create(o));
  }
  // Lists the states in id order, so an expected list follows the order in which the rows were
  // added. It uses EXPECT_TRUE because the ASSERT macros need a function that returns void.
  std::vector<std::int32_t> States(const std::string& order_id) {
    auto t = query::Use(db).WxpayOrder();
    std::vector<std::int32_t> out;
    EXPECT_TRUE(t.Where(t.OrderID.Eq(order_id)).Order(t.ID).Pluck(t.State, out));
    return out;
  }
  testsupport::TempDatabase db_{"game"};
  orm::DB db = testsupport::OpenWithTables<model::WxpayOrder, model::PayOrderAndriod>(db_);
};

TEST_F(WxpayOrders, AReissueMarksEveryRowOfTheOrderUnlessItIsPaid) {
  Order("A", 2);
  Order("A", 0);
  Order("P", 1);
  Order("P", 5);  // only the first row decides
  Order("B", 4);
  Order("D", 3);
  Order("S", 2);
  Order("S", 1);  // delivered under the same number: kept as it is

  auto a = MarkWxpayOrderReissued(db, "A");
  ASSERT_TRUE(a) << a.error().error.message;
  EXPECT_TRUE(a->marked);
  // The returned order is the first row as it was before the mark: state 2, while the table now
  // holds 8.
  EXPECT_EQ(a->order.State, 2);
  EXPECT_EQ(States("A"), (std::vector<std::int32_t>{8, 8}));

  auto p = MarkWxpayOrderReissued(db, "P");
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->marked);
  EXPECT_EQ(States("P"), (std::vector<std::int32_t>{1, 5}));
  EXPECT_EQ(States("B"), (std::vector<std::int32_t>{4}));
  auto delivered = MarkWxpayOrderReissued(db, "D");
  ASSERT_TRUE(delivered);
  EXPECT_FALSE(delivered->marked);
  EXPECT_EQ(States("D"), (std::vector<std::int32_t>{3}));

  auto sibling = MarkWxpayOrderReissued(db, "S");
  ASSERT_TRUE(sibling);
  EXPECT_TRUE(sibling->marked);
  // The first row, in state 2, lets the order be marked, but the update passes over the row in
  // state 1: {2, 1} becomes {8, 1}.
  EXPECT_EQ(States("S"), (std::vector<std::int32_t>{8, 1}));
  auto again = MarkWxpayOrderReissued(db, "S");  // 8 is still abnormal: marked again
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->marked);

  auto missing = MarkWxpayOrderReissued(db, "Z");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().error.message, "record not found");
  // The failure comes from looking the order up; no update was tried.
  EXPECT_FALSE(missing.error().in_update);

  // A reissued order is still abnormal; paid orders (1 and 3) never are.
  Order("C", 3);
  auto t = query::Use(db).WxpayOrder();
  std::vector<std::string> abnormal;
  // A has two rows in state 8 and is listed once through Distinct. C and D hold just state 3 and
  // drop out.
  ASSERT_TRUE(t.Where(AbnormalWxpayOrders()).Distinct(t.OrderID).Order(t.OrderID).Scan(abnormal));
  EXPECT_EQ(abnormal, (std::vector<std::string>{"A", "B", "P", "S"}));  // P by its state-5 row
}

TEST_F(WxpayOrders, AWalletPaymentTakesItsPayMethodDefault) {
  model::PayOrderAndriod p;
  p.Playerid = 9;
  p.BillNo = "b1";
  ASSERT_TRUE(query::Use(db).PayOrderAndriod().Create(p));
  auto row = query::Use(db).PayOrderAndriod().First();
  ASSERT_TRUE(row) << row.error().message;
  // PayMethod was never set on the record, so the 1 read back is the default.
  EXPECT_EQ(row->PayMethod, 1);
  EXPECT_TRUE(row->CreateTime.IsZero());
}

}  // namespace
}  // namespace plindor::schema
