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
#include <map>

namespace plindor::service {

const sOrder Order;

namespace {

// A goods of the design folder's shop goods: its name, and its first cost's count as the price. A
// goods it lacks has no price and its own digits as its name; so has a goods without a name, as
// the exporter writes every one.
struct GoodsInfo {
  std::string name;
  std::int64_t money = 0;
};
GoodsInfo ShopGoods(std::int32_t goodsId) {
  auto goods = gmdata::GetShopGood(goodsId);
  if (!goods) return {std::to_string(goodsId), 0};
  return {goods->Name.empty() ? std::to_string(goodsId) : goods->Name, goods->Costs.empty() ? 0 : goods->Costs.front().Count};
}
std::string GoodsLabel(std::int32_t goodsId) { return "未关联商品信息(" + std::to_string(goodsId) + ")"; }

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
  auto local = config::DefaultZone.ToLocal(std::chrono::floor<std::chrono::seconds>(now));
  auto day = std::chrono::floor<std::chrono::days>(local) - std::chrono::days(3);
  return config::DefaultZone.ToSys(std::chrono::local_seconds(day));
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
  s = s.Where(schema::AbnormalWxpayOrders()).Order(t.CreateTime.Desc(), t.ID.Desc());  // id: ties keep their page

  auto count = s.Count();
  if (!count) return utility::Err(utility::kCodeBadInput, "查询出错 count", count.error());
  auto res = forms::ListHead(paging, *count);
  if (*count == 0) return Ok("OK", boost::json::value_from(res));

  bool exporting = req.IsExport == 1;
  if (auto go = exporting ? ExportGoesOn() : Result<void>{}; !go)
    return utility::Err(utility::kCodeBadInput, "查询出错 lists", go.error());
  auto rows = exporting ? s.Find() : s.Offset(paging.Offset).Limit(paging.PerPage).Find();
  if (!rows) return utility::Err(utility::kCodeBadInput, "查询出错 lists", rows.error());
  if (auto go = exporting ? ExportGoesOn() : Result<void>{}; !go)
    return utility::Err(utility::kCodeBadInput, "导出失败", go.error());

  std::vector<std::int64_t> ids;
  ids.reserve(rows->size());
  for (const auto& r : *rows) ids.push_back(r.Playerid);
  auto players = data::GetUsers(ids, req.ServerId);
  if (!players) return utility::Err(utility::kCodeBadInput, "查询出错 user", players.error());
  std::map<std::int64_t, std::string> nicks;
  for (const data::PlayerRef& p : *players) {
    if (p) nicks.emplace(p->Playerid, p->NickName);
  }
  auto nick = [&](std::int64_t id) {
    auto it = nicks.find(id);
    return it == nicks.end() ? std::string() : it->second;
  };

  if (exporting) {
    auto download = SheetExport(ExportFileName("订单记录", now_()), kAbnormalColumns,
                                [&](xlsx::Sheet& sheet) {
      return AppendRows(sheet, *rows, [&](const model::WxpayOrder& r) {
        return std::array<xlsx::Cell, 11>{xlsx::Number(r.ID),
                                          std::string(r.Platform == 1 ? "安卓" : "苹果"),
                                          xlsx::Number(r.Playerid),
                                          nick(r.Playerid),
                                          GoodsLabel(r.GoodsID),
                                          r.OrderID,
                                          std::string(),
                                          utility::Round(static_cast<double>(ShopGoods(r.GoodsID).money)),
                                          std::string(schema::OrderStatusLabel(r.State)),
                                          std::string(),
                                          ExportDateTime(r.CreateTime.UnixMicro() / 1000)};
      });
    });
    if (!download) return utility::Err(utility::kCodeBadInput, "导出失败", download.error());
    return std::move(*download);
  }

  boost::json::array list;
  for (const model::WxpayOrder& r : *rows) {
    boost::json::object item = orm::RecordToJson(model::WxpayOrder::Meta(), &r);
    GoodsInfo goods = ShopGoods(r.GoodsID);
    item["nickName"] = nick(r.Playerid);
    item["goodsName"] = goods.name;
    item["money"] = goods.money;
    item["serverId"] = req.ServerId;
    list.push_back(std::move(item));
  }
  res.List = std::move(list);
  return Ok("OK", boost::json::value_from(res));
}

utility::Response sOrder::AbnormalReissue(const std::string& orderId, std::int64_t serverId) const {
  orm::HandlePtr game = config::GDB(serverId);
  if (!game) {
    return utility::Err(utility::kCodeBadInput, "查询出错 order",
                        Error("server " + std::to_string(serverId) + " has no game database"));
  }
  auto marked = schema::MarkWxpayOrderReissued(orm::DB(game), orderId);
  if (!marked) {
    if (marked.error().in_update) return utility::Err(403, "更新出错 order", marked.error().error);
    return utility::Err(utility::kCodeBadInput, "查询出错 order", marked.error().error);
  }
  if (!marked->marked) return Ok();

  config::RedisPtr redis = config::Redis(serverId);
  if (!redis) return utility::Err(utility::kCodeBadInput, "redis不存在", Error("redis不存在"));
  const model::WxpayOrder& order = marked->order;
  auto written = redis->Do({"HSET", "mdsWaitPayment:" + std::to_string(order.Playerid), order.OrderID,
                            std::to_string(order.CreateTime.UnixMicro() / 1000000)});
  if (!written) return utility::Err(utility::kCodeBadInput, "写入出错 mdsWaitPayment", written.error());
  return Ok();
}

}  // namespace plindor::service
