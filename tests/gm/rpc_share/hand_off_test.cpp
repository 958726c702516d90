// One GM action's road: text stored, request sent to the game-server double, reply decoded and
// queued, then taken by the listener's side.
#include <gtest/gtest.h>

#include "plindor/gm/rpc_share/reply_queue.hpp"
#include "plindor/nats/client.hpp"
#include "plindor/utility/character/character.hpp"
#include "tests/support/gm_server.hpp"

namespace {

namespace r = plindor::rpc_share;
namespace n = plindor::nats;
using testsupport::GmAnswer;
using testsupport::GmCall;
using testsupport::GmServer;

// Stream name and server id are made fresh for each test; r::LogChan is not, since it belongs to
// the whole process.
class HandOff : public ::testing::Test {
 protected:
  void SetUp() override {
    // An entry left behind by an earlier test would otherwise be the first one this test takes.
    while (r::LogChan.TryReceive()) {
    }
    auto c = n::NatsClient::Create(std::string(testsupport::kNatsUrl), stream_);
    // A fatal failure in SetUp skips the test body, so the tests may use client_ without checking
    // it.
    ASSERT_TRUE(c) << c.error().message;
    client_ = std::move(*c);
  }
  void TearDown() override { admin_.DeleteStream(stream_); }

  std::string stream_ = testsupport::UniqueName("handoff");
  testsupport::JetStreamAdmin admin_;
  std::unique_ptr<n::NatsClient> client_;
  int server_ = testsupport::UniqueServerId();
  // Built from server_, so it must stay declared after it: members are initialised in declaration
  // order.
  GmServer game_{{"gm" + std::to_string(server_)}};
};

TEST_F(HandOff, ReplyReachesTheQueueWithItsText) {
  std::string id = plindor::character::GenerateMsgId();
  r::StoreMsgText(id, "GM为玩家[8]添加材料[1001],数量[5]");
  n::GmAddMaterial m{id, 8, std::map<std::int64_t, std::int64_t>{{1001, 5}}};
  auto body = client_->GmRequest(server_, "GmAddMaterial", n::ToJson(m));
  ASSERT_TRUE(body) << body.error().message;
  // The body came back as raw text; QueueReply decodes it and, if that works, queues the reply
  // under id.
  auto reply = r::QueueReply<n::ResponseGmAddMaterial>(id, *body);
  ASSERT_TRUE(reply) << reply.error().message;

  auto taken = r::LogChan.TryReceive();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->MsgID, id);
  EXPECT_EQ(std::get<n::ResponseGmAddMaterial>(taken->Data).msgId, id);
  EXPECT_EQ(r::TakeMsgText(id), "GM为玩家[8]添加材料[1001],数量[5]");
}

TEST_F(HandOff, BadRepliesAreErrorsAndNothingIsQueued) {
  struct Case {
    const char* reply;
    bool ok;
  } cases[] = {
      {"not json", false},
      {R"({"errCode":"x"})", false},
      {"null", true},  // JSON null: queued, the reply held as absent
  };
  // GmRequest succeeds for all three replies, as it does not judge the body; bad text becomes an
  // error only in QueueReply.
  for (const auto& c : cases) {
    game_.SetHandler([&](const GmCall&) { return GmAnswer::Reply(c.reply); });
    auto body = client_->GmRequest(server_, "GmPlayer", n::ToJson(n::GmPlayer{"qu:1:8", 8, 1}));
    ASSERT_TRUE(body);
    auto reply = r::QueueReply<n::ResponseGmPlayer>("qu:1:8", *body);
    EXPECT_EQ(reply.has_value(), c.ok) << c.reply;
    auto taken = r::LogChan.TryReceive();
    EXPECT_EQ(taken.has_value(), c.ok) << c.reply;
    if (taken) {
      EXPECT_TRUE(std::holds_alternative<std::monostate>(taken->Data));
    }
  }
}

TEST_F(HandOff, FullQueueIsAnErrorForTheCaller) {
  r::ReplyQueue& q = r::LogChan;
  // Starts from the current size and waits 0 ms, so a slot that is unexpectedly taken fails the
  // test at once.
  for (std::size_t i = q.size(); i < q.capacity(); ++i) ASSERT_TRUE(q.Send({"fill", {}}, std::chrono::milliseconds(0)));
  auto body = client_->GmRequest(server_, "GmSendGift", n::ToJson(n::GmSendGift{"g1", 8, 3}));
  ASSERT_TRUE(body);
  // Nobody takes from the queue meanwhile, so the 10 ms run out and the caller gets an error
  // instead of a lasting block.
  auto reply = r::QueueReply<n::ResponseGmSendGift>("g1", *body, std::chrono::milliseconds(10));
  ASSERT_FALSE(reply);
  EXPECT_NE(reply.error().message.find("full"), std::string::npos);
  // LogChan outlives the test; left full, it would refuse the next sender.
  while (q.TryReceive()) {
  }
}

}  // namespace
