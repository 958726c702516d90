// The frames of the operators' websocket: a console's request (ReqMsg), the hub's pushes (Msg),
// and the fixed heartbeat answer. Plain values; safe to share once built.
#pragma once

#include "plindor/platform/error.hpp"

#include <boost/json/object.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace plindor::ws {

// The heartbeat answer, exactly as the consoles expect it (a blank after the comma).
inline constexpr std::string_view kPong = R"({"type":1, "pong":1})";

inline constexpr std::int64_t kTypeHeartbeat = 1;
inline constexpr std::int64_t kTypePlayer = 2;

struct ReqMsg {
  std::int64_t Type = 0;  // "type"
  std::string Data;       // "data"
};

// One JSON object, read with the bounds of a request body (json::ReadBounded); keys match
// regardless of case and others are ignored; "type" must be an integer and "data" a string (null
// leaves either unset).
Result<ReqMsg> ParseReqMsg(std::string_view frame);
// {Type:2 Data:123}, for logs; a long Data shortened by log::Excerpt.
std::string ReqMsgText(const ReqMsg& r);

struct Msg {
  std::int64_t Type = 0;    // "type"
  std::int64_t Id = 0;      // "id"
  std::int64_t Code = 0;    // "code"
  std::string Msg;          // "msg"
  std::string CID;          // "cid": the target client's id, empty for every client
  boost::json::object Extra;  // "extra", left out when empty

  // The JSON text, keys in the order above.
  std::string Bytes() const;
};

// {Type:3 Id:1 Code:0 Msg:... CID: Extra:map[]}, for logs, a long Msg shortened by log::Excerpt. A
// player query's push holds the GM reply, which was logged when it came: its Msg is given as its
// size, "(N bytes)".
std::string MsgText(const Msg& m);

// A decimal 64-bit number, with an optional sign; any other text reads as 0 (player ids, cids).
std::int64_t NumberOrZero(std::string_view text);

// The answer to a player query whose id is no number or 0.
Msg ErrUserNotFound();

}  // namespace plindor::ws
