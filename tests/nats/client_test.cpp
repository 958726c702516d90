#include "plindor/nats/client.hpp"

#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include "plindor/platform/log/log.hpp"
#include "plindor/platform/nats/connection.hpp"
#include "tests/support/gm_server.hpp"

namespace {

using plindor::nats::NatsClient;
using testsupport::JetStreamAdmin;
using testsupport::kNatsUrl;
using testsupport::UniqueName;

const std::string kUrl(kNatsUrl);

// Each test gets its own stream name and removes what it made.
class NatsStream : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const auto& s : streams_) admin_.DeleteStream(s);
  }
  std::string Stream(std::string_view prefix = "st") {
    streams_.push_back(UniqueName(prefix));
    return streams_.back();
  }
  JetStreamAdmin admin_;
  std::vector<std::string> streams_;
};

TEST_F(NatsStream, CreatesTheMissingStreamWithItsLimits) {
  std::string name = Stream();
  auto client = NatsClient::Create(kUrl, name);
  ASSERT_TRUE(client) << client.error().message;
  EXPECT_EQ((*client)->streamGroup(), name);
  EXPECT_EQ((*client)->streamSubjects(), name + ".*");

  auto conn = plindor::nats::Connection::Open(kUrl);
  ASSERT_TRUE(conn);
  auto info = (*conn)->GetStreamInfo(name);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->subjects, std::vector<std::string>{name + ".*"});
  EXPECT_EQ(info->max_age, std::chrono::hours(24 * 30));
  EXPECT_TRUE(info->file_storage);
  EXPECT_TRUE(info->limits_retention);
}

TEST_F(NatsStream, PublishIsStoredInTheStream) {
  std::string name = Stream();
  auto client = NatsClient::Create(kUrl, name);
  ASSERT_TRUE(client) << client.error().message;
  boost::json::value record = {{"username", "admin"}, {"path", "/api/x"}, {"n", 3}};
  ASSERT_TRUE((*client)->Publish("admin_log", record));
  ASSERT_TRUE(admin_.WaitForMessages(name, 1));
  EXPECT_EQ(admin_.LastBody(name, name + ".admin_log"), R"({"username":"admin","path":"/api/x","n":3})");
}

TEST_F(NatsStream, ExistingStreamIsUsedUnchanged) {
  std::string name = Stream();
  std::string other = UniqueName("other");
  ASSERT_TRUE(admin_.AddStream(name, {other + ".*"}));
  auto client = NatsClient::Create(kUrl, name);
  ASSERT_TRUE(client) << client.error().message;

  // The record's subject is outside the old subjects, so it is not stored.
  ASSERT_TRUE((*client)->Publish("admin_log", boost::json::value(1)));
  // A request answered by the server itself guarantees the publication reached it first.
  EXPECT_FALSE((*client)->GmRequest(testsupport::UniqueServerId(), "GmPlayer", nullptr));
  admin_.Publish(other + ".x", "2");
  ASSERT_TRUE(admin_.WaitForMessages(name, 1));
  EXPECT_EQ(admin_.MessageCount(name), 1u);
  EXPECT_EQ(admin_.LastBody(name, other + ".x"), "2");
}

TEST_F(NatsStream, OversizedPublicationIsRefusedAndTheClientGoesOn) {
  std::string name = Stream();
  auto client = NatsClient::Create(kUrl, name);
  ASSERT_TRUE(client);
  auto big = (*client)->Publish("admin_log", boost::json::value(std::string(2 * 1024 * 1024, 'x')));
  EXPECT_FALSE(big);
  ASSERT_TRUE((*client)->Publish("admin_log", boost::json::value("small")));
  ASSERT_TRUE(admin_.WaitForMessages(name, 1));
  EXPECT_EQ(admin_.LastBody(name, name + ".admin_log"), "\"small\"");
}

TEST_F(NatsStream, StoredPublicationsAreKeptOncePerIdAndARefusalIsToldFromAnAbsentStream) {
  std::string name = Stream();
  auto client = NatsClient::Create(kUrl, name);
  ASSERT_TRUE(client) << client.error().message;
  NatsClient& c = **client;
  EXPECT_TRUE(c.Connected());
  EXPECT_EQ(c.MaxPayload(), 1u << 20);  // the server's default
  for (const auto& [body, id] : std::vector<std::pair<std::string, std::string>>{{"1", "a"}, {"1", "a"}, {"2", "b"}})
    ASSERT_TRUE(c.PublishStored("admin_log", body, id, std::chrono::seconds(2))) << id;
  EXPECT_EQ(admin_.MessageCount(name), 2u);

  auto big = c.PublishStored("admin_log", std::string(c.MaxPayload() + 1, 'x'), "c", std::chrono::seconds(2));
  ASSERT_FALSE(big);
  EXPECT_TRUE(plindor::nats::IsRefusal(big.error())) << big.error().message;

  // The stream itself refuses what is over its own limit.
  std::string small = Stream("small");
  ASSERT_TRUE(admin_.AddStream(small, {small + ".*"}, 16));
  auto limited = NatsClient::Create(kUrl, small);
  ASSERT_TRUE(limited);
  auto refused = (*limited)->PublishStored("admin_log", std::string(64, 'x'), "e", std::chrono::seconds(2));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(plindor::nats::IsRefusal(refused.error())) << refused.error().message;

  // No stream takes the subject: worth sending again once one does.
  std::string other = Stream("other");
  ASSERT_TRUE(admin_.AddStream(other, {UniqueName("elsewhere") + ".*"}));
  auto unstreamed = NatsClient::Create(kUrl, other);
  ASSERT_TRUE(unstreamed);
  auto lost = (*unstreamed)->PublishStored("admin_log", "3", "d", std::chrono::seconds(2));
  ASSERT_FALSE(lost);
  EXPECT_FALSE(plindor::nats::IsRefusal(lost.error())) << lost.error().message;
}

TEST_F(NatsStream, MessagesStoredTogetherKeepTheirOrderAndEachGetsItsOwnAnswer) {
  std::string name = Stream();
  auto client = NatsClient::Create(kUrl, name);
  ASSERT_TRUE(client) << client.error().message;
  NatsClient& c = **client;
  const std::string big(c.MaxPayload() + 1, 'x');
  std::vector<std::string> bodies;
  std::vector<std::string> ids;
  for (int i = 0; i < 500; ++i) {
    bodies.push_back(std::to_string(i));
    ids.push_back("m" + std::to_string(i));
  }
  std::vector<plindor::nats::StoredMessage> messages;
  for (std::size_t i = 0; i < bodies.size(); ++i) messages.push_back({bodies[i], ids[i]});
  // A repeated id is kept once, and a message over the limit fails alone in its place.
  messages.insert(messages.begin() + 3, {"again", "m0"});
  messages.insert(messages.begin() + 7, {big, "big"});
  auto stored = c.PublishStoredAll("admin_log", messages, std::chrono::seconds(5));
  ASSERT_EQ(stored.size(), messages.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (i == 7) {
      ASSERT_FALSE(stored[i]);
      EXPECT_TRUE(plindor::nats::IsRefusal(stored[i].error())) << stored[i].error().message;
    } else {
      EXPECT_TRUE(stored[i]) << i << ": " << stored[i].error().message;
    }
  }
  EXPECT_EQ(admin_.Bodies(name), bodies);

  // The stream's answer names the place it stored a message at, and a repeat as a repeat.
  auto conn = plindor::nats::Connection::Open(kUrl);
  ASSERT_TRUE(conn);
  const std::string subject = name + ".admin_log";
  auto first = (*conn)->PublishStored(subject, "x", "fresh", std::chrono::seconds(2));
  auto repeat = (*conn)->PublishStored(subject, "x", "fresh", std::chrono::seconds(2));
  ASSERT_TRUE(first && repeat);
  EXPECT_EQ(first->sequence, bodies.size() + 1);
  EXPECT_FALSE(first->duplicate);
  EXPECT_EQ(repeat->sequence, first->sequence);
  EXPECT_TRUE(repeat->duplicate);
}

TEST_F(NatsStream, StreamCreationFailures) {
  // Subjects that another stream already covers, and an empty name.
  std::string wanted = UniqueName("taken");
  ASSERT_TRUE(admin_.AddStream(Stream("owner"), {wanted + ".*"}));
  for (const std::string& name : {wanted, std::string()}) {
    auto client = NatsClient::Create(kUrl, name);
    ASSERT_FALSE(client) << name;
    EXPECT_EQ(client.error().message.rfind("nats createStream err:", 0), 0u) << client.error().message;
    EXPECT_THROW(plindor::nats::New(kUrl, name), plindor::log::Panic);
  }
}

TEST(NatsConnect, UnreachableServer) {
  auto client = NatsClient::Create("nats://127.0.0.1:1", UniqueName("st"));
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().message.rfind("nats connect err:", 0), 0u) << client.error().message;
  EXPECT_THROW(plindor::nats::New("nats://127.0.0.1:1", "x"), plindor::log::Panic);
}

TEST_F(NatsStream, UrlListFallsThroughToAServerThatAnswers) {
  std::string name = Stream();
  auto client = NatsClient::Create("nats://127.0.0.1:1," + kUrl, name);
  EXPECT_TRUE(client) << client.error().message;
}

}  // namespace
