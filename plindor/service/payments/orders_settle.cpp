#include "plindor/service/payments/orders_settle.hpp"

#include "plindor/config/db.hpp"
#include "plindor/config/env.hpp"
#include "plindor/data/user_cache.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/platform/bind/text.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/narrow.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/schema/model/orders_settle.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/user_envelope.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>
#include <fmt/format.h>

#include <cstdint>
#include <limits>

namespace plindor::service {

const sOrderSettle OrderSettle;

namespace {

constexpr int kCodeWallet = 1;
constexpr std::size_t kMaxRemarkChars = 512;  // orders_settle.remark

utility::Response Refuse(std::string msg) { return utility::Response{kCodeWallet, std::nullopt, std::move(msg), {}}; }

// The player and their wallet balance, or the answer that ends the request.
struct Wallet {
  data::PlayerRef player;
  pay::ResponseGetBalance balance;
};

std::expected<Wallet, utility::Response> ReadWallet(pay::Client& client, int platform, std::int64_t userId) {
  auto read = data::GetUser(userId);
  if (!read) return std::unexpected(utility::Err(kCodeWallet, "查询玩家失败", read.error()));
  data::PlayerRef player = std::move(*read);
  if (!player) {
    log::Warn("未找到玩家 req.UserID:{}", userId);
    return std::unexpected(Refuse("未找到玩家"));
  }
  if (player->OpenID.empty()) return std::unexpected(Refuse("玩家未设置openid"));
  auto r = client.QueryBalanceAndCheck(platform, player->OpenID);
  if (r.error) return std::unexpected(Refuse(r.error->message));
  if (!r.reply) return std::unexpected(Refuse("查询余额失败！"));
  return Wallet{std::move(player), std::move(*r.reply)};
}

// The error of a settlement the platform answered without a readable reply: it may have paid.
std::string UncertainError(long status) {
  return fmt::format("支付平台返回HTTP {}，结果未知，请登录支付平台确认是否操作成功", status);
}

// A row of status 1 that is no confirmed payment: one paid holds the platform's reply and no
// error; one of unknown outcome holds the error above, or (written before it was kept) nothing.
bool Uncertain(const model::OrdersSettle& row) { return row.Status == 1 && (!row.Error.empty() || row.Response.empty()); }

}  // namespace

bool IsProduction() { return config::Getenv("ADMIN_MODE") == "release"; }

utility::Response sOrderSettle::Balance(pay::Client& client, std::int64_t userId) const {
  auto wallet = ReadWallet(client, client.AdminPlatform(), userId);
  if (!wallet) return wallet.error();
  boost::json::object data;
  data["balance"] = wallet->balance.Balance;
  data["openid"] = wallet->player->OpenID;
  data["userId"] = wallet->player->ID;
  return Ok("OK", std::move(data));
}

utility::Response sOrderSettle::Settle(pay::Client& client, const forms::MsdSettleReq& req,
                                       std::int64_t adminId) const {
  // Refused before any outside call: a payment of nothing or less is never meant.
  if (req.Balance <= 0) return Refuse("平账余额必须大于0");
  // The record's balance column holds 32 bits: a larger payment could never be recorded as paid.
  const auto balance = Narrow<std::int32_t>(req.Balance);
  if (!balance) return Refuse(fmt::format("balance超出范围：最大{}", std::numeric_limits<std::int32_t>::max()));
  int platform = client.AdminPlatform();
  auto wallet = ReadWallet(client, platform, req.UserId);
  if (!wallet) return wallet.error();
  if (wallet->balance.Balance < req.Balance) return Refuse("平账余额不能大于米大师余额");
  if (req.Remark.empty()) return Refuse("平账理由不能为空");
  // Checked before the payment: a remark the record can't hold would leave a payment unrecorded.
  if (bind::CountChars(req.Remark) > kMaxRemarkChars)
    return Refuse(fmt::format("平账理由不能超过{}个字符", kMaxRemarkChars));

  const std::string& openid = wallet->player->OpenID;
  std::string orderSn = client.NewTradeNo(wallet->player->ID);
  auto q = query::Use(config::DB());
  // A number already recorded (another back end, or a clock set back) is never paid a second time.
  auto t = q.OrdersSettle();
  auto taken = t.Where(t.OrderSn.Eq(orderSn)).Count();
  if (!taken) {
    log::Error("OrdersSettle order_sn check err:{}", taken.error().message);
    return Refuse("查询结算记录失败，请稍后重试");
  }
  if (*taken > 0) {
    log::Warn("平帐订单号重复 orderSn:{}", orderSn);
    return Refuse("订单号" + orderSn + "已有结算记录，请稍后重试");
  }
  log::Info("平帐参数 platform:{}, openId:{}, orderSn:{}, balance:{}", platform, openid, orderSn, req.Balance);
  auto paid = client.PayAndCheck(platform, openid, orderSn, req.Balance);

  model::OrdersSettle record;
  record.Type = 1;
  record.UserID = req.UserId;
  record.Openid = openid;
  record.Balance = *balance;
  record.Remark = req.Remark;
  record.OrderSn = orderSn;
  record.CreatedBy = adminId;
  record.CreatedAt = orm::Time::Now();
  if (paid.reply) record.Response = pay::ToJson(*paid.reply);

  utility::Response answer;
  if (paid.error) {
    answer = Refuse(paid.error->message);
    record.Status = 2;
    record.Error = paid.error->message;
  } else if (!paid.reply) {
    // The payment may have gone through: a failed status would invite paying it a second time.
    // What the platform answered is kept, and the error marks the row as uncertain in the list.
    answer = Refuse("米大师返回异常,请登录米大师平台确认是否操作成功！ ");
    record.Status = 1;
    record.Error = UncertainError(paid.status);
    record.Response = std::move(paid.body);
  } else if (paid.reply->ErrCode != 0) {
    // The platform refused the payment: not a success, whatever the call itself did.
    std::string msg = paid.reply->ErrMsg.empty() ? "errcode " + std::to_string(paid.reply->ErrCode) : paid.reply->ErrMsg;
    answer = Refuse(msg);
    record.Status = 2;
    record.Error = msg;
  } else {
    answer = Ok();
    record.Status = 1;
  }

  if (auto r = q.OrdersSettle().Create(record); !r) {
    log::Error("OrdersSettle Create err :{}, settleData:{}", r.error().message,
               boost::json::serialize(orm::ToJson(record)));
  }
  return answer;
}

utility::Response sOrderSettle::List(const forms::OrderSettleListReq& req) const {
  auto checked = forms::CalculatePage(req.Page, req.PerPage, "pageSize");
  if (!checked) return utility::Err(utility::kCodeBadInput, checked.error().message);
  const forms::Paging& paging = *checked;
  auto q = query::Use(config::DB());
  auto t = q.OrdersSettle();
  // Settlements of one second by id, so that pages neither repeat nor skip them.
  auto s = t.Order(t.CreatedAt.Desc(), t.ID.Desc());
  if (req.Time.size() == 2) s = s.Where(t.CreatedAt.Between(orm::Time(req.Time[0]), orm::Time(req.Time[1])));
  if (req.UserId > 0) s = s.Where(t.UserID.Eq(req.UserId));
  if (req.Status > 0) s = s.Where(t.Status.Eq(req.Status));
  if (!req.OrderSn.empty()) s = s.Where(t.OrderSn.Like("%" + req.OrderSn + "%"));

  auto listed = forms::CountThenPage(s, paging);
  if (!listed.count) return utility::Err(utility::kCodeBadInput, "查询出错 count", listed.count.error());
  auto res = forms::ListHead(paging, *listed.count);
  if (*listed.count > 0) {
    if (!listed.rows) return utility::Err(utility::kCodeBadInput, "查询出错 lists", listed.rows.error());
    boost::json::array rows;
    rows.reserve(listed.rows->size());
    for (const model::OrdersSettle& row : *listed.rows) {
      boost::json::object o = orm::ToJson(row).as_object();
      o["uncertain"] = Uncertain(row);
      rows.push_back(std::move(o));
    }
    res.List = std::move(rows);
  }
  return Ok("OK", boost::json::value_from(std::move(res)));
}

}  // namespace plindor::service
