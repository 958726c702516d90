// The account ban over every account table, the chat ban through the player's game server, and
// the log row both leave.
#include "plindor/config/db.hpp"
#include "plindor/config/nats.hpp"
#include "plindor/gm/rpc_share/reply_queue.hpp"
#include "plindor/gmdata/gmdata.hpp"
#include "plindor/nats/gm_messages.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/narrow.hpp"
#include "plindor/schema/model/admin_ban_user_log.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/accounts/user_account.hpp"
#include "plindor/service/core/user_envelope.hpp"
#include "plindor/utility/character/character.hpp"
#include "plindor/utility/date.hpp"
#include "plindor/utility/player/player.hpp"

#include <fmt/format.h>

#include <chrono>

namespace plindor::service {

namespace {

// What the permission check attaches for the acting administrator.
constexpr const char* kAdminIdValue = "admin_id";

std::string BanDone(std::int32_t ban) { return ban != 0 ? "Ban success" : "Unban success"; }

}  // namespace

void createOrUpdateAdminBanUserLog(const http::Context* ctx, std::int64_t player_id, std::int32_t kind,
                                   const std::string& reason) {
  std::int64_t admin_id = 0;
  if (ctx)
    if (const auto* id = ctx->Value<std::int64_t>(kAdminIdValue)) admin_id = *id;
  const std::int64_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The columns hold 32 bits: a row with a cut time or another administrator's id is worse than none.
  const auto now = Narrow<std::int32_t>(seconds);
  const auto admin = Narrow<std::int32_t>(admin_id);
  if (!now || !admin) {
    log::Error("Create Or Update admin_ban_user_log err: time {} or admin {} past its 32-bit column", seconds, admin_id);
    return;
  }
  model::AdminBanUserLog row;
  row.AdminID = *admin;
  row.IP = ctx ? ctx->ClientIP() : std::string();
  row.PlayerID = player_id;
  row.Type = kind;
  row.Reason = reason;
  row.CreateAt = *now;
  row.UpdateAt = *now;
  // One row per player and kind: a later ban keeps the first time and takes the rest.
  auto written = query::Use(config::DB())
                     .AdminBanUserLog()
                     .Clauses(orm::OnConflict{{"player_id", "type"}, {"admin_id", "ip", "reason", "update_at"}})
                     .Create(row);
  if (!written) log::Error("Create Or Update admin_ban_user_log err:{}", written.error().message);
}

utility::Response sUserAccount::BanUser(const http::Context* ctx, std::int64_t player_id, std::int32_t ban,
                                        const std::string& reason) const {
  auto acc_id = GetAccIdByPlayerId(player_id);
  if (!acc_id) {
    log::Warn("GetAcc err:{}", acc_id.error().message);
    return utility::Err(utility::kCodeBadInput, "更新出错1", acc_id.error());
  }
  if (*acc_id == 0) {
    log::Warn("GetAcc accId == 0 ");
    return utility::Err(utility::kCodeBadInput, "更新出错 accId == 0");
  }
  orm::HandlePtr ldb = config::LDB();
  if (!ldb) return utility::Err(utility::kCodeBadInput, "更新出错", Error("login database is not open"));
  // An empty table listing, or no row of the account in any table, is a failure here, never a
  // ban reported done.
  auto banned = schema::BanAccount(orm::DB(ldb), *acc_id, ban);
  if (!banned) return utility::Err(utility::kCodeBadInput, "更新出错", banned.error());
  if (!*banned) return utility::Err(utility::kCodeBadInput, "更新出错", Error(fmt::format("账号{}不在任何账号表中", *acc_id)));
  createOrUpdateAdminBanUserLog(ctx, player_id, kBanAllServers, reason);
  return Ok(BanDone(ban));
}

utility::Response sUserAccount::BanUserChat(const http::Context* ctx, std::int64_t player_id, std::int32_t ban,
                                            std::int64_t deadline, const std::string& reason) const {
  if (player_id == 0) return utility::Err(utility::kCodeBadInput, "参数错误", Error("playerid不能为空"));
  auto attr = player::GetAttrByUserId(player_id);
  if (!attr) return utility::Err(utility::kCodeWriteFailed, "系统错误", attr.error());
  int server = attr->Line;

  nats::GmChatForbid msg{.msgId = character::GenerateMsgId(), .userId = player_id, .forbidTime = ban == 0 ? 0 : deadline};
  std::string now = utility::FormatSecond(NowTime());
  std::string name = gmdata::GetServerName(server);
  rpc_share::StoreMsgText(msg.msgId, ban != 0 ? fmt::format("{},服务器[{}]的玩家[{}]被禁止聊天", now, name, player_id)
                                              : fmt::format("{},服务器[{}]的玩家[{}]解除禁止聊天", now, name, player_id));

  // Until the game server accepts, no reply will take the text: every failure removes it.
  auto body = config::GmNats().GmRequest(server, "GmChatForbid", nats::ToJson(msg));
  if (!body) {
    rpc_share::TakeMsgText(msg.msgId);
    return utility::Err(utility::kCodeBadInput, "nats request err", body.error());
  }
  auto reply = nats::DecodeReply<nats::ResponseGmChatForbid>(*body);
  if (!reply) {
    rpc_share::TakeMsgText(msg.msgId);
    return utility::Err(utility::kCodeBadInput, "nats response err", reply.error());
  }
  if (*reply && (*reply)->errCode != 0) {
    rpc_share::TakeMsgText(msg.msgId);
    return utility::Err(utility::kCodeBadInput, fmt::format("游戏服拒绝禁止聊天, errCode:{}", (*reply)->errCode));
  }

  createOrUpdateAdminBanUserLog(ctx, player_id, kBanChat, reason);
  // The ban is in place; a console that misses the push does not undo it.
  if (auto sent = rpc_share::LogChan.Send({msg.msgId, rpc_share::HeldReply(*reply)}); !sent) {
    rpc_share::TakeMsgText(msg.msgId);
    log::Warn("BanUserChat LogChan err:{}", sent.error().message);
  }
  return Ok(BanDone(ban));
}

}  // namespace plindor::service
