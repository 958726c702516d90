#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include <thread>

#include "plindor/nats/client.hpp"
#include "plindor/nats/gm_messages.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/nats/connection.hpp"
#include "tests/support/gm_server.hpp"
#include "tests/support/process.hpp"

namespace {

namespace n = plindor::nats;
using testsupport::GmAnswer;
using testsupport::GmCall;
using testsupport::GmServer;
using testsupport::UniqueName;
using testsupport::UniqueServerId;

class GmRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = n::NatsClient::Create(std::string(testsupport::kNatsUrl), stream_);
    ASSERT_TRUE(c) << c.error().message;
    client_ = std::move(*c);
  }
  void TearDown() override { admin_.DeleteStream(stream_); }

  std::string stream_ = UniqueName("gmst");
  testsupport::JetStreamAdmin admin_;
  std::unique_ptr<n::NatsClient> client_;
};

TEST_F(GmRequest, GameServerSubjectHeaderAndBody) {
  int server = UniqueServerId();
  GmServer game({"gm" + std::to_string(server)});
  n::GmAddMaterial m{.msgId = "id-1", .userId = 42, .materials = std::map<std::int64_t, std::int64_t>{{1001, 5}}};
  auto reply = client_->GmRequest(server, "GmAddMaterial", n::ToJson(m));
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(*reply, R"({"errCode":0,"msgId":"id-1"})");

  auto calls = game.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].subject, "gm" + std::to_string(server));
  EXPECT_EQ(calls[0].header_keys, std::vector<std::string>{"method"});  // lower case, alone
  EXPECT_EQ(calls[0].method, "GmAddMaterial");
  EXPECT_EQ(calls[0].body,
            R"({"msgId":"id-1","userId":42,"materials":{"1001":5},"equipments":null,"treasures":null,)"
            R"("operatorId":0,"clientPlat":""})");
}

TEST_F(GmRequest, LoginServerSubject) {
  // "gmlogin" is shared by every test process: answer only this test's request.
  std::string id = UniqueName("del");
  GmServer login({"gmlogin"});
  login.SetFilter([&](const GmCall& call) { return call.body.find(id) != std::string::npos; });
  auto reply = client_->GmLoginServRequest("GmDelAccountId", n::ToJson(n::GmDelAccountId{id, 77}));
  ASSERT_TRUE(reply) << reply.error().message;
  auto calls = login.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].subject, "gmlogin");
  EXPECT_EQ(calls[0].method, "GmDelAccountId");
  EXPECT_EQ(calls[0].body, R"({"msgId":")" + id + R"(","accId":77})");
  auto decoded = n::DecodeReply<n::ResponseGmDelAccountId>(*reply);
  ASSERT_TRUE(decoded && *decoded);
  EXPECT_EQ((*decoded)->msgId, id);
}

TEST_F(GmRequest, UnknownServerFailsAtOnceWithNoResponders) {
  for (int server : {UniqueServerId(), 0, -1}) {
    auto reply = client_->GmRequest(server, "GmPlayer", n::ToJson(n::GmPlayer{"qu:1:2", 2, 0}));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code, n::StatusNoResponders()) << reply.error().message;
  }
}

TEST_F(GmRequest, ServerThatNeverAnswersTimesOut) {
  int server = UniqueServerId();
  GmServer game({"gm" + std::to_string(server)});
  game.SetHandler([](const GmCall&) { return GmAnswer::Never(); });
  client_->SetRequestTimeout(std::chrono::milliseconds(100));
  auto reply = client_->GmRequest(server, "GmSendGift", n::ToJson(n::GmSendGift{"g", 1, 9}));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().code, n::StatusTimeout()) << reply.error().message;
  EXPECT_EQ(game.Calls().size(), 1u);
}

TEST_F(GmRequest, LateReplyIsDiscardedAndTheNextRequestGetsItsOwn) {
  int server = UniqueServerId();
  GmServer game({"gm" + std::to_string(server)});
  game.SetHandler([](const GmCall& call) {
    auto answer = GmServer::DefaultAnswer(call);
    return call.body.find("\"late\"") != std::string::npos ? GmAnswer::Hold(answer.body) : answer;
  });
  client_->SetRequestTimeout(std::chrono::milliseconds(100));
  EXPECT_FALSE(client_->GmRequest(server, "GmChatForbid", n::ToJson(n::GmChatForbid{"late", 1, 0})));
  EXPECT_EQ(game.ReleaseHeld(), 1u);

  client_->SetRequestTimeout(n::kGmRequestTimeout);
  auto reply = client_->GmRequest(server, "GmChatForbid", n::ToJson(n::GmChatForbid{"next", 1, 0}));
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(*reply, R"({"errCode":0,"msgId":"next"})");
}

TEST_F(GmRequest, ConcurrentRequestsEachGetTheirOwnReply) {
  int server = UniqueServerId();
  GmServer game({"gm" + std::to_string(server)});
  constexpr int kThreads = 8, kEach = 25;
  std::atomic<int> mismatches{0}, failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string id = std::to_string(t) + "-" + std::to_string(i);
        auto reply = client_->GmRequest(server, "GmPlayer", n::ToJson(n::GmPlayer{id, i, t}));
        if (!reply) {
          ++failures;
          continue;
        }
        auto decoded = n::DecodeReply<n::ResponseGmPlayer>(*reply);
        if (!decoded || !*decoded || (*decoded)->msgId != id) ++mismatches;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(game.Calls().size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(GmRequest, NonJsonReplyReachesTheCallerAsADecodeError) {
  int server = UniqueServerId();
  GmServer game({"gm" + std::to_string(server)});
  game.SetHandler([](const GmCall&) { return GmAnswer::Reply("<html>502</html>"); });
  auto reply = client_->GmRequest(server, "GmAddMaterial", n::ToJson(n::GmAddMaterial{}));
  ASSERT_TRUE(reply);
  auto decoded = n::DecodeReply<n::ResponseGmAddMaterial>(*reply);
  ASSERT_FALSE(decoded);
  EXPECT_NE(decoded.error().message.find("not JSON"), std::string::npos) << decoded.error().message;
}

// The main log's lines of a GM call hold no login token of a request or of its reply: a GM
// operation may carry a player's token to the game server.
TEST_F(GmRequest, ItsLogLinesMaskLoginTokens) {
  static testsupport::TempDir dir;  // the log keeps writing there after the test
  plindor::log::SetupMain(plindor::log::Level::Debug,
                          plindor::log::SinkOptions{plindor::log::RotateOptions{.path = dir / "main.log"}, -1});
  const std::string token = "eyJhbGciOiJIUzI1NiJ9.eyJpZCI6NywiZXhwIjoxfQ.c2lnbmF0dXJlLXNlbnQ";
  const std::string replied = "eyJhbGciOiJIUzI1NiJ9.eyJpZCI6OH0.c2lnbmF0dXJlLXJlcGxpZWQ";
  int server = UniqueServerId();
  GmServer game({"gm" + std::to_string(server)});
  game.SetHandler([&](const GmCall&) { return GmAnswer::Reply(R"({"errCode":0,"token":")" + replied + R"("})"); });
  auto reply = client_->GmRequest(server, "GmLoginAs", boost::json::object{{"userId", 42}, {"token", token}});
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_NE(reply->find(replied), std::string::npos) << "the caller gets the reply as it came";
  plindor::log::Flush();
  const std::string log = testsupport::ReadFile(dir / "main.log");
  EXPECT_EQ(log.find("c2lnbmF0dXJlLXNlbnQ"), std::string::npos) << log;
  EXPECT_EQ(log.find("c2lnbmF0dXJlLXJlcGxpZWQ"), std::string::npos) << log;
  EXPECT_NE(log.find(R"(method:GmLoginAs, data:{"userId":42,"token":"******"})"), std::string::npos) << log;
  EXPECT_NE(log.find(R"(response:{"errCode":0,"token":"******"})"), std::string::npos) << log;
}

}  // namespace
