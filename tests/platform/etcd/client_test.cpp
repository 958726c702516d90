/*
 * Runs the etcd client against the etcd server at the test suite's address, so that server must be
 * up. Writes, reads, deletes and transactions are checked through the revisions, versions and
 * previous pairs they answer. Connection failures use an unused port and a double that stays
 * silent. Keys get unique names and are deleted at the end, which keeps runs from seeing each
 * other's data.
 */
#include "plindor/platform/etcd/client.hpp"

#include "tests/support/http_double.hpp"
#include "tests/support/process.hpp"
#include "tests/support/services.hpp"

#include <gtest/gtest.h>

namespace plindor::etcd {
namespace {

using namespace std::chrono_literals;

// Returns null after recording a failure, so each test asserts the pointer before using it. ASSERT
// macros cannot be used here because they need a function returning void.
std::unique_ptr<Client> Local() {
  auto c = Client::Connect(testsupport::kEtcdUrl, 3s);
  EXPECT_TRUE(c.has_value()) << c.error().message;
  return c ? std::move(*c) : nullptr;
}

TEST(Etcd, PutAnswersRevisionAndThePreviousPair) {
  auto etcd = Local();
  ASSERT_TRUE(etcd);
  std::string key = "morva/servers/loginparams/" + testsupport::UniqueName("gates");

  auto first = etcd->Put(key, "[1,2]");
  ASSERT_TRUE(first.has_value()) << first.error().message;
  EXPECT_GT(first->revision, 0);
  EXPECT_FALSE(first->previous.has_value());

  auto second = etcd->Put(key, "[3]");
  ASSERT_TRUE(second.has_value());
  // Revisions belong to the whole store and other writes may fall in between, so only their order
  // is compared. The version counts writes to this one key and can be checked exactly: 1, then 2.
  EXPECT_GT(second->revision, first->revision);
  ASSERT_TRUE(second->previous.has_value());
  EXPECT_EQ(second->previous->key, key);
  EXPECT_EQ(second->previous->value, "[1,2]");
  EXPECT_EQ(second->previous->version, 1);

  auto got = etcd->Get(key);
  ASSERT_TRUE(got.has_value());
  // The outer result says whether the call worked, the inner one whether the key exists. A missing
  // key is therefore a success holding nothing.
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ((*got)->value, "[3]");
  EXPECT_EQ((*got)->version, 2);

  EXPECT_EQ(etcd->Delete(key).value_or(-1), 1);
  auto gone = etcd->Get(key);
  ASSERT_TRUE(gone.has_value());
  EXPECT_FALSE(gone->has_value());
  // Deleting an absent key succeeds with a count of 0; the fallback of -1 keeps a failed call from
  // looking the same.
  EXPECT_EQ(etcd->Delete(key).value_or(-1), 0);
}

TEST(Etcd, ValuesRoundTripWhateverTheirBytes) {
  auto etcd = Local();
  ASSERT_TRUE(etcd);
  std::string key = testsupport::UniqueName("bytes");
  // Lengths 0 to 3 cover every base64 padding; the rest are texts the console stores.
  for (std::string value : {std::string(), std::string("a"), std::string("ab"), std::string("abc"),
                            std::string("白名单 {\"1\":[10001]}"), std::string("a\0b", 3)}) {
    // The last value holds a zero byte and is built with an explicit length of 3, since a plain
    // literal would end at "a". It must come back with all three bytes.
    ASSERT_TRUE(etcd->Put(key, value).has_value());
    auto got = etcd->Get(key);
    ASSERT_TRUE(got.has_value() && got->has_value());
    EXPECT_EQ((*got)->value, value);
  }
  etcd->Delete(key);
}

TEST(Etcd, PutAllWritesEveryPairInOneRevisionOrNone) {
  auto etcd = Local();
  ASSERT_TRUE(etcd);
  std::string a = testsupport::UniqueName("txn-a"), b = testsupport::UniqueName("txn-b");
  // Only the first key exists beforehand, so the previous pairs below also show that the answers
  // follow the order of the input.
  ASSERT_TRUE(etcd->Put(a, "old").has_value());

  auto r = etcd->PutAll({{a, "1"}, {b, "2"}});
  ASSERT_TRUE(r.has_value()) << r.error().message;
  ASSERT_EQ(r->size(), 2u);
  // Equal revisions show that both writes landed in a single transaction.
  EXPECT_EQ((*r)[0].revision, (*r)[1].revision);
  ASSERT_TRUE((*r)[0].previous.has_value());
  EXPECT_EQ((*r)[0].previous->value, "old");
  EXPECT_FALSE((*r)[1].previous.has_value());
  EXPECT_EQ((*etcd->Get(b))->value, "2");

  // etcd refuses a transaction that names one key twice; nothing of it lands.
  auto refused = etcd->PutAll({{a, "x"}, {b, "y"}, {a, "z"}});
  EXPECT_FALSE(refused.has_value());
  EXPECT_EQ((*etcd->Get(a))->value, "1");
  EXPECT_EQ((*etcd->Get(b))->value, "2");
  etcd->Delete(a);
  etcd->Delete(b);
}

TEST(Etcd, ConnectFailsWithinTheDialTimeout) {
  // Nothing listens; and a peer that accepts but never answers.
  int dead = testsupport::FreePort();
  EXPECT_FALSE(Client::Connect("http://127.0.0.1:" + std::to_string(dead), 3s).has_value());

  // The connection itself succeeds here, so only the time limit can end the attempt. The test sits
  // through that limit, hence 300 ms and not 3 s.
  testsupport::HttpDouble silent([](const testsupport::RecordedRequest&) { return testsupport::Reply{.hang = true}; });
  auto c = Client::Connect(silent.url(), 300ms);
  ASSERT_FALSE(c.has_value());
  EXPECT_FALSE(c.error().message.empty());
}

TEST(Etcd, EndpointWithoutSchemeIsHttp) {
  std::string url(testsupport::kEtcdUrl);
  // In an http address "://" is found at 4, so the cut starts at 7, the host. The client must put
  // the scheme back and drop the added slash for endpoint() to equal the original.
  auto c = Client::Connect(url.substr(url.find("://") + 3) + "/", 3s);
  ASSERT_TRUE(c.has_value()) << c.error().message;
  EXPECT_EQ((*c)->endpoint(), url);
}

}  // namespace
}  // namespace plindor::etcd
