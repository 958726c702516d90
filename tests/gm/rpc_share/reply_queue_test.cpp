/*
 * Checks the in-process hand-over of game-server replies: a bounded queue, a map of message texts
 * by id, and the form in which a decoded reply is held. Senders wait up to a given time for a free
 * slot and then fail, while TryReceive returns at once. LogChan and MsgMap are globals shared by
 * the tests, so the test on LogChan drains it first, and the tests with threads build a small
 * queue of their own.
 */
#include "plindor/gm/rpc_share/reply_queue.hpp"

#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "plindor/platform/json/write.hpp"

namespace {

namespace r = plindor::rpc_share;
namespace n = plindor::nats;

// The number goes into MsgID, errCode and msgId alike, so both the order and the payload can be
// checked after the queue.
r::LogMsg Entry(int i) {
  n::ResponseGmAddMaterial reply;
  reply.errCode = i;
  reply.msgId = std::to_string(i);
  return {std::to_string(i), reply};
}

void Drain() {
  while (r::LogChan.TryReceive()) {
  }
}

TEST(LogChan, FillsToItsCapacityThenFailsClearlyInsteadOfBlocking) {
  Drain();
  ASSERT_EQ(r::LogChan.capacity(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(r::LogChan.Send(Entry(i), std::chrono::milliseconds(0))) << i;
  // Entries 0 to 999 have filled the queue, so this one, the 1,001st, uses up its 20 ms and fails.
  auto full = r::LogChan.Send(Entry(1000), std::chrono::milliseconds(20));
  ASSERT_FALSE(full);
  EXPECT_NE(full.error().message.find("full"), std::string::npos);
  EXPECT_EQ(r::LogChan.size(), 1000u);

  // Drained oldest first; an empty queue gives nothing without waiting.
  for (int i = 0; i < 1000; ++i) {
    auto m = r::LogChan.TryReceive();
    ASSERT_TRUE(m);
    ASSERT_EQ(m->MsgID, std::to_string(i));
    EXPECT_EQ(std::get<n::ResponseGmAddMaterial>(m->Data).errCode, i);
  }
  EXPECT_FALSE(r::LogChan.TryReceive());
}

TEST(LogChan, WaitingSenderGoesOnWhenTheListenerTakesOne) {
  r::ReplyQueue queue(2);
  ASSERT_TRUE(queue.Send(Entry(1), std::chrono::milliseconds(0)));
  ASSERT_TRUE(queue.Send(Entry(2), std::chrono::milliseconds(0)));
  // Starts as a failure, so the check at the end can pass only through the thread's own Send.
  plindor::Result<> sent = plindor::Fail("not sent");
  std::thread sender([&] { sent = queue.Send(Entry(3), std::chrono::seconds(30)); });
  // Give the sender the time to start waiting; the outcome does not depend on it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Whether the sender is already waiting or has yet to start, this frees the one slot it needs.
  auto first = queue.TryReceive();
  // The join must come before sent is read, or the read would race with the thread's write.
  sender.join();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->MsgID, "1");
  EXPECT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(queue.size(), 2u);
}

TEST(LogChan, ManySendersOneReceiver) {
  // Sixteen slots for 2,000 messages, so that senders are likely to meet a full queue and have to
  // wait.
  r::ReplyQueue queue(16);
  constexpr int kSenders = 4, kEach = 500;
  std::vector<std::thread> senders;
  std::atomic<int> failures{0};
  for (int s = 0; s < kSenders; ++s)
    senders.emplace_back([&, s] {
      // Sender 2, for example, sends 1000 to 1499: no two messages share an id, so the size of the
      // set counts them.
      for (int i = 0; i < kEach; ++i)
        if (!queue.Send(Entry(s * kEach + i), std::chrono::seconds(30))) ++failures;
    });
  std::set<std::string> seen;
  while (seen.size() < kSenders * kEach) {
    if (auto m = queue.TryReceive()) seen.insert(m->MsgID);
    else std::this_thread::yield();
  }
  for (auto& t : senders) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kSenders * kEach));
}

TEST(MsgMap, StoreReplaceAndTake) {
  r::StoreMsgText("id-a", "first");
  r::StoreMsgText("id-a", "second");  // two actions with one id: the later text wins
  r::StoreMsgText("id-b", "other");
  EXPECT_EQ(r::TakeMsgText("id-a"), "second");
  EXPECT_EQ(r::TakeMsgText("id-a"), std::nullopt);
  EXPECT_EQ(r::TakeMsgText("missing"), std::nullopt);
  {
    // Reading MsgMap directly needs its lock; the block gives it back before the next TakeMsgText.
    std::lock_guard lock(r::MsgMapLock);
    EXPECT_EQ(r::MsgMap.count("id-b"), 1u);
  }
  EXPECT_EQ(r::TakeMsgText("id-b"), "other");
}

TEST(HeldReply, NullRepliesByValueOrAbsent) {
  using std::nullopt;
  // gift and chat ban are held by value: a null reply becomes the empty reply
  EXPECT_TRUE(std::holds_alternative<n::ResponseGmSendGift>(r::HeldReply<n::ResponseGmSendGift>(nullopt)));
  EXPECT_TRUE(std::holds_alternative<n::ResponseGmChatForbid>(r::HeldReply<n::ResponseGmChatForbid>(nullopt)));
  // the others are absent
  EXPECT_TRUE(std::holds_alternative<std::monostate>(r::HeldReply<n::ResponseGmAddMaterial>(nullopt)));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(r::HeldReply<n::ResponseGmPlayer>(nullopt)));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(r::HeldReply<n::ResponseGmDelAccountId>(nullopt)));

  n::ResponseGmDelAccountId del;
  del.errCode = 2;
  del.msgId = "d";
  EXPECT_EQ(plindor::json::Serialize(r::ReplyJson(r::HeldReply(std::optional(del)))), R"({"errCode":2,"msgId":"d"})");
  // No reply is written as null, while an empty reply held by value is written as an object with
  // its default fields.
  EXPECT_EQ(plindor::json::Serialize(r::ReplyJson(r::ReplyData{})), "null");
  EXPECT_EQ(plindor::json::Serialize(r::ReplyJson(r::HeldReply<n::ResponseGmSendGift>(nullopt))),
            R"({"errCode":0,"msgId":""})");
}

}  // namespace
