// The GM reply listener: takes the game servers' replies off the GM reply queue and turns them
// into websocket pushes, a GM action's outcome with its readable text to every console and a
// player query's data to the one console that asked. One listener task per process; the pure
// helpers are safe from any thread.
#pragma once

#include "plindor/gm/rpc_share/reply_queue.hpp"
#include "plindor/ws/message.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plindor::gm_services {

// What the listener reads of every reply.
struct CommonResp {
  std::string msgId;
  std::int64_t errCode = 0;
};
CommonResp CommonRespOf(const rpc_share::ReplyData& data);

struct SingleMsg {
  bool single = false;
  std::string prefix;
  std::string cid;
};
// A single-client id has exactly three ":"-separated parts, the first beginning with "q".
SingleMsg isSinglemsg(std::string_view msg_id);
// 2 for "qu", 4 "qs", 5 "qe", 7 "qf", 3 for anything else.
std::int64_t getMsgType(std::string_view msg_id);

// The push one reply becomes, or nothing when it is dropped (no text, or an unknown single-client
// prefix). A broadcast reply consumes its text from MsgMap.
std::optional<ws::Msg> RespMsgOf(const rpc_share::LogMsg& m, std::int64_t now_unix);

// Waits at most `wait` for one reply and hands its push to BoardCast; false when none came.
bool ListenRespMsgOnce(std::chrono::milliseconds wait);
// The listener task; never returns.
[[noreturn]] void ListenRespMsg();

}  // namespace plindor::gm_services
