#include "plindor/middleware/record_sender.hpp"

#include "plindor/middleware/logger.hpp"
#include "plindor/nats/client.hpp"
#include "plindor/platform/json/write.hpp"
#include "plindor/platform/log/counted.hpp"
#include "plindor/platform/spool/record_spool.hpp"
#include "plindor/utility/token.hpp"
#include "tests/middleware/chain.hpp"
#include "tests/support/gm_server.hpp"
#include "tests/support/process.hpp"
#include "tests/support/tcp_proxy.hpp"
#include "tests/support/wait.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace plindor::middleware {
namespace {

using namespace std::chrono_literals;
using testing::Req;
using testing::Serve;
using testsupport::TcpProxy;

boost::json::object Parse(const std::string& text) { return boost::json::parse(text).as_object(); }

// The members of a record the way the operation log writes them, with the two long texts given.
std::string Record(std::string_view post_data, std::string_view data, std::string_view url = "http://h/api/x") {
  boost::json::object o{{"id", 0},          {"method", "POST"},       {"url", url},
                        {"path", "/api/x"}, {"post_data", post_data}, {"header_data", "{}"},
                        {"data", data},     {"latency", 3},           {"timestamp", "2024-05-01T12:00:00+08:00"}};
  return json::Serialize(o);
}

TEST(FitRecord, CutsTheLongTextsToFitAndKeepsEveryOtherMember) {
  // Quotes and controls grow when escaped, "é" and "中" are more than a byte: a cut counts the
  // written size and never splits a character.
  const std::string body = [] {
    std::string b;
    while (b.size() < 300'000) b += "{\"to\":\"中é\",\n\"a\":\"<&>\"}";
    return b;
  }();
  struct Case {
    const char* name;
    std::string post_data, data, url;
    std::size_t limit;
    bool post_cut, data_cut;
  };
  const std::vector<Case> cases = {
      {"fits as it is", "small", "{\"code\":0}", "http://h/api/x", 1000, false, false},
      {"a large body", body, "{\"code\":0}", "http://h/api/x", 100'000, true, false},
      {"a large answer: the body stays", "small", body, "http://h/api/x", 100'000, false, true},
      {"both large", body, body, "http://h/api/x", 100'000, true, true},
      {"just over the limit", body, "", "http://h/api/x", Record(body, "").size() - 1, true, false},
  };
  for (const auto& k : cases) {
    std::string original = Record(k.post_data, k.data, k.url);
    std::string fitted = original;
    ASSERT_TRUE(FitRecord(fitted, k.limit)) << k.name;
    EXPECT_LE(fitted.size(), k.limit) << k.name;
    boost::json::object before = Parse(original), after = Parse(fitted);
    ASSERT_EQ(after.size(), before.size()) << k.name;
    for (const auto& [key, value] : before) {
      bool cut = (key == "post_data" && k.post_cut) || (key == "data" && k.data_cut);
      if (!cut) {
        EXPECT_EQ(after.at(key), value) << k.name << ": " << key;
        continue;
      }
      std::string text(after.at(key).as_string());
      std::string mark = CutMark(value.as_string().size());
      ASSERT_TRUE(text.ends_with(mark)) << k.name << ": " << key;
      std::string kept = text.substr(0, text.size() - mark.size());
      EXPECT_TRUE(std::string_view(value.as_string()).starts_with(kept)) << k.name << ": " << key;
      EXPECT_EQ(json::ToValidUtf8(kept), kept) << k.name << ": a character was split";
    }
    // Every byte the limit allows is used: one more character would not fit.
    if (k.post_cut && !k.data_cut) {
      EXPECT_GT(fitted.size() + 8, k.limit) << k.name;
    }
  }

  // A text cut when its record was made is cut again from its start, its mark still the whole's.
  const std::string precut = body.substr(0, 50'000) + CutMark(900'000);
  std::string record = Record("small", precut);
  ASSERT_TRUE(FitRecord(record, 20'000));
  EXPECT_LE(record.size(), 20'000u);
  std::string data(Parse(record).at("data").as_string());
  ASSERT_TRUE(data.ends_with(CutMark(900'000))) << data.substr(data.size() - 80);
  EXPECT_TRUE(body.starts_with(data.substr(0, data.size() - CutMark(900'000).size())));
  EXPECT_EQ(data.find("[cut:"), data.rfind("[cut:")) << "one mark only";

  // Nothing to cut that would help: the record stays as it was.
  std::string long_url = Record("", "", std::string(5000, 'u'));
  std::string copy = long_url;
  EXPECT_FALSE(FitRecord(copy, 1000));
  EXPECT_EQ(copy, long_url);
}

// Each case a stream of its own, a client that reaches the real server through a proxy, a spool
// in a folder of the test's own, and a sender with short waits in front of them.
class RecordSenderOverNats : public ::testing::Test {
 protected:
  void TearDown() override {
    Close();
    spool_.reset();
  }
  void Close() {
    sender_.reset();
    client_.reset();
    if (!stream_.empty()) admin_.DeleteStream(stream_);
    stream_.clear();
  }
  // An acknowledgement waits 300 ms unless `options` say otherwise.
  RecordSender& Open(RecordSenderOptions options = {}, std::uint64_t max_bytes = 64u << 20) {
    Close();
    OpenSpool(max_bytes);
    log::ResetCountsForTest();  // the loss lines of earlier tests are no concern of this one
    stream_ = testsupport::UniqueName("oplog");
    auto client = nats::NatsClient::Create(proxy_.NatsUrl(), stream_);
    EXPECT_TRUE(client) << client.error().message;
    if (!client) std::abort();
    client_ = std::move(*client);
    if (options.ack_timeout == RecordSenderOptions{}.ack_timeout) options.ack_timeout = 300ms;
    options.first_retry = 20ms;
    options.longest_retry = 100ms;
    options.spool = spool_.get();
    sender_ = std::make_unique<RecordSender>(*client_, options);
    return *sender_;
  }
  void OpenSpool(std::uint64_t max_bytes = 64u << 20) {
    spool_.reset();  // the file's lock goes with it
    auto s = spool::RecordSpool::Open(dir_ / "records.spool", max_bytes);
    ASSERT_TRUE(s) << s.error().message;
    spool_ = std::move(*s);
  }
  // The operation log in front of handlers that answer code 0: to the administrator 42 on
  // /api/r/<n>, to no one on /api/a/<n>.
  http::Engine& LoggedEngine(RecordPublisher publish) {
    engine_ = std::make_unique<http::Engine>();
    http::Engine& e = *engine_;
    e.Use(Logger(std::move(publish)));
    for (int i = 1; i <= 40; ++i) {
      e.Handle("POST", "/api/r/" + std::to_string(i), {[](http::Context& c) {
                 ActedAs(c, 42);
                 c.String(200, R"({"code":0})");
               }});
      e.Handle("POST", "/api/a/" + std::to_string(i), {[](http::Context& c) { c.String(200, R"({"code":0})"); }});
    }
    return e;
  }
  static void Post(const http::Engine& e, int n, std::string body = "{}", std::string_view group = "r",
                   std::string client_ip = "10.1.2.3") {
    http::Context c = Serve(e, Req{.method = "POST", .target = "/api/" + std::string(group) + "/" + std::to_string(n),
                                   .body = std::move(body), .client_ip = std::move(client_ip)});
    EXPECT_EQ(c.ResponseBody(), R"({"code":0})");
  }
  // Each from an address of its own: one address's records past a few a second are not published.
  void PostAnonymous(const http::Engine& e, int n) {
    Post(e, n, "{}", "a", "198.51.100." + std::to_string(++anonymous_sent_ % 250 + 1));
  }
  // 1 stored, 2 and 3 held when the sender closes within `limit`, 4 served during the shutdown:
  // what the log said meanwhile.
  std::string CloseWithRecordsWaiting(const http::Engine& e, std::chrono::milliseconds limit) {
    Post(e, 1);
    EXPECT_TRUE(sender_->Flush(5s));
    proxy_.SetHold(TcpProxy::Hold::kBoth);
    Post(e, 2);
    Post(e, 3);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(sender_->Close(limit));
    Post(e, 4);
    return ::testing::internal::GetCapturedStderr();
  }
  std::vector<std::string> StoredPaths() {
    std::vector<std::string> paths;
    for (const auto& body : admin_.Bodies(stream_)) paths.emplace_back(Parse(body).at("path").as_string());
    return paths;
  }

  TcpProxy proxy_{42221};
  testsupport::JetStreamAdmin admin_;
  std::string stream_;
  std::unique_ptr<nats::NatsClient> client_;
  std::unique_ptr<RecordSender> sender_;
  std::unique_ptr<http::Engine> engine_;
  int anonymous_sent_ = 0;
  testsupport::TempDir dir_;
  std::unique_ptr<spool::RecordSpool> spool_;
};

std::vector<std::string> Paths(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back("/api/r/" + std::to_string(i));
  return out;
}

TEST_F(RecordSenderOverNats, EveryRecordArrivesOnceInOrderAfterTheConnectionStalledAndWasCut) {
  struct Case {
    const char* name;
    TcpProxy::Hold hold;
    // The answers lost: the records sent together with the first waiting one reach the stream
    // too, however the queue handed them over.
    std::uint64_t fewest_stored_while_held, most_stored_while_held;
  };
  for (const auto& k : {Case{"nothing passes", TcpProxy::Hold::kBoth, 3, 3},
                        Case{"the answers are lost", TcpProxy::Hold::kReplies, 4, 11}}) {
    SCOPED_TRACE(k.name);
    http::Engine& e = LoggedEngine(Open().Publisher());
    for (int i = 1; i <= 3; ++i) Post(e, i);
    ASSERT_TRUE(sender_->Flush(5s));

    proxy_.SetHold(k.hold);
    for (int i = 4; i <= 11; ++i) Post(e, i);
    // Time for several attempts of the oldest waiting record to go unanswered; a busy machine
    // that makes fewer is waited for below.
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(sender_->Flush(0ms));
    EXPECT_TRUE(admin_.WaitForMessages(stream_, k.fewest_stored_while_held, 30s));
    EXPECT_LE(admin_.MessageCount(stream_), k.most_stored_while_held);

    proxy_.Cut();
    ASSERT_TRUE(sender_->Flush(20s));
    EXPECT_EQ(StoredPaths(), Paths(1, 11));
  }
}

// The lines of a captured log that are errors.
std::vector<std::string> ErrorLines(const std::string& log) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < log.size();) {
    std::size_t end = std::min(log.find('\n', at), log.size());
    std::string line = log.substr(at, end - at);
    if (line.find("level=error") != std::string::npos) out.push_back(line);
    at = end + 1;
  }
  return out;
}

TEST_F(RecordSenderOverNats, AnonymousRecordsFillOnlyTheirOwnRoomAndTheirLossesAreOneLine) {
  http::Engine& e = LoggedEngine(Open({.max_records = 2, .admin_records = 2}).Publisher());
  proxy_.SetHold(TcpProxy::Hold::kBoth);
  ::testing::internal::CaptureStderr();
  // Once the first administrator's record goes unanswered it goes to the spool, and the anonymous
  // records wait in their room for the spool to be sent: they fill it, and the next is lost.
  Post(e, 1);
  int anonymous = 0;
  while (sender_->AnonymousLost() == 0 && anonymous < 500) {
    PostAnonymous(e, ++anonymous % 11 + 1);
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(sender_->AnonymousLost(), 1u);
  Post(e, 2);  // to the spool, behind the first
  Post(e, 3);
  for (int i = 0; i < 3; ++i) PostAnonymous(e, 1);
  EXPECT_EQ(sender_->AnonymousLost(), 4u);

  proxy_.Cut();
  ASSERT_TRUE(sender_->Flush(20s));
  EXPECT_TRUE(sender_->Close(5s));
  std::vector<std::string> errors = ErrorLines(::testing::internal::GetCapturedStderr());
  // No administrator's record is lost; the anonymous ones are counted in one line, written within
  // a second or at the latest when the sender closes.
  std::vector<std::string> counted;
  for (const std::string& line : errors) {
    EXPECT_EQ(line.find("record lost"), std::string::npos) << line;
    EXPECT_EQ(line.find("administrators' records lost"), std::string::npos) << line;
    if (line.find("without an administrator lost") != std::string::npos) counted.push_back(line);
  }
  std::uint64_t total = 0;
  for (const std::string& line : counted) {
    EXPECT_NE(line.find("method=POST path=/api/a/"), std::string::npos) << line;
    std::size_t at = line.find("count=");
    ASSERT_NE(at, std::string::npos) << line;
    total += std::stoull(line.substr(at + 6));
  }
  EXPECT_EQ(total, 4u) << ::testing::PrintToString(errors);
  EXPECT_EQ(counted.size(), 1u) << ::testing::PrintToString(errors);
  // The administrators' records, once each and in order, whatever became of the anonymous
  // ones sent into the held connection.
  std::vector<std::string> administrators;
  for (const std::string& path : StoredPaths())
    if (path.starts_with("/api/r/")) administrators.push_back(path);
  EXPECT_EQ(administrators, Paths(1, 3));
}

TEST_F(RecordSenderOverNats, ARecordOverTheLargestMessageIsStoredWithItsBodyCut) {
  RecordSender& sender = Open();
  std::vector<std::string> built;
  http::Engine& e = LoggedEngine([&](std::string record, RecordOwner owner) {
    built.push_back(record);
    sender.Send(std::move(record), owner);
  });
  // An 8 MiB letter.
  std::string letter = R"({"title":"t","content":")" + std::string(8u << 20, 'x') + R"("})";
  Post(e, 1, letter);
  Post(e, 2);
  ASSERT_TRUE(sender.Flush(20s));

  std::vector<std::string> stored = admin_.Bodies(stream_);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_LE(stored[0].size(), client_->MaxPayload());
  boost::json::object original = Parse(built[0]), kept = Parse(stored[0]);
  ASSERT_EQ(kept.size(), original.size());
  for (const auto& [key, value] : original)
    if (key != "post_data") {
      EXPECT_EQ(kept.at(key), value) << key;
    }
  std::string whole(original.at("post_data").as_string()), post(kept.at("post_data").as_string());
  std::string mark = CutMark(whole.size());
  ASSERT_TRUE(post.ends_with(mark)) << post.substr(post.size() - 100);
  EXPECT_TRUE(whole.starts_with(post.substr(0, post.size() - mark.size())));
  EXPECT_GT(post.size(), client_->MaxPayload() / 2);
  EXPECT_EQ(stored[1], built[1]);
}

}  // namespace
}  // namespace plindor::middleware

namespace plindor::middleware {
namespace {

// The spool's own cases.
class RecordSenderWithSpool : public RecordSenderOverNats {
 protected:
  RecordSender& OpenSpooled(RecordSenderOptions options = {}, std::uint64_t max_bytes = 64u << 20) {
    return Open(options, max_bytes);
  }
  // A new process, as it were: sender, client and spool made again, on the same stream and file.
  RecordSender& Restart() {
    sender_.reset();
    client_.reset();
    OpenSpool();
    auto client = nats::NatsClient::Create(proxy_.NatsUrl(), stream_);
    EXPECT_TRUE(client) << client.error().message;
    if (!client) std::abort();
    client_ = std::move(*client);
    sender_ = std::make_unique<RecordSender>(
        *client_, RecordSenderOptions{.ack_timeout = 300ms, .first_retry = 20ms, .longest_retry = 100ms,
                                      .spool = spool_.get()});
    return *sender_;
  }
};

TEST_F(RecordSenderWithSpool, AStallSpoolsTheRecordsAndTheyArriveOnceInOrderWhenNatsAnswers) {
  for (TcpProxy::Hold hold : {TcpProxy::Hold::kBoth, TcpProxy::Hold::kReplies}) {
    SCOPED_TRACE(hold == TcpProxy::Hold::kBoth ? "nothing passes" : "the answers are lost");
    http::Engine& e = LoggedEngine(OpenSpooled().Publisher());
    for (int i = 1; i <= 3; ++i) Post(e, i);
    ASSERT_TRUE(sender_->Flush(5s));

    proxy_.SetHold(hold);
    for (int i = 4; i <= 10; ++i) Post(e, i);
    // Unanswered, they go to the spool; those after go behind them.
    ASSERT_TRUE(testsupport::WaitFor([&] { return spool_->records() >= 7; }, 30s)) << spool_->records();
    for (int i = 11; i <= 30; ++i) Post(e, i);
    ASSERT_TRUE(testsupport::WaitFor([&] { return spool_->records() >= 27; }, 30s)) << spool_->records();
    EXPECT_FALSE(sender_->Flush(0ms));

    proxy_.Cut();
    ASSERT_TRUE(sender_->Flush(30s));
    EXPECT_EQ(StoredPaths(), Paths(1, 30));
    EXPECT_EQ(spool_->records(), 0u);
  }
}

TEST_F(RecordSenderWithSpool, AFullQueueSpoolsTheRecordItCannotKeep) {
  http::Engine& e = LoggedEngine(OpenSpooled({.max_records = 0, .admin_records = 2}).Publisher());
  proxy_.SetHold(TcpProxy::Hold::kBoth);
  ::testing::internal::CaptureStderr();
  Post(e, 1);  // under way, unanswered
  Post(e, 2);  // the same
  Post(e, 3);  // no room: spooled in its place
  EXPECT_TRUE(testsupport::WaitFor([&] { return spool_->records() >= 1; }, 10s));
  for (int i = 4; i <= 6; ++i) Post(e, i);
  ASSERT_TRUE(testsupport::WaitFor([&] { return spool_->records() == 6; }, 30s)) << spool_->records();
  proxy_.Cut();
  ASSERT_TRUE(sender_->Flush(30s));
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("record lost"), std::string::npos) << log;
  EXPECT_EQ(log.find("records lost"), std::string::npos) << log;
  EXPECT_EQ(StoredPaths(), Paths(1, 6));
}

TEST_F(RecordSenderWithSpool, WhatWaitsAtTheStopIsSpooledAndTheNextStartSendsIt) {
  // 2 and 3 still under way at the close.
  std::string log = CloseWithRecordsWaiting(LoggedEngine(OpenSpooled().Publisher()), 2s);
  EXPECT_EQ(log.find("lost"), std::string::npos) << log;
  EXPECT_EQ(spool_->records(), 3u);

  proxy_.Cut();  // what the held link carried is gone with it
  Restart();
  ASSERT_TRUE(sender_->Flush(30s));
  EXPECT_EQ(StoredPaths(), Paths(1, 4));
  EXPECT_EQ(spool_->records(), 0u);
}

TEST_F(RecordSenderWithSpool, WhileTheSpoolHoldsRecordsEachIsWrittenThereBeforeFillReturns) {
  http::Engine& e = LoggedEngine(OpenSpooled().Publisher());
  Post(e, 1);
  ASSERT_TRUE(sender_->Flush(5s));
  EXPECT_FALSE(sender_->RecordsFirst());
  proxy_.SetHold(TcpProxy::Hold::kBoth);
  Post(e, 2);
  ASSERT_TRUE(testsupport::WaitFor([&] { return spool_->records() >= 1; }, 30s));
  // The Logger hands the record over before the answer from now on, and it is in the spool then:
  // a crash after the answer cannot take it.
  EXPECT_TRUE(sender_->RecordsFirst());
  for (int i = 3; i <= 5; ++i) {
    sender_->Send(Record("{}", "{}", "http://h/api/r/" + std::to_string(i)), RecordOwner::kAdministrator);
    EXPECT_EQ(spool_->records(), static_cast<std::size_t>(i - 1));
  }
  proxy_.Cut();
  ASSERT_TRUE(sender_->Flush(30s));
  EXPECT_EQ(StoredPaths(), (std::vector<std::string>{"/api/r/1", "/api/r/2", "/api/x", "/api/x", "/api/x"}));
  EXPECT_FALSE(sender_->RecordsFirst());
}

TEST_F(RecordSenderWithSpool, AFullSpoolHoldsTheRecordUntilNatsFreesRoomRatherThanLosingIt) {
  // An acknowledgement waits long, so that a record waits for room as long as NATS may answer.
  RecordSenderOptions options{.ack_timeout = 10s, .spool_after = 100ms};
  std::uint64_t one = 0;  // what one record takes in the spool
  {
    http::Engine& e = LoggedEngine(OpenSpooled(options).Publisher());
    proxy_.SetHold(TcpProxy::Hold::kBoth);
    Post(e, 2);
    ASSERT_TRUE(testsupport::WaitFor([&] { return spool_->records() == 1; }, 30s));
    one = spool_->bytes();
    Close();
    spool_.reset();
    std::filesystem::remove(dir_ / "records.spool");
    proxy_.Cut();
  }
  // Room for three, and none in memory: each record goes through the spool, the first while
  // NATS answers.
  options.max_records = options.admin_records = 0;
  http::Engine& e = LoggedEngine(OpenSpooled(options, one * 3 + one / 2).Publisher());
  Post(e, 1);
  ASSERT_TRUE(sender_->Flush(5s));
  proxy_.SetHold(TcpProxy::Hold::kBoth);
  std::thread posts([&] {
    for (int i = 2; i <= 8; ++i) Post(e, i);  // past the fourth, each waits for room
  });
  ASSERT_TRUE(testsupport::WaitFor([&] { return spool_->records() == 3; }, 30s)) << spool_->records();
  proxy_.SetHold(TcpProxy::Hold::kNothing);  // what was held goes on: the answers come
  posts.join();
  ASSERT_TRUE(sender_->Flush(30s));
  EXPECT_EQ(sender_->SpoolLost(), 0u);
  EXPECT_EQ(StoredPaths(), Paths(1, 8));
}

TEST_F(RecordSenderWithSpool, PastItsBoundARecordIsLostAndCountedInOneLine) {
  // Room for a few records: the rest are lost, counted.
  http::Engine& e = LoggedEngine(OpenSpooled({.max_records = 0, .admin_records = 1}, 1500).Publisher());
  proxy_.SetHold(TcpProxy::Hold::kBoth);
  ::testing::internal::CaptureStderr();
  constexpr int kPosts = 20;
  for (int i = 1; i <= kPosts; ++i) Post(e, i);
  ASSERT_TRUE(testsupport::WaitFor([&] { return sender_->SpoolLost() > 0; }, 10s));
  EXPECT_GT(spool_->records(), 0u);
  EXPECT_LE(spool_->bytes(), 1500u);
  proxy_.Cut();
  ASSERT_TRUE(sender_->Flush(30s));
  EXPECT_TRUE(sender_->Close(1s));
  std::vector<std::string> errors = ErrorLines(::testing::internal::GetCapturedStderr());
  std::uint64_t counted = 0;
  for (const std::string& line : errors) {
    EXPECT_EQ(line.find("record lost"), std::string::npos) << line;
    if (line.find("administrators' records lost (the spool is full") == std::string::npos) continue;
    std::size_t at = line.find("count=");
    ASSERT_NE(at, std::string::npos) << line;
    counted += std::stoull(line.substr(at + 6));
  }
  std::uint64_t lost = sender_->SpoolLost();
  EXPECT_EQ(counted, lost) << ::testing::PrintToString(errors);
  // The others arrive once each, in order.
  std::vector<std::string> stored = StoredPaths();
  EXPECT_EQ(stored.size() + lost, static_cast<std::size_t>(kPosts));
  std::vector<int> numbers;
  for (const std::string& path : stored) numbers.push_back(std::stoi(path.substr(path.rfind('/') + 1)));
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end())) << ::testing::PrintToString(stored);
  EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end()) << ::testing::PrintToString(stored);
}

}  // namespace
}  // namespace plindor::middleware

namespace plindor::spool {
namespace {

TEST(RecordSpool, KeepsItsRecordsInTheirOrderAcrossOpensWithinItsBoundForOneUserAtATime) {
  testsupport::TempDir dir;
  const std::string path = dir / "records.spool";
  auto record = [](std::uint64_t order, std::string body) {
    return SpooledRecord{.order = order, .subject = "s.admin_log", .msg_id = "id-" + body, .body = body};
  };
  {
    auto spool = RecordSpool::Open(path, 100);
    ASSERT_TRUE(spool) << spool.error().message;
    // Each record here takes 24 bytes: four fit, the fifth is past the bound.
    std::vector<SpooledRecord> records = {record(5, "bbbbb"), record(3, "aaaaa"), record(9, "ddddd"),
                                          record(9, "eeeee"), record(7, "ccccc")};
    auto kept = (*spool)->Append(records);
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_EQ(*kept, 4u);
    EXPECT_EQ((*spool)->bytes(), 96u);

    auto second = RecordSpool::Open(path, 100);
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().message.find("held by another running back end"), std::string::npos)
        << second.error().message;
  }
  auto spool = RecordSpool::Open(path, 100);
  ASSERT_TRUE(spool) << spool.error().message;
  EXPECT_EQ((*spool)->records(), 4u);
  EXPECT_EQ((*spool)->opened_order(), 9u);
  auto oldest = (*spool)->Oldest(10, 1 << 20);
  ASSERT_TRUE(oldest) << oldest.error().message;
  std::vector<std::string> bodies;
  for (const SpooledRecord& r : *oldest) bodies.push_back(r.body);
  // By order, then as appended.
  EXPECT_EQ(bodies, (std::vector<std::string>{"aaaaa", "bbbbb", "ddddd", "eeeee"}));
  ASSERT_TRUE((*spool)->Remove(std::vector<std::int64_t>{(*oldest)[0].row, (*oldest)[2].row}));
  EXPECT_EQ((*spool)->records(), 2u);
  EXPECT_EQ((*spool)->bytes(), 48u);
  // A batch is cut by its bytes, but never empty.
  auto one = (*spool)->Oldest(10, 1);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].body, "bbbbb");
  EXPECT_EQ((*one)[0].msg_id, "id-bbbbb");
}

}  // namespace
}  // namespace plindor::spool
