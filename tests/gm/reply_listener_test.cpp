// The GM reply listener: which replies become which websocket pushes, and its wait on the queue.
#include "plindor/gm/reply_listener.hpp"

#include "plindor/ws/hub.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <future>

namespace plindor::gm_services {
namespace {

using namespace std::chrono_literals;
namespace r = rpc_share;
namespace n = nats;

constexpr std::int64_t kNow = 1'700'000'000;

r::LogMsg PlayerReply(std::string id, std::int64_t code, std::optional<n::EntryData> data) {
  n::ResponseGmPlayer reply;
  reply.errCode = code;
  reply.Data = std::move(data);
  return {std::move(id), reply};
}

r::LogMsg ActionReply(std::string id, std::int64_t code) {
  n::ResponseGmAddMaterial reply;
  reply.errCode = code;
  return {std::move(id), reply};
}

TEST(ReplyListener, IdShapesAndTypes) {
  struct Case {
    const char* id;
    bool single;
    const char* prefix;
    const char* cid;
    std::int64_t type;
  } cases[] = {
      {"qu:17:100", true, "qu", "17", 2}, {"qs:17:100", true, "qs", "17", 4}, {"qe:1:2", true, "qe", "1", 5},
      {"qf:1:2", true, "qf", "1", 7},     {"qux:1:2", true, "qux", "1", 2},   {"q:1", false, "", "", 3},
      {"x:1:2", false, "", "", 3},        {"qu:1:2:3", false, "", "", 2},     {"q", false, "", "", 3},
      {"", false, "", "", 3},             {"0123456789abcdef0123456789abcdef", false, "", "", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    SingleMsg s = isSinglemsg(c.id);
    EXPECT_EQ(s.single, c.single);
    EXPECT_EQ(s.prefix, c.prefix);
    EXPECT_EQ(s.cid, c.cid);
    EXPECT_EQ(getMsgType(c.id), c.type);
  }
}

TEST(ReplyListener, PlayerRepliesGoToTheirConsoleWithTheData) {
  n::EntryData data;
  data.userId = 100;
  data.userLevel = 3;
  auto with = RespMsgOf(PlayerReply("qu:17:100", 0, data), kNow);
  ASSERT_TRUE(with);
  EXPECT_EQ(with->Type, 2);
  EXPECT_EQ(with->Id, kNow);
  EXPECT_EQ(with->Code, 0);
  EXPECT_EQ(with->CID, "17");
  EXPECT_EQ(boost::json::parse(with->Msg).at("userLevel"), 3);

  auto without = RespMsgOf(PlayerReply("qu:17:100", 5, std::nullopt), kNow);
  ASSERT_TRUE(without);
  EXPECT_EQ(without->Code, 5);
  EXPECT_EQ(without->Msg, "null");
  // A JSON null reply has no data either.
  auto null_reply = RespMsgOf({"qu:17:100", std::monostate{}}, kNow);
  ASSERT_TRUE(null_reply);
  EXPECT_EQ(null_reply->Msg, "null");

  for (const char* id : {"qs:17:100", "qux:1:2"}) EXPECT_FALSE(RespMsgOf(PlayerReply(id, 0, data), kNow)) << id;
}

TEST(ReplyListener, ActionRepliesTakeTheirTextOnce) {
  const std::string hex = "00112233445566778899aabbccddeeff";
  r::StoreMsgText(hex, "the text");
  auto first = RespMsgOf(ActionReply(hex, 3), kNow);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Bytes(), R"({"type":3,"id":1700000000,"code":3,"msg":"the text","cid":""})");
  EXPECT_FALSE(r::TakeMsgText(hex));
  EXPECT_FALSE(RespMsgOf(ActionReply(hex, 3), kNow));
  // A game's code past 32 bits stays a failure: cut to 32 bits, 2^32 would read as success.
  r::StoreMsgText(hex, "the text");
  EXPECT_EQ(RespMsgOf(ActionReply(hex, std::int64_t{1} << 32), kNow)->Code, std::int64_t{1} << 32);
  EXPECT_EQ(RespMsgOf(PlayerReply("qu:17:100", std::int64_t{1} << 32, std::nullopt), kNow)->Code, std::int64_t{1} << 32);

  // Ids that only look like single-client ones are broadcast ids: shown only with a text.
  for (const char* id : {"q:1", "x:1:2"}) {
    EXPECT_FALSE(RespMsgOf(ActionReply(id, 0), kNow)) << id;
    r::StoreMsgText(id, "t");
    auto shown = RespMsgOf(ActionReply(id, 0), kNow);
    ASSERT_TRUE(shown) << id;
    EXPECT_EQ(shown->Type, 3);
    EXPECT_EQ(shown->CID, "");
  }
}

TEST(ReplyListener, WaitsOnTheQueueAndWakesForAReply) {
  while (r::LogChan.TryReceive()) {
  }
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(ListenRespMsgOnce(200ms));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 150ms);

  r::StoreMsgText("wake", "woken");
  // Woken by the reply, long before its wait runs out. Not yet waiting when the reply comes (a
  // busy machine), it takes the reply at once, which passes too.
  auto listening = std::async(std::launch::async, [] { return ListenRespMsgOnce(180s); });
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(r::LogChan.Send(ActionReply("wake", 0)));
  ASSERT_EQ(listening.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(listening.get());
  EXPECT_EQ(ws::BoardCast.Receive().Msg, "woken");
}

}  // namespace
}  // namespace plindor::gm_services
