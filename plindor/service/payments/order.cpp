/*
 * Answers for the abnormal orders of one game server, as a JSON page or a workbook, and puts
 * single orders back up for delivery. AbnormalList turns the request into one filtered query and
 * counts it; then either a page is read or ExportAbnormal streams the matches into a sheet, and
 * both paths add nicknames from the game database and prices from the goods data. AbnormalReissue
 * marks the order in the database first and writes to Redis only when a mark was reported. Both
 * need the server's game database and answer with an error without it.
 */
#include "plindor/service/payments/order.hpp"

#include "plindor/config/db.hpp"
#include "plindor/config/redis.hpp"
#include "plindor/config/settings.hpp"
#include "plindor/data/user_cache.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/gmdata/gmdata.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/platform/redis/client.hpp"
#include "plindor/schema/game_orders.hpp"
#include "plindor/schema/model/wxpay_order.hpp"
#include "plindor/schema/orders.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/user_envelope.hpp"
#include "plindor/utility/round.hpp"

#include <boost/json/value_from.hpp>

#include <array>
#include <unordered_map>

namespace plindor::service {

// The header's extern declaration gives this const object external linkage; without it the name
// would stay private to this translation unit.
const sOrder Order;

namespace {

// A goods of the design folder's shop goods: its name as the file gives it (empty included), and
// its first cost's count as the price. A goods it lacks has no price and its own digits as its name.
struct GoodsInfo {
  std::string name;
  std::int64_t money = 0;
};
GoodsInfo ShopGoods(std::int32_t goodsId) {
  auto goods = gmdata::GetShopGood(goodsId);
  if (!goods) return {std::to_string(goodsId), 0};
  // Only the first cost counts. A goods without costs gets price 0, the same as one that is not
  // found.
  return {goods->Name, goods->Costs.empty() ? 0 : goods->Costs.front().Count};
}
std::string GoodsLabel(std::int32_t goodsId) { return "未关联商品信息(" + std::to_string(goodsId) + ")"; }

// Matched by position with AbnormalCells, so a column added, dropped or moved here needs the same
// change there.
const std::array<xlsx::Column, 11> kAbnormalColumns{{
    {"A", "序号", 15},
    {"B", "下单渠道", 15},
    {"C", "玩家ID", 15},
    {"D", "玩家昵称", 25},
    {"E", "购买商品", 25},
    {"F", "订单号", 30},
    {"G", "外部订单号", 30},
    {"H", "支付金额(元)", 15},
    {"J", "支付状态", 15},
    {"K", "支付时间", 25},
    {"L", "创建时间", 25},
}};

// 00:00 local time of the day three calendar days before today.
std::chrono::sys_seconds ThreeDaysAgo(std::chrono::system_clock::time_point now) {
  // The day is floored in local time, then turned back to system time; flooring the system time
  // would cut at UTC midnight instead. At 15:30 local on the 10th this gives 00:00 local on the
  // 7th.
  auto local = config::DefaultZone.ToLocal(std::chrono::floor<std::chrono::seconds>(now));
  auto day = std::chrono::floor<std::chrono::days>(local) - std::chrono::days(3);
  return config::DefaultZone.ToSys(std::chrono::local_seconds(day));
}

// The nicknames of the players, by id, from the game database of `server`.
Result<std::unordered_map<std::int64_t, std::string>> NickNames(const std::vector<std::int64_t>& ids,
                                                                 std::int64_t server,
                                                                 const orm::IdChunking& chunking = {}) {
  auto players = data::GetUsers(ids, server, chunking);
  if (!players) return std::unexpected(players.error());
  std::unordered_map<std::int64_t, std::string> nicks;
  for (const data::PlayerRef& p : *players) {
    // Null entries are skipped, so a player can be absent from the map; lookups therefore go
    // through data::NickNameOf.
    if (p) nicks.emplace(p->Playerid, p->NickName);
  }
  return nicks;
}

// One sheet row, in the order of kAbnormalColumns. Platform 1 reads as Android and every other
// value as Apple. The amount is the price in the goods data, not a figure stored on the order, and
// the external order number and payment time stay blank. ExportDateTime is given milliseconds:
// 1,500,000 microseconds become 1500.
std::array<xlsx::Cell, 11> AbnormalCells(const model::WxpayOrder& r, const std::string& nick) {
  return {xlsx::Number(r.ID),
          std::string(r.Platform == 1 ? "安卓" : "苹果"),
          xlsx::Number(r.Playerid),
          nick,
          GoodsLabel(r.GoodsID),
          r.OrderID,
          std::string(),
          utility::Round(static_cast<double>(ShopGoods(r.GoodsID).money)),
          std::string(schema::OrderStatusLabel(r.State)),
          std::string(),
          ExportDateTime(r.CreateTime.UnixMicro() / 1000)};
}

// The workbook of every order of `ordered`, in bounded memory: with the nicknames of its players
// read before, the orders are streamed into the sheet as the server sends them, a row held at a
// time.
ListOrExport ExportAbnormal(const orm::Do<model::WxpayOrder>& ordered,
                            const Result<std::unordered_map<std::int64_t, std::string>>& nicks, std::string file_name) {
  // The nickname read arrives unchecked and is judged here, before a sheet is begun.
  if (!nicks) return utility::Err(utility::kCodeBadInput, "查询出错 user", nicks.error());
  const char* failed_as = "导出失败";
  auto download = SheetExport(std::move(file_name), kAbnormalColumns, [&](xlsx::Sheet& sheet) -> Result<void> {
    const orm::TableMeta& meta = model::WxpayOrder::Meta();
    std::vector<int> targets;
    model::WxpayOrder row;
    std::size_t n = 0;
    // Keeps a failed stop check or row append apart from a failed read. When it holds an error the
    // message stays the export one; when only ReadEach fails, decoding included, failed_as
    // switches to the query message.
    Result<void> written;
    auto read = ordered.UnderlyingDB().ReadEach(orm::DB::Pick::All, [&](orm::ResultSet& rows) -> Result<void> {
      // The column mapping is worked out on the first row and reused for the rest.
      if (targets.empty()) targets = orm::ScanTargets(meta, rows);
      // The one row object is reused, so it is cleared first to keep values of the previous order
      // out of this one.
      row = {};
      if (auto r = orm::DecodeRowTaking(meta, rows, 0, &row, targets); !r) return r;
      // Looks on the very first row, then once per kRowsPerLook rows, so an export that should
      // stop does not run to its end.
      if (n++ % kRowsPerLook == 0)
        if (written = ExportGoesOn(); !written) return written;
      written = sheet.AppendRow(AbnormalCells(row, data::NickNameOf(*nicks, row.Playerid)));
      return written;
    });
    if (!written) return written;
    if (!read) failed_as = "查询出错 lists";
    return read;
  });
  if (!download) return utility::Err(utility::kCodeBadInput, failed_as, download.error());
  return std::move(*download);
}

}  // namespace

ListOrExport sOrder::AbnormalList(const forms::AbnormalOrderListReq& req) const {
  auto checked = forms::CalculatePage(req.Page, req.PerPage, "pageSize");
  if (!checked) return utility::Err(utility::kCodeBadInput, checked.error().message);
  const forms::Paging& paging = *checked;
  orm::HandlePtr game = config::GDB(req.ServerId);
  if (!game) {
    return utility::Err(utility::kCodeBadInput, "查询出错 count",
                        Error("server " + std::to_string(req.ServerId) + " has no game database"));
  }
  auto t = query::Use(game).WxpayOrder();
  orm::Do<model::WxpayOrder> s = t;
  // Exactly two times make a range; with any other number the window runs from ThreeDaysAgo to the
  // current second.
  if (req.Time.size() == 2) {
    s = s.Where(t.CreateTime.Between(orm::Time(req.Time[0]), orm::Time(req.Time[1])));
  } else {
    auto now = now_();
    s = s.Where(t.CreateTime.Between(orm::Time(ThreeDaysAgo(now)),
                                     orm::Time(std::chrono::floor<std::chrono::seconds>(now))));
  }
  if (req.PlayerId > 0) s = s.Where(t.Playerid.Eq(req.PlayerId));
  if (req.GoodsId > 0) s = s.Where(t.GoodsID.Eq(req.GoodsId));
  if (!req.OrderId.empty()) s = s.Where(t.OrderID.Like("%" + req.OrderId + "%"));
  s = s.Where(schema::AbnormalWxpayOrders());
  // Copied before the sort is added, so the distinct-player query below has the same filters but
  // no ordering.
  const orm::Do<model::WxpayOrder> matching = s;
  s = s.Order(t.CreateTime.Desc(), t.ID.Desc());  // id: ties keep their page

  auto count = s.Count();
  if (!count) return utility::Err(utility::kCodeBadInput, "查询出错 count", count.error());
  auto res = forms::ListHead(paging, *count);
  // No match ends here even when an export was asked for: the answer is then the JSON head and not
  // an empty workbook.
  if (*count == 0) return Ok("OK", boost::json::value_from(std::move(res)));

  if (req.IsExport == 1) {
    if (auto go = ExportGoesOn(); !go) return utility::Err(utility::kCodeBadInput, "查询出错 lists", go.error());
    // The distinct players first, so that the stream of orders holds the one connection it reads on.
    std::vector<std::int64_t> players;
    if (auto r = matching.Distinct(t.Playerid).Pluck(t.Playerid, players); !r)
      return utility::Err(utility::kCodeBadInput, "查询出错 lists", r.error());
    return ExportAbnormal(s, NickNames(players, req.ServerId, {.between = ExportGoesOn}),
                          ExportFileName("订单记录", now_()));
  }
  auto rows = s.Offset(paging.Offset).Limit(paging.PerPage).Find();
  if (!rows) return utility::Err(utility::kCodeBadInput, "查询出错 lists", rows.error());
  std::vector<std::int64_t> ids;
  ids.reserve(rows->size());
  // One id per order, so a player with several orders on the page appears several times.
  for (const auto& r : *rows) ids.push_back(r.Playerid);
  auto nicks = NickNames(ids, req.ServerId);
  if (!nicks) return utility::Err(utility::kCodeBadInput, "查询出错 user", nicks.error());
  auto nick = [&](std::int64_t id) { return data::NickNameOf(*nicks, id); };

  boost::json::array list;
  for (const model::WxpayOrder& r : *rows) {
    boost::json::object item = orm::RecordToJson(model::WxpayOrder::Meta(), &r);
    GoodsInfo goods = ShopGoods(r.GoodsID);
    item["nickName"] = nick(r.Playerid);
    // The page shows the goods' own name, while the workbook shows GoodsLabel.
    item["goodsName"] = goods.name;
    item["money"] = goods.money;
    item["serverId"] = req.ServerId;
    list.push_back(std::move(item));
  }
  res.List = std::move(list);
  return Ok("OK", boost::json::value_from(std::move(res)));
}

utility::Response sOrder::AbnormalReissue(const std::string& orderId, std::int64_t serverId) const {
  orm::HandlePtr game = config::GDB(serverId);
  if (!game) {
    return utility::Err(utility::kCodeBadInput, "查询出错 order",
                        Error("server " + std::to_string(serverId) + " has no game database"));
  }
  auto marked = schema::MarkWxpayOrderReissued(orm::DB(game), orderId);
  if (!marked) {
    // The error tells which half failed: the update answers 403, the lookup before it the
    // bad-input code.
    if (marked.error().in_update) return utility::Err(403, "更新出错 order", marked.error().error);
    return utility::Err(utility::kCodeBadInput, "查询出错 order", marked.error().error);
  }
  // Nothing was marked, so there is nothing to hand over: the answer is still OK and Redis is not
  // touched.
  if (!marked->marked) return Ok();

  config::RedisPtr redis = config::Redis(serverId);
  if (!redis) return utility::Err(utility::kCodeBadInput, "redis不存在", Error("redis不存在"));
  const model::WxpayOrder& order = marked->order;
  // The order id is the hash field, so writing the same order again replaces its entry. The value
  // is the creation time in whole seconds, unlike the milliseconds of the export.
  auto written = redis->Do({"HSET", "mdsWaitPayment:" + std::to_string(order.Playerid), order.OrderID,
                            std::to_string(order.CreateTime.UnixMicro() / 1000000)});
  if (!written) return utility::Err(utility::kCodeBadInput, "写入出错 mdsWaitPayment", written.error());
  return Ok();
}

}  // namespace plindor::service
