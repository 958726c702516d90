/*
 * Turns administrator actions into requests to a game server or the login server. Material and
 * equipment grants share one path: Prepare finds the player's server and account, the action fills
 * in the message, and SendMaterialGrant stores its readable text and has Exchange send the request
 * and queue the reply. The text has to be in MsgMap before the reply is queued, because the
 * listener drops a broadcast reply that has no text. OpenAccount sends no message and writes to
 * the login database directly.
 */
#include "plindor/gm/player_actions.hpp"

#include "plindor/config/db.hpp"
#include "plindor/config/env.hpp"
#include "plindor/config/nats.hpp"
#include "plindor/forms/bounds.hpp"
#include "plindor/gm/rpc_share/reply_queue.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/schema/model/routing.hpp"
#include "plindor/schema/model/user_account.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/utility/character/character.hpp"
#include "plindor/utility/date.hpp"
#include "plindor/utility/player/player.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace plindor::gm_services {

// The table name is computed from the id, so a single shard is queried. `table` is filled in
// before the query and is therefore set even when no row is found; a null pointer means the caller
// does not need it.
Result<model::UserAccount> AccountInShard(std::int64_t acc_id, std::string* table) {
  orm::HandlePtr login = config::LDB();
  if (!login) return Fail("login database is not open");
  std::string shard = model::GetAccountTable(acc_id, model::UserAccount::TableName());
  if (table) *table = shard;
  auto t = query::Use(login).UserAccount().Table(shard);
  return t.Where(t.AccID.Eq(acc_id)).Take();
}

// Takes the part between the first and the second '@': "a@b@c" gives "b", "account@u5" gives "u5",
// and an openid without '@' gives an empty string.
std::string ClientPlat(std::string_view openid) {
  auto at = openid.find('@');
  if (at == std::string_view::npos) return {};
  openid.remove_prefix(at + 1);
  return std::string(openid.substr(0, openid.find('@')));
}

namespace {

std::string ActionNow() { return utility::FormatSecond(NowTime()); }

struct Prepared {
  int server = 0;
  nats::GmAddMaterial msg;
};

// The steps every material, equipment and coin action takes before it builds its grant.
Result<Prepared> Prepare(std::int64_t operator_id, std::int64_t user_id) {
  if (user_id == 0) return Fail(std::string(errNoUser));
  // The lookups are chained: the user id gives the account id, which in turn picks the account
  // shard. A failure in either ends the action before a message id is made.
  auto attr = player::GetAttrByUserId(user_id);
  if (!attr) return std::unexpected(attr.error());
  auto account = AccountInShard(attr->AccID);
  if (!account) return std::unexpected(account.error());
  Prepared p;
  p.server = attr->Line;
  p.msg.msgId = character::GenerateMsgId();
  p.msg.userId = user_id;
  p.msg.operatorId = operator_id;
  p.msg.clientPlat = ClientPlat(account->Openid);
  return p;
}

// Sends the request and queues its decoded reply. On failure the action's text, if any, is
// removed: no reply will ever take it.
template <class Reply>
Result<std::optional<Reply>> Exchange(int server, std::string_view method, const boost::json::value& body,
                                      const std::string& msg_id) {
  // A failed request and a failure inside QueueReply both end up as the error in `reply`, so one
  // cleanup covers them. A success may still hold an empty optional, when the body was JSON null.
  auto reply_body = config::GmNats().GmRequest(server, method, body);
  Result<std::optional<Reply>> reply = reply_body ? rpc_share::QueueReply<Reply>(msg_id, *reply_body)
                                                  : std::unexpected(reply_body.error());
  if (!reply) rpc_share::TakeMsgText(msg_id);
  return reply;
}

bool IsLowerHexDigest(std::string_view s) {
  // Uppercase digits fail as well; OpenAccount writes the digest to the row exactly as configured.
  return s.size() == 32 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Leaves write_failed false, which sets a refusal apart from a failed update.
std::unexpected<OpenAccountError> Refuse(std::string_view text) {
  return std::unexpected(OpenAccountError{Error(std::string(text))});
}

}  // namespace

// Succeeds once the reply is queued, whatever errCode it carries; the listener passes that code on
// in its push.
Result<void> SendMaterialGrant(int server, const nats::GmAddMaterial& msg, std::string text) {
  rpc_share::StoreMsgText(msg.msgId, std::move(text));
  auto reply = Exchange<nats::ResponseGmAddMaterial>(server, "GmAddMaterial", nats::ToJson(msg), msg.msgId);
  if (!reply) return std::unexpected(reply.error());
  return {};
}

Result<void> AddMaterial(std::int64_t operator_id, std::int64_t user_id, std::int64_t item_id, std::int64_t count) {
  auto p = Prepare(operator_id, user_id);
  if (!p) return std::unexpected(p.error());
  p->msg.materials = std::map<std::int64_t, std::int64_t>{{item_id, count}};
  return SendMaterialGrant(p->server, p->msg, fmt::format("{},GM为玩家[{}]添加材料[{}],数量[{}]", ActionNow(), user_id, item_id, count));
}

Result<void> AddEquipment(std::int64_t operator_id, std::int64_t user_id, std::int64_t id, std::int64_t count,
                          const std::string& name, const std::vector<std::int64_t>& equipments) {
  auto p = Prepare(operator_id, user_id);
  if (!p) return std::unexpected(p.error());
  // Only the repeated-copies form takes its length from `count`, so only that form is capped, and
  // before the list is allocated.
  if (equipments.empty() && count > forms::kMaxRepeatedItems)
    return Fail(fmt::format("count超出范围：一次最多{}件", forms::kMaxRepeatedItems));
  std::vector<std::int64_t> list = equipments;
  if (list.empty() && count > 0) list.assign(static_cast<std::size_t>(count), id);
  // An id must leave 1 when divided by 1000: 12001 passes and 12002 does not. One bad id refuses
  // the whole list before anything is stored or sent.
  for (std::int64_t e : list)
    if (e % 1000 != 1) return Fail(std::string(kOnlyLevelOneEquipment));
  if (!list.empty()) p->msg.equipments = std::move(list);
  // The set's size is read from `equipments`, because `list` may have been moved from by now.
  std::string text = name.empty()
                         ? fmt::format("{},GM为玩家[{}]添加装备[{}],数量[{}]", ActionNow(), user_id, id, count)
                         : fmt::format("{},GM为玩家[{}]添加装备套装[{}],数量共计[{}]件", ActionNow(), user_id, name,
                                       equipments.size());
  return SendMaterialGrant(p->server, p->msg, std::move(text));
}

Result<void> AddGift(const forms::AddGiftReq& req) {
  if (req.PlayerId == 0) return Fail(std::string(errNoUser));
  auto attr = player::GetAttrByUserId(req.PlayerId);
  if (!attr) return std::unexpected(attr.error());
  nats::GmSendGift msg{.msgId = character::GenerateMsgId(), .userId = req.PlayerId, .gift = req.GiftId};
  // No text is stored for a gift, so on failure the cleanup in Exchange finds nothing to remove.
  auto reply = Exchange<nats::ResponseGmSendGift>(attr->Line, "GmSendGift", nats::ToJson(msg), msg.msgId);
  if (!reply) return std::unexpected(reply.error());
  // The reply is already queued when its code is checked, and a refusal does not take it back. A
  // null reply counts as success.
  if (*reply && (*reply)->errCode != 0) return Fail(fmt::format("游戏服拒绝发放礼包, errCode:{}", (*reply)->errCode));
  return {};
}

Result<void> AddCoin(std::int64_t operator_id, const forms::AddCoinReq& req) {
  auto p = Prepare(operator_id, req.UserId);
  if (!p) return std::unexpected(p.error());
  return Fail(std::string(kSendToWorld));
}

Result<void> DeleteAccount(std::int64_t acc_id) {
  if (acc_id == 0) return Fail(std::string(errNoUser));
  auto account = player::GetAccountByAccId(acc_id);
  if (!account) return std::unexpected(account.error());
  nats::GmDelAccountId msg{.msgId = character::GenerateMsgId(), .accId = account->AccID};
  auto body = config::GmNats().GmLoginServRequest("GmDelAccountId", nats::ToJson(msg));
  if (!body) return std::unexpected(body.error());
  auto reply = nats::DecodeReply<nats::ResponseGmDelAccountId>(*body);
  if (!reply) return std::unexpected(reply.error());
  // The row's credentials stay out of the log.
  log::Warn("DeleteAccount account:{{ID:{} AccID:{} Openid:{}}}", account->ID, account->AccID, account->Openid);
  // Stored only after the request and the decoding succeeded, so the earlier returns leave no text
  // behind. It must still come before Send, since the listener may take the reply at once.
  rpc_share::StoreMsgText(msg.msgId, fmt::format("{},GM操作删除玩家账号[{}]", ActionNow(), acc_id));
  // By now the login server has answered. An error here means only that the reply was not queued,
  // and its text is removed so that it does not stay in MsgMap.
  if (auto sent = rpc_share::LogChan.Send({msg.msgId, rpc_share::HeldReply(*reply)}); !sent) {
    rpc_share::TakeMsgText(msg.msgId);
    return std::unexpected(sent.error());
  }
  return {};
}

std::expected<void, OpenAccountError> OpenAccount(std::int64_t acc_id) {
  std::string mode = config::Getenv("ADMIN_MODE");
  // The mode and the digest are checked before the database is touched. "release" has its own
  // message; every other value except "debug" shares the second one.
  if (mode == "release") return Refuse(kReleaseRefused);
  if (mode != "debug") return Refuse(kNotDebugRefused);
  std::string digest = config::Getenv("OPEN_ACCOUNT_PASSWORD_MD5");
  if (!IsLowerHexDigest(digest)) return Refuse(kBadPasswordDigest);

  std::string table;
  // Fetching the table name here makes the update below go to the same shard that was read.
  auto account = AccountInShard(acc_id, &table);
  if (!account) {
    if (orm::IsRecordNotFound(account.error())) return Refuse(kOpenAccountNotFound);
    return std::unexpected(OpenAccountError{account.error()});
  }
  // A row that already has an account name is left alone, so a second call for the same id is
  // refused.
  if (!account->Account.empty()) return Refuse(kOpenAccountExists);

  std::string name = fmt::format("u{}", acc_id);
  auto t = query::Use(config::LDB()).UserAccount().Table(table);
  // For acc_id 5 this writes openid "account@u5", and "u5" as both account and platopenid.
  auto updated = t.Where(t.AccID.Eq(acc_id))
                     .Updates(std::map<std::string, orm::Value>{{"openid", orm::Value("account@" + name)},
                                                                {"account", orm::Value(name)},
                                                                {"platopenid", orm::Value(name)},
                                                                {"password", orm::Value(digest)}});
  if (!updated) {
    log::Write(log::Level::Error, updated.error().message, {{"OpenAccount ", std::to_string(acc_id)}});
    return std::unexpected(OpenAccountError{updated.error(), true});
  }
  return {};
}

}  // namespace plindor::gm_services
