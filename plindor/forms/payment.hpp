// Request forms of payments and orders: order lists and statistics, abnormal orders, settlement
// balances and the recharge ranking. Plain values, owned by one request's task.
#pragma once

#include "plindor/platform/bind/error.hpp"
#include "plindor/forms/range.hpp"
#include "plindor/forms/shared.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace plindor::forms {

// GET /api/gm/abnormalOrderList
struct AbnormalOrderListReq : ListReq {
  // A plain integer has no unset state, so a sent 0 and the initial 0 look the same to whoever
  // reads the filter.
  std::int64_t PlayerId = 0;
  std::int32_t GoodsId = 0;
  std::string OrderId;
  // MillisRange is an optional list of 64-bit integers, so an absent range and an empty one are
  // different states; test both before indexing.
  MillisRange CreatedAt;
  std::int32_t IsExport = 0;
  std::int32_t ServerId = 0;
  // Has no entry in PLINDOR_FIELDS below, so it does not come from the request; read it only after
  // Check has accepted the form.
  TimePoints Time;  // filled by Check
  // An empty optional means the form is accepted; a BindError is the refusal to hand back.
  std::optional<bind::BindError> Check();
  // Pairs members with their request names and takes in the fields of ListReq. A new filter needs
  // an entry here as well as a member.
  PLINDOR_FIELDS(AbnormalOrderListReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(PlayerId, "player_id"),
                 PLINDOR_KEY(GoodsId, "goods_id"), PLINDOR_KEY(OrderId, "order_id"),
                 PLINDOR_KEY(CreatedAt, "created_at", "created_at[]"), PLINDOR_KEY(IsExport, "is_export"),
                 PLINDOR_KEY(ServerId, "server_id"))
};
PLINDOR_FORM(AbnormalOrderListReq)

// POST /api/gm/abnormalOrderReissue
struct AbnormalOrderReissueReq {
  std::string OrderId;
  // 64 bits wide here but 32 in AbnormalOrderListReq, so passing a value from this form to code
  // written for the list narrows it.
  std::int64_t ServerId = 0;
  std::optional<bind::BindError> Check();
  // This form spells its names "orderId" and "serverId" while the list uses "order_id" and
  // "server_id"; they are the request's contract, so do not unify them.
  PLINDOR_FIELDS(AbnormalOrderReissueReq, PLINDOR_KEY(OrderId, "orderId"), PLINDOR_KEY(ServerId, "serverId"))
};
PLINDOR_FORM(AbnormalOrderReissueReq)

// GET /api/gm/balance
struct GetBalanceReq {
  // The struct declares no Check, so it does not itself refuse 0 or a negative id.
  std::int64_t PlayerId = 0;
  PLINDOR_FIELDS(GetBalanceReq, PLINDOR_KEY(PlayerId, "player_id"))
};
PLINDOR_FORM(GetBalanceReq)

// GET /api/gm/msdBalance
struct MsdBalanceReq {
  std::int64_t UserId = 0;
  PLINDOR_FIELDS(MsdBalanceReq, PLINDOR_KEY(UserId, "userId"))
};
PLINDOR_FORM(MsdBalanceReq)

// POST /api/gm/msdSettle
struct MsdSettleReq {
  std::int64_t UserId = 0;
  // A whole number that may be negative as far as the type goes; the struct sets no bounds on it.
  std::int64_t Balance = 0;
  std::string Remark;
  std::string Openid;
  PLINDOR_FIELDS(MsdSettleReq, PLINDOR_KEY(UserId, "userId"), PLINDOR_KEY(Balance, "balance"),
                 PLINDOR_KEY(Remark, "remark"), PLINDOR_KEY(Openid, "openid"))
};
PLINDOR_FORM(MsdSettleReq)

// GET /api/gm/orderList
struct OrderListReq : ListReq {
  std::int32_t Platform = 0;
  std::int64_t PlayerId = 0;
  std::int32_t GoodsId = 0;
  std::string OrderSn;
  std::string OutTradeNo;
  std::int32_t Status = 0;
  std::string ChannelId;
  MillisRange CreatedAt;
  // Shares the name "created_at" with CreatedAt, which holds the range as a list. A renamed key
  // has to change in both entries or the two views no longer describe one range.
  std::string CreatedAt2;  // the same range as one "start,end" text
  std::int32_t IsExport = 0;
  std::int32_t ServerId = 0;
  std::int32_t Flag = 0;
  TimePoints Time;  // filled by Check
  // Must run before Time is read, since that member has no request name of its own.
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(OrderListReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(Platform, "platform"),
                 PLINDOR_KEY(PlayerId, "player_id"), PLINDOR_KEY(GoodsId, "goods_id"),
                 PLINDOR_KEY(OrderSn, "order_sn"), PLINDOR_KEY(OutTradeNo, "out_trade_no"),
                 PLINDOR_KEY(Status, "status"), PLINDOR_KEY(ChannelId, "channel_id"),
                 PLINDOR_KEY(CreatedAt, "created_at", "created_at[]"),
                 PLINDOR_KEY(CreatedAt2, "created_at2", "created_at"), PLINDOR_KEY(IsExport, "is_export"),
                 PLINDOR_KEY(ServerId, "server_id"), PLINDOR_KEY(Flag, "flag"))
};
PLINDOR_FORM(OrderListReq)

// GET /api/gm/orderSettleList
struct OrderSettleListReq : ListReq {
  std::int32_t Platform = 0;
  // Bound as "user_id" here, while the balance and settle forms above use "userId".
  std::int64_t UserId = 0;
  std::string OrderSn;
  std::int32_t Status = 0;
  MillisRange CreatedAt;
  TimePoints Time;  // filled by Check
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(OrderSettleListReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(Platform, "platform"),
                 PLINDOR_KEY(UserId, "user_id"), PLINDOR_KEY(OrderSn, "order_sn"), PLINDOR_KEY(Status, "status"),
                 PLINDOR_KEY(CreatedAt, "created_at", "created_at[]"))
};
PLINDOR_FORM(OrderSettleListReq)

// GET /api/gm/payorder/dailyStatistics
struct OrderDailyStatisticsListReq : ListReq {
  std::string ChannelId;
  MillisRange CreatedAt;
  // The text view of CreatedAt, as in OrderListReq; both carry the name "created_at".
  std::string CreatedAt2;
  std::int32_t IsExport = 0;
  std::int32_t ServerId = 0;
  std::int32_t Flag = 0;
  TimePoints Time;  // filled by Check
  // Run it before using Time; a returned error means the request should go no further.
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(OrderDailyStatisticsListReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(ChannelId, "channel_id"),
                 PLINDOR_KEY(CreatedAt, "created_at", "created_at[]"),
                 PLINDOR_KEY(CreatedAt2, "created_at2", "created_at"), PLINDOR_KEY(IsExport, "is_export"),
                 PLINDOR_KEY(ServerId, "server_id"), PLINDOR_KEY(Flag, "flag"))
};
PLINDOR_FORM(OrderDailyStatisticsListReq)

// GET /api/gm/payorder/sevenStatistics
struct OrderSevenStatisticsListReq : ListReq {
  std::string ChannelId;
  MillisRange CreatedAt;
  std::string CreatedAt2;
  std::int32_t IsExport = 0;
  // The one filter that the daily statistics form does not have; the other members match it.
  std::int32_t Platform = 0;
  std::int32_t ServerId = 0;
  std::int32_t Flag = 0;
  TimePoints Time;  // filled by Check
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(OrderSevenStatisticsListReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(ChannelId, "channel_id"),
                 PLINDOR_KEY(CreatedAt, "created_at", "created_at[]"),
                 PLINDOR_KEY(CreatedAt2, "created_at2", "created_at"), PLINDOR_KEY(IsExport, "is_export"),
                 PLINDOR_KEY(Platform, "platform"), PLINDOR_KEY(ServerId, "server_id"), PLINDOR_KEY(Flag, "flag"))
};
PLINDOR_FORM(OrderSevenStatisticsListReq)

// GET /api/order/userStatistics
struct OrderUserStatisticsReq {
  std::int64_t PlayerId = 0;
  // kRequired marks the id as mandatory in the key entry itself, so the form declares no Check for
  // it. The name is "playerid", without the underscore of the order forms.
  PLINDOR_FIELDS(OrderUserStatisticsReq, PLINDOR_KEY(PlayerId, "playerid", bind::kRequired))
};
PLINDOR_FORM(OrderUserStatisticsReq)

// GET /api/ranking/rechargeRanking: always the first hundred after Check.
struct RechargeRankingReq : ListReq {
  std::int32_t Platform = 0;
  MillisRange CreatedAt;
  std::string CreatedAt2;
  std::int32_t ServerId = 0;
  TimePoints Time;  // filled by Check
  // Run it before reading the inherited ListReq fields too, because the limit to the first hundred
  // takes effect here and not in the defaults.
  std::optional<bind::BindError> Check();
  PLINDOR_FIELDS(RechargeRankingReq, PLINDOR_BASE(ListReq), PLINDOR_KEY(Platform, "platform"),
                 PLINDOR_KEY(CreatedAt, "created_at", "created_at[]"),
                 PLINDOR_KEY(CreatedAt2, "created_at2", "created_at"), PLINDOR_KEY(ServerId, "server_id"))
};
PLINDOR_FORM(RechargeRankingReq)

}  // namespace plindor::forms
