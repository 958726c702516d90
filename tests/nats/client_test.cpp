/*
 * Runs the NATS client against a live server and checks, mostly through the fixture's admin_, what
 * the server then holds. A test takes a fresh stream name from the fixture, makes a client on it
 * and publishes, and TearDown deletes the streams by their recorded names. The asynchronous tests
 * gather the store's callbacks in Answers, keyed by message id, and wait with Complete before they
 * read them. The race test starts this same binary again as child processes, which the global
 * environment turns into clients that all start at one signal.
 */
#include "plindor/nats/client.hpp"

#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include "plindor/platform/log/log.hpp"
#include "plindor/platform/nats/connection.hpp"
#include "tests/support/gm_server.hpp"
#include "tests/support/process.hpp"
#include "tests/support/record_subscriber.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace {

using plindor::nats::NatsClient;
using testsupport::JetStreamAdmin;
using testsupport::kNatsUrl;
using testsupport::UniqueName;

const std::string kUrl(kNatsUrl);

// Each test gets its own stream name and removes what it made.
class NatsStream : public ::testing::Test {
 protected:
  // An ASSERT that ends a test early still leads here, so the names recorded up to then are
  // cleaned up as well.
  void TearDown() override {
    for (const auto& s : streams_) admin_.DeleteStream(s);
  }
  // Records the name before any stream exists under it, so a test that stops half way leaves
  // nothing out. The name is returned by value because a later call may reallocate the vector.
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

  // The settings are read over a separate connection, so they are what the server holds and not
  // what the client believes it asked for.
  auto conn = plindor::nats::Connection::Open(kUrl);
  ASSERT_TRUE(conn);
  auto info = (*conn)->GetStreamInfo(name);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->subjects, std::vector<std::string>{name + ".*"});
  EXPECT_EQ(info->max_age, std::chrono::hours(24 * 30));
  EXPECT_TRUE(info->file_storage);
  EXPECT_TRUE(info->limits_retention);
}

// A record sent again keeps one copy within the window: the stream start-up makes keeps its ids
// as long as asked, and one that exists keeps its own.
TEST_F(NatsStream, TheMissingStreamKeepsIdsForTheDuplicateWindowAskedAndAnExistingOneKeepsItsOwn) {
  auto conn = plindor::nats::Connection::Open(kUrl);
  ASSERT_TRUE(conn);
  std::string made = Stream();
  ASSERT_TRUE(NatsClient::Create(kUrl, made, std::chrono::minutes(15)));
  auto info = (*conn)->GetStreamInfo(made);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->duplicate_window, std::chrono::minutes(15));

  std::string existing = Stream();
  ASSERT_TRUE(admin_.AddStream(existing, {existing + ".*"}));
  ASSERT_TRUE(NatsClient::Create(kUrl, existing, std::chrono::minutes(15)));
  info = (*conn)->GetStreamInfo(existing);
  ASSERT_TRUE(info) << info.error().message;
  // Two minutes is JetStream's default window, as AddStream was given none. Had Create updated the
  // stream it found, fifteen would show here.
  EXPECT_EQ(info->duplicate_window, std::chrono::minutes(2));
}

TEST_F(NatsStream, PublishIsStoredInTheStream) {
  std::string name = Stream();
  auto client = NatsClient::Create(kUrl, name);
  ASSERT_TRUE(client) << client.error().message;
  boost::json::value record = {{"username", "admin"}, {"path", "/api/x"}, {"n", 3}};
  ASSERT_TRUE((*client)->Publish("admin_log", record));
  // Publish succeeds without the stream's acknowledgement, as the next test shows with a subject
  // no stream stores, so the message has to be waited for before it is read.
  ASSERT_TRUE(admin_.WaitForMessages(name, 1));
  EXPECT_EQ(admin_.LastBody(name, name + ".admin_log"), R"({"username":"admin","path":"/api/x","n":3})");
}

TEST_F(NatsStream, ExistingStreamIsUsedUnchanged) {
  std::string name = Stream();
  std::string other = UniqueName("other");
  // The stream has the name the client will ask for but covers only the subjects under `other`.
  // Create must find it by name and leave name.* out of it.
  ASSERT_TRUE(admin_.AddStream(name, {other + ".*"}));
  auto client = NatsClient::Create(kUrl, name);
  ASSERT_TRUE(client) << client.error().message;

  // The record's subject is outside the old subjects, so it is not stored.
  ASSERT_TRUE((*client)->Publish("admin_log", boost::json::value(1)));
  // A request answered by the server itself guarantees the publication reached it first.
  EXPECT_FALSE((*client)->GmRequest(testsupport::UniqueServerId(), "GmPlayer", nullptr));
  admin_.Publish(other + ".x", "2");
  ASSERT_TRUE(admin_.WaitForMessages(name, 1));
  // The client's record reached the server before this second message did, so a count of one, with
  // the body "2", shows that the first was not stored rather than merely late.
  EXPECT_EQ(admin_.MessageCount(name), 1u);
  EXPECT_EQ(admin_.LastBody(name, other + ".x"), "2");
}

// A back end of the test below, in a process of its own (the test's binary again, its variables
// set): it makes its client once the test lets every one go at once, and ends with the outcome.
class RaceChild : public ::testing::Environment {
 public:
  // GoogleTest calls this before the first test. Without PLINDOR_RACE_STREAM it returns at once
  // and the ordinary run goes on. A child writes one byte to say it is ready, blocks until the
  // parent lets go, makes its client and leaves through _exit, so no test runs in it. The exit
  // code is 0 for a client made, 1 for a failed Create and 2 for a broken handshake.
  void SetUp() override {
    const char* name = std::getenv("PLINDOR_RACE_STREAM");
    if (!name) return;
    char b = 'r';
    if (::write(std::atoi(std::getenv("PLINDOR_RACE_READY")), &b, 1) != 1) ::_exit(2);
    // The signal is the end of file, a read of 0, which comes when the last write end is closed. A
    // byte would wake only the one child that read it; the close wakes them all.
    if (::read(std::atoi(std::getenv("PLINDOR_RACE_GO")), &b, 1) != 0) ::_exit(2);
    auto client = NatsClient::Create(kUrl, name);
    // stderr is unbuffered, so the message gets out although _exit flushes no stdio buffers.
    if (!client) std::fprintf(stderr, "%s\n", client.error().message.c_str());
    ::_exit(client ? 0 : 1);
  }
};
// The variable is there for its initialiser: the environment has to be registered before the tests
// are run, and static initialisation comes before main. GoogleTest owns the object from then on
// and deletes it.
[[maybe_unused]] const auto* const g_race_child = ::testing::AddGlobalTestEnvironment(new RaceChild);

// Back ends that start at once against a stream none has made yet: one makes it, the others,
// refused for a stream that now exists, use it as it is.
TEST_F(NatsStream, BackEndsStartingAtOnceShareTheStreamOneOfThemMakes) {
  constexpr int kBackEnds = 6;
  for (int round = 0; round < 20; ++round) {  // the moment is short: a few rounds in a hundred see it
    const std::string name = Stream();
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    // Both ends start as close-on-exec, and the write end has to stay so: a child with a copy of
    // go[1] would hold the pipe open itself, and no child would ever see the end of file it waits
    // for.
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    ::fcntl(go[0], F_SETFD, 0);  // the read end is the children's
    ::fcntl(ready[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::unique_ptr<testsupport::Process>> ends;
    for (int i = 0; i < kBackEnds; ++i)
      ends.push_back(std::make_unique<testsupport::Process>(
          "/proc/self/exe", testsupport::ProcessOptions{
                                .args = {"--gtest_filter=NatsStream.BackEndsStartingAtOnceShareTheStreamOneOfThemMakes"},
                                .env = {{"PLINDOR_RACE_STREAM", name},
                                        {"PLINDOR_RACE_READY", std::to_string(ready[1])},
                                        {"PLINDOR_RACE_GO", std::to_string(go[0])}}}));
    ::close(ready[1]);
    ::close(go[0]);
    int readied = 0;
    // Counts one byte per child and waits up to 60 seconds for each. The parent has closed its own
    // write end by now, so once no child holds one either, the read gives 0 and the loop ends
    // early with readied below kBackEnds.
    for (pollfd p{ready[0], POLLIN, 0}; readied < kBackEnds && ::poll(&p, 1, 60'000) == 1; ++readied) {
      char b;
      if (::read(ready[0], &b, 1) != 1) break;
    }
    ::close(go[1]);  // every one is let go at once
    ::close(ready[0]);
    // Checked only after go[1] is closed, so that children already waiting are released even when
    // the count falls short and the test ends here.
    ASSERT_EQ(readied, kBackEnds) << "a back end ended before it was ready";
    for (auto& e : ends) EXPECT_EQ(e->Wait(std::chrono::seconds(60)), 0) << "round " << round << ": " << e->Output();
  }
}

TEST_F(NatsStream, OversizedPublicationIsRefusedAndTheClientGoesOn) {
  std::string name = Stream();
  auto client = NatsClient::Create(kUrl, name);
  ASSERT_TRUE(client);
  // Two MiB of text, twice the limit of 1 MiB that MaxPayload reports in a later test.
  auto big = (*client)->Publish("admin_log", boost::json::value(std::string(2 * 1024 * 1024, 'x')));
  EXPECT_FALSE(big);
  ASSERT_TRUE((*client)->Publish("admin_log", boost::json::value("small")));
  ASSERT_TRUE(admin_.WaitForMessages(name, 1));
  // The body is the value written as JSON, so a plain string arrives with its quotes.
  EXPECT_EQ(admin_.LastBody(name, name + ".admin_log"), "\"small\"");
}

// The answers an AsyncStore gave, by message id.
struct Answers {
  struct One {
    std::string body;
    plindor::Result<plindor::nats::PubAck> answer;
  };
  // Guards by_id and ids, which the store's callback fills. It is not recursive: a test that holds
  // it must let go before it calls Only.
  std::mutex mu;
  std::map<std::string, std::vector<One>> by_id;
  std::vector<std::string> ids;  // in the order answered

  // The callback keeps a pointer to this object, so the Answers must outlive the store; the tests
  // declare it first, which destroys it last. If the store cannot be opened, the failure is
  // recorded and the result is null.
  std::unique_ptr<plindor::nats::AsyncStore> Open(NatsClient& c, std::size_t max_pending = 10'000,
                                                  std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto store = c.OpenAsyncStore({.max_pending = max_pending, .timeout = timeout,
                                   .on_answer = [this](std::string_view body, std::string_view id,
                                                       const plindor::Result<plindor::nats::PubAck>& answer) {
                                     std::lock_guard lock(mu);
                                     // Body and id arrive as views, so both are copied before the
                                     // callback returns.
                                     by_id[std::string(id)].push_back({std::string(body), answer});
                                     ids.emplace_back(id);
                                   }});
    EXPECT_TRUE(store) << store.error().message;
    return store ? std::move(*store) : nullptr;
  }
  // Expects exactly one answer for the id. If none came, an error entry is put in its place, so
  // that front() has something to return and the caller's own check fails in the ordinary way. The
  // reference is used after the lock is gone, and another answer under the same id could move the
  // entries, so call this once the store has completed.
  const One& Only(const std::string& id) {
    std::lock_guard lock(mu);
    EXPECT_EQ(by_id[id].size(), 1u) << id;
    if (by_id[id].empty()) by_id[id].push_back({"", std::unexpected(plindor::Error("no answer"))});
    return by_id[id].front();
  }
};

TEST_F(NatsStream, StoredPublicationsAreKeptOncePerIdAndARefusalIsToldFromAFailureToReachTheStream) {
  std::string name = Stream();
  auto client = NatsClient::Create(kUrl, name);
  ASSERT_TRUE(client) << client.error().message;
  NatsClient& c = **client;
  EXPECT_TRUE(c.Connected());
  EXPECT_EQ(c.MaxPayload(), 1u << 20);  // the server's default
  const std::string subject = c.Subject("admin_log");
  EXPECT_EQ(subject, name + ".admin_log");

  Answers answers;
  auto store = answers.Open(c);
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->Publish(subject, "1", "a"));
  // Same id, different body: the id alone makes it a duplicate.
  ASSERT_TRUE(store->Publish(subject, "1 again", "a"));
  ASSERT_TRUE(store->Publish(subject, "2", "b"));
  // Over the server's limit: refused at once, and no answer follows.
  auto big = store->Publish(subject, std::string(c.MaxPayload() + 1, 'x'), "c");
  ASSERT_FALSE(big);
  EXPECT_TRUE(plindor::nats::IsRefusal(big.error())) << big.error().message;

  // The stream itself refuses what is over its own limit.
  std::string small = Stream("small");
  // The last argument caps a message at 16 bytes. The 64 sent next are far below the server's own
  // limit, so they leave the client and are turned down by the stream.
  ASSERT_TRUE(admin_.AddStream(small, {small + ".*"}, 16));
  ASSERT_TRUE(store->Publish(small + ".admin_log", std::string(64, 'x'), "e"));
  // No stream takes the subject, or none answers in time: worth sending again later.
  ASSERT_TRUE(store->Publish(UniqueName("elsewhere") + ".admin_log", "3", "d"));
  // Returns true once nothing is left unanswered, so the answers below are complete when they are
  // read.
  ASSERT_TRUE(store->Complete(std::chrono::seconds(10)));
  {
    // The lock gets a block of its own because Only, called right after it, takes the same mutex.
    std::lock_guard lock(answers.mu);
    ASSERT_EQ(answers.by_id["a"].size(), 2u);
    const auto& first = answers.by_id["a"][0];
    const auto& repeat = answers.by_id["a"][1];
    ASSERT_TRUE(first.answer && repeat.answer);
    EXPECT_EQ(first.body, "1");
    EXPECT_EQ(repeat.body, "1 again");
    EXPECT_EQ(first.answer->sequence, 1u);
    EXPECT_FALSE(first.answer->duplicate);
    // The repeat is answered with the sequence of the copy already stored, 1, and uses up none of
    // its own, which is why "b" gets 2 and not 3.
    EXPECT_EQ(repeat.answer->sequence, 1u);
    EXPECT_TRUE(repeat.answer->duplicate);
  }
  EXPECT_EQ(answers.Only("b").answer->sequence, 2u);
  {
    std::lock_guard lock(answers.mu);
    // contains leaves the map as it is, while Only or operator[] would insert an entry for "c".
    EXPECT_FALSE(answers.by_id.contains("c")) << "a publication refused at once has no answer";
  }
  const auto& refused = answers.Only("e").answer;
  ASSERT_FALSE(refused);
  EXPECT_TRUE(plindor::nats::IsRefusal(refused.error())) << refused.error().message;
  EXPECT_NE(refused.error().message.find("maximum"), std::string::npos) << "the stream's own reason: "
                                                                          << refused.error().message;
  const auto& absent = answers.Only("d").answer;
  ASSERT_FALSE(absent);
  EXPECT_FALSE(plindor::nats::IsRefusal(absent.error())) << absent.error().message;
  EXPECT_EQ(admin_.Bodies(name), (std::vector<std::string>{"1", "2"}));

  // No stream, but a subscriber that takes the message and never answers.
  const std::string silent_subject = UniqueName("silent") + ".x";
  // With a subscriber present the server does not report that nobody is there to answer, so only
  // the store's own timeout of 200 ms can end the wait, well inside the 5 seconds given to
  // Complete.
  testsupport::RecordSubscriber silent(silent_subject);
  ASSERT_TRUE(silent.ok());
  Answers late;
  auto short_wait = late.Open(c, 10, std::chrono::milliseconds(200));
  ASSERT_TRUE(short_wait->Publish(silent_subject, "4", "f"));
  ASSERT_TRUE(short_wait->Complete(std::chrono::seconds(5)));
  const auto& timed_out = late.Only("f").answer;
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().code, plindor::nats::StatusTimeout());
  EXPECT_FALSE(plindor::nats::IsRefusal(timed_out.error()));
}

TEST_F(NatsStream, AsyncStoredMessagesKeepTheirOrderWhileAFewAreUnderWayAndUnansweredOnesAreTakenBack) {
  std::string name = Stream();
  auto client = NatsClient::Create(kUrl, name);
  ASSERT_TRUE(client) << client.error().message;
  NatsClient& c = **client;
  Answers answers;
  // Fewer under way than sent: each publication past them waits for an answer.
  auto store = answers.Open(c, 16);
  ASSERT_TRUE(store);
  std::vector<std::string> bodies;
  for (int i = 0; i < 500; ++i) {
    bodies.push_back(std::to_string(i));
    ASSERT_TRUE(store->Publish(c.Subject("admin_log"), bodies.back(), "m" + bodies.back()));
  }
  ASSERT_TRUE(store->Complete(std::chrono::seconds(10)));
  for (int i = 0; i < 500; ++i) {
    const auto& one = answers.Only("m" + std::to_string(i));
    ASSERT_TRUE(one.answer) << i << ": " << one.answer.error().message;
    // Sequences in a new stream start at 1, so message 0 has 1 and message 499 has 500. A message
    // overtaken by another would break the match.
    EXPECT_EQ(one.answer->sequence, static_cast<std::uint64_t>(i + 1));
    EXPECT_EQ(one.body, bodies[i]);
  }
  EXPECT_EQ(admin_.Bodies(name), bodies);

  // Messages nobody answers are handed back, and no answer comes for them afterwards.
  const std::string silent_subject = UniqueName("silent") + ".x";
  testsupport::RecordSubscriber silent(silent_subject);
  ASSERT_TRUE(silent.ok());
  Answers none;
  // Thirty seconds keep the store's own timeout out of play: Complete gives up after 100 ms with
  // both messages still open.
  auto waiting = none.Open(c, 10, std::chrono::seconds(30));
  ASSERT_TRUE(waiting->Publish(silent_subject, "x", "g"));
  ASSERT_TRUE(waiting->Publish(silent_subject, "y", "h"));
  EXPECT_FALSE(waiting->Complete(std::chrono::milliseconds(100)));
  auto taken = waiting->TakeUnanswered();
  // Sorted because the order in which messages are handed back is not part of the check.
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(taken, (std::vector<std::pair<std::string, std::string>>{{"x", "g"}, {"y", "h"}}));
  // Messages taken back no longer count as under way, so Complete now has nothing to wait for.
  EXPECT_TRUE(waiting->Complete(std::chrono::milliseconds(100)));
  // The store is destroyed before the look at the ids, so an answer given while it shuts down
  // would be noticed too.
  waiting.reset();
  std::lock_guard lock(none.mu);
  EXPECT_TRUE(none.ids.empty());
}

TEST_F(NatsStream, AStoreThatNeverPublishedHandsBackNothingAndCloses) {
  auto client = NatsClient::Create(kUrl, Stream());
  ASSERT_TRUE(client) << client.error().message;
  Answers none;
  auto idle = none.Open(**client, 10, std::chrono::seconds(1));
  ASSERT_TRUE(idle);
  // Asked before and after Complete, as neither call may count on an earlier publication.
  EXPECT_TRUE(idle->TakeUnanswered().empty());
  EXPECT_TRUE(idle->Complete(std::chrono::milliseconds(100)));
  EXPECT_TRUE(idle->TakeUnanswered().empty());
}

TEST_F(NatsStream, StreamCreationFailures) {
  // Subjects that another stream already covers, and an empty name.
  std::string wanted = UniqueName("taken");
  // The owner's stream covers wanted.*, which is just the subject a client named `wanted` asks
  // for, and the server lets no two streams overlap.
  ASSERT_TRUE(admin_.AddStream(Stream("owner"), {wanted + ".*"}));
  for (const std::string& name : {wanted, std::string()}) {
    auto client = NatsClient::Create(kUrl, name);
    ASSERT_FALSE(client) << name;
    // rfind from position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(client.error().message.rfind("nats createStream err:", 0), 0u) << client.error().message;
    // New reports by throwing Panic what Create returns as an error.
    EXPECT_THROW(plindor::nats::New(kUrl, name), plindor::log::Panic);
  }
}

TEST(NatsConnect, UnreachableServer) {
  // Relies on nothing listening on port 1 of the loopback address. The prefix expected below is
  // that of the connection, as no stream is asked for before there is one.
  auto client = NatsClient::Create("nats://127.0.0.1:1", UniqueName("st"));
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().message.rfind("nats connect err:", 0), 0u) << client.error().message;
  EXPECT_THROW(plindor::nats::New("nats://127.0.0.1:1", "x"), plindor::log::Panic);
}

TEST_F(NatsStream, UrlListFallsThroughToAServerThatAnswers) {
  std::string name = Stream();
  // The list is split at the comma, and the dead first address must not keep the client from
  // trying the second.
  auto client = NatsClient::Create("nats://127.0.0.1:1," + kUrl, name);
  EXPECT_TRUE(client) << client.error().message;
}

}  // namespace
