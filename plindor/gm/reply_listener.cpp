#include "plindor/gm/reply_listener.hpp"

#include "plindor/platform/json/write.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/ws/hub.hpp"

#include <exception>
#include <vector>

namespace plindor::gm_services {

namespace {

constexpr std::chrono::seconds kReceiveWait{1};

std::vector<std::string_view> SplitColons(std::string_view id) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = id.find(':');
    parts.push_back(id.substr(0, at));
    if (at == std::string_view::npos) return parts;
    id.remove_prefix(at + 1);
  }
}

std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

CommonResp CommonRespOf(const rpc_share::ReplyData& data) {
  return std::visit(
      [](const auto& reply) -> CommonResp {
        if constexpr (std::is_same_v<std::decay_t<decltype(reply)>, std::monostate>)
          return {};  // a JSON null reply reads as the empty form
        else
          return {reply.msgId, reply.errCode};
      },
      data);
}

SingleMsg isSinglemsg(std::string_view msg_id) {
  auto parts = SplitColons(msg_id);
  if (parts.size() != 3 || !parts[0].starts_with('q')) return {};
  return {true, std::string(parts[0]), std::string(parts[1])};
}

std::int64_t getMsgType(std::string_view msg_id) {
  std::string_view head = msg_id.substr(0, 2);
  if (head == "qu") return 2;
  if (head == "qs") return 4;
  if (head == "qe") return 5;
  if (head == "qf") return 7;
  return 3;
}

std::optional<ws::Msg> RespMsgOf(const rpc_share::LogMsg& m, std::int64_t now_unix) {
  // The reply's body was logged when it came (nats::NatsClient::Request).
  log::Info("new ListenRespMsg MsgID:{}, errCode:{}", m.MsgID, CommonRespOf(m.Data).errCode);
  SingleMsg single = isSinglemsg(m.MsgID);
  if (!single.single) {
    auto text = rpc_share::TakeMsgText(m.MsgID);
    if (!text) return std::nullopt;
    CommonResp resp = CommonRespOf(m.Data);
    return ws::Msg{.Type = getMsgType(m.MsgID), .Id = now_unix, .Code = resp.errCode,
                   .Msg = std::move(*text)};
  }
  if (single.prefix != "qu") return std::nullopt;
  ws::Msg out{.Type = ws::kTypePlayer, .Id = now_unix, .Msg = "null", .CID = single.cid};
  if (const auto* player = std::get_if<nats::ResponseGmPlayer>(&m.Data)) {
    out.Code = player->errCode;
    if (player->Data) out.Msg = json::Serialize(nats::ToJson(*player->Data));
  } else if (!std::holds_alternative<std::monostate>(m.Data)) {
    // Only the player query makes "qu" ids; anything else under one is not for a console.
    log::Warn("ListenRespMsg {}: not a player reply", m.MsgID);
    return std::nullopt;
  }
  return out;
}

bool ListenRespMsgOnce(std::chrono::milliseconds wait) {
  auto m = rpc_share::LogChan.Receive(wait);
  if (!m) return false;
  if (auto out = RespMsgOf(*m, UnixNow())) ws::BoardCast.Send(std::move(*out));
  return true;
}

void ListenRespMsg() {
  for (;;) {
    // One unreadable reply must not end the listener.
    try {
      // Consoles' queries and operators' actions cause the replies: their lines keep to the rate.
      log::RequestScope scope;
      ListenRespMsgOnce(kReceiveWait);
    } catch (const std::exception& e) {
      log::Warn("ListenRespMsg err :{}", e.what());
    }
  }
}

}  // namespace plindor::gm_services
