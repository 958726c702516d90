// One player's payment figures: the completed payments of one platform from the player's game
// database, the paid amount from orders and the spending from changed_logs.
#include "plindor/service/payments/order.hpp"

#include "plindor/config/db.hpp"
#include "plindor/schema/model/changed_log.hpp"
#include "plindor/schema/model/order.hpp"
#include "plindor/schema/model/pay_order_ios.hpp"
#include "plindor/schema/model/wxpay_order.hpp"
#include "plindor/schema/orders.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/payments/order_money.hpp"
#include "plindor/service/core/user_envelope.hpp"
#include "plindor/utility/player/player.hpp"

#include <fmt/format.h>

#include <limits>

namespace plindor::service {

namespace {

// The goods that are diamond packs.
const std::vector<std::int32_t> kDiamondGoodIds{7, 8, 9, 12, 13, 14};
// The iOS trade state of a completed payment, spelled as the game writes it.
constexpr std::string_view kIosTradeDone = "SUCESS";
// The State value that both the Android and the iOS payment table are filtered by.
constexpr std::int32_t kPaymentDone = 1;

// create_time of the statement's first row, in Unix seconds.
template <class Statement, class Column>
Result<std::int64_t> CreatedOfFirst(const Statement& s, const Column& create_time) {
  // The caller's ordering decides which payment this is: ascending id for the earliest, descending
  // id for the latest. UserStatistics calls it only after a count above zero, so a matching row is
  // expected; an unset time is given as 0.
  auto row = s.Select(create_time).First();
  if (!row) return std::unexpected(row.error());
  return row->CreateTime.IsZero() ? 0 : row->CreateTime.Unix();
}

// -SUM(column) over the player's negative changes of it.
Result<std::int64_t> Spent(const orm::TableQuery<model::ChangedLog>& t, std::int64_t player,
                           const orm::Field& changed) {
  // Rebuilt as an integer column because the plain field passed in serves for either currency,
  // while the condition below compares it with 0.
  orm::Int64Column column(&changed.meta(), changed.QualifierName());
  std::int64_t sum = 0;
  auto read = t.Where(t.UserID.Eq(player), column.Lt(0))
                  .Select(orm::Expr("SUM(" + column.Sql() + ")").As("total"))
                  .Scan(sum);
  if (!read) return std::unexpected(read.error());
  // Changes of -30, +100 and -20 give a sum of -50, since the gain is filtered out, and so 50
  // spent.
  return -sum;
}

}  // namespace

// Finds the player's game database first, because the payment tables are read there while orders
// and changed_logs come from the backend database. The reads run one after another and the first
// failure ends the request with its own message, so a partly filled answer is not sent.
utility::Response sOrder::UserStatistics(std::int64_t playerId) const {
  auto bad = [](std::string msg, const Error& e) { return utility::Err(utility::kCodeBadInput, std::move(msg), e); };
  auto server = player::GetDBByUserId(playerId);
  if (!server) return bad("GetDBByUserId err", server.error());
  orm::HandlePtr game = config::GDB(*server);
  if (!game) return bad("GetDBByUserId err", Error(fmt::format("server {} has no game database", *server)));

  auto backend = query::Use(config::DB());
  auto orders = backend.Order();
  auto android = query::Use(game).WxpayOrder();
  auto ios = query::Use(game).PayOrderIos();

  // Stays 1 for a player without any completed payment; only iOS payments with no Android ones
  // beside them turn it to 2.
  std::int32_t platform = 1;
  // Summed over the player's paid orders whatever their platform, so the amount can cover more
  // than the payments counted below.
  auto amount = SumFen(orders.Where(orders.PlayerID.Eq(playerId), schema::PaidOrders()).UnderlyingDB(), orders.Money);
  if (!amount) return bad("查询出错 RechargeAmount count", amount.error());

  auto android_done = android.Where(android.Playerid.Eq(playerId), android.State.Eq(kPaymentDone));
  auto ios_done = ios.Where(ios.PlayerID.Eq(playerId), ios.State.Eq(kPaymentDone));
  // Narrows ios_done, so whenever this statement has rows the first-payment look-up over ios_done
  // has one too.
  auto ios_traded = ios_done.Where(ios.TradeState.Eq(std::string(kIosTradeDone)));

  auto count = android_done.Count();
  if (!count) return bad("查询出错 androidQuery count", count.error());
  // Android takes precedence: with 2 completed Android payments and 5 on iOS the answer is
  // platform 1 and a count of 2, and the iOS table is not read.
  if (*count == 0) {
    count = ios_traded.Count();
    if (!count) return bad("查询出错 iosQuery count", count.error());
    if (*count > 0) platform = 2;
  }

  // These remain 0 in the answer when neither platform has a completed payment.
  std::int64_t diamond_packs = 0, first_at = 0, last_at = 0;
  if (*count > 0 && platform == 1) {
    auto packs = android_done.Where(android.GoodsID.In(kDiamondGoodIds)).Count();
    if (!packs) return bad("查询出错 androidQuery RechargeDiamondCount count", packs.error());
    // First and last go by id, not by create_time, which is only the value read from the row
    // found.
    auto first = CreatedOfFirst(android_done.Order(android.ID), android.CreateTime);
    if (!first) return bad("查询出错 androidQuery First count", first.error());
    auto last = CreatedOfFirst(android_done.Order(android.ID.Desc()), android.CreateTime);
    if (!last) return bad("查询出错 androidQuery last count", last.error());
    diamond_packs = *packs, first_at = *first, last_at = *last;
  } else if (*count > 0) {
    auto packs = ios_traded.Where(ios.GoodsID.In(kDiamondGoodIds)).Count();
    if (!packs) return bad("查询出错 iosQuery RechargeDiamondCount count", packs.error());
    // The first payment counts whatever its trade state; the last one must have completed.
    auto first = CreatedOfFirst(ios_done.Order(ios.ID), ios.CreateTime);
    if (!first) return bad("查询出错 iosQuery First count", first.error());
    auto last = CreatedOfFirst(ios_traded.Order(ios.ID.Desc()), ios.CreateTime);
    if (!last) return bad("查询出错 iosQuery last count", last.error());
    diamond_packs = *packs, first_at = *first, last_at = *last;
  }

  auto changes = backend.ChangedLog();
  auto coins = Spent(changes, playerId, changes.Coin);
  if (!coins) return bad("查询出错 ConsumptionCoinCount count", coins.error());
  auto diamonds = Spent(changes, playerId, changes.Diamond);
  if (!diamonds) return bad("查询出错 ConsumptionDiamondCount count", diamonds.error());

  boost::json::object data;
  data["playerid"] = playerId;
  data["orderPlatform"] = platform;
  data["rechargeCount"] = *count;
  data["rechargeAmount"] = Yuan(*amount);
  data["rechargeDiamondCount"] = diamond_packs;
  data["consumptionCoinCount"] = *coins;
  data["consumptionDiamondCount"] = *diamonds;
  data["firstChargeAt"] = first_at;
  data["lastChargeAt"] = last_at;
  return Ok("OK", boost::json::value(std::move(data)));
}

}  // namespace plindor::service
