/*
 * Checks the COS client from the signature string up to whole downloads. The signing function is
 * compared with a fixed result, and the client then runs against a local store double that records
 * each request and whether its signature held. Objects are fetched both as one body and through a
 * sink that takes pieces. Each test sets up its own store and fills it before the client asks, so
 * the recorded requests belong to that test alone.
 */
#include "plindor/platform/cos/client.hpp"

#include "tests/support/cos_double.hpp"

#include <gtest/gtest.h>

#include <ctime>

namespace plindor::cos {
namespace {

// Worked out by hand with `openssl dgst -sha1 -hmac`, step by step.
TEST(CosSign, KnownAnswer) {
  // The path has a space and the header name has capitals, while the expected string lists the
  // header as "host". Both time fields carry the same pair, 3600 seconds apart.
  SignInput in{"GET",
               "/chat/2024 01.log",
               {{"response-content-type", "text/plain"}},
               {{"Host", "bucket-1250000000.cos.ap-guangzhou.myqcloud.com"}},
               1700000000,
               1700003600};
  EXPECT_EQ(Authorization({"AKIDtest", "keytest"}, in),
            "q-sign-algorithm=sha1&q-ak=AKIDtest&q-sign-time=1700000000;1700003600&q-key-time=1700000000;1700003600"
            "&q-header-list=host&q-url-param-list=response-content-type"
            "&q-signature=86c34b0150834bc30d34cf4c19e85bbf361d3d21");
}

TEST(CosClient, GetsObjectsWithASignatureTheServiceAccepts) {
  testsupport::CosDouble store("AKIDreal", "secret-key");
  store.Put("chatlog/2024010112.log", "line1\nline2\n");
  store.Put("battle/房间 7", "{\"dps\":1}");
  auto client = Client::Create(store.url(), {"AKIDreal", "secret-key"});
  ASSERT_TRUE(client.has_value()) << client.error().message;

  // The third key is the second with a leading slash. Nothing was stored under that spelling, so
  // it succeeds only if both forms reach the same object.
  for (std::string key : {"chatlog/2024010112.log", "battle/房间 7", "/battle/房间 7"}) {
    auto obj = (*client)->GetObject(key);
    ASSERT_TRUE(obj.has_value()) << key << ": " << obj.error().message;
    EXPECT_EQ(obj->content_length, static_cast<std::int64_t>(obj->body.size()));
  }
  // This is the fourth fetch after the three of the loop, which the request count below relies on.
  EXPECT_EQ((*client)->GetObject("chatlog/2024010112.log")->body, "line1\nline2\n");

  auto seen = store.Requests();
  ASSERT_EQ(seen.size(), 4u);
  for (const auto& r : seen) EXPECT_TRUE(r.signature_ok) << r.request.target << ": " << r.why;
  // Index 1 is the second key of the loop. Slashes stay as separators, the Chinese characters
  // become escaped UTF-8 bytes, and the space becomes %20, not a plus sign.
  EXPECT_EQ(seen[1].request.path, "/battle/%E6%88%BF%E9%97%B4%207");
}

TEST(CosClient, RejectedOrMissingObjectsAreErrors) {
  testsupport::CosDouble store("AKIDreal", "secret-key");
  store.Put("a.log", "x");
  struct Case {
    Credentials credentials;
    std::string key;
    std::string fragment;
  };
  // The first case signs correctly and fails only on the key. The other two ask for an object that
  // exists, so only the credentials can cause the refusal.
  for (const auto& c : std::vector<Case>{
           {{"AKIDreal", "secret-key"}, "missing.log", "404 NoSuchKey(Message: The specified key does not exist.)"},
           {{"AKIDreal", "wrong-key"}, "a.log", "403 SignatureDoesNotMatch"},
           {{"AKIDother", "secret-key"}, "a.log", "403 SignatureDoesNotMatch"},
       }) {
    // An address with a trailing slash must lead to the same answers as one without.
    auto client = Client::Create(store.url() + "/", c.credentials);
    ASSERT_TRUE(client.has_value());
    auto r = (*client)->GetObject(c.key);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message.find(c.fragment), std::string::npos) << r.error().message;
    // The message is built for people to read, so the signing secret must not appear in it.
    EXPECT_EQ(r.error().message.find("secret-key"), std::string::npos);
  }
}

TEST(CosClient, ExpiredSignatureIsRefused) {
  testsupport::CosDouble store("id", "key");
  store.Put("a", "x");
  // The injected clock runs two hours behind, so the signature is out of date on arrival and the
  // test need not wait.
  auto client = Client::Create(store.url(), {"id", "key"}, [] { return std::int64_t(std::time(nullptr)) - 7200; });
  ASSERT_TRUE(client.has_value());
  EXPECT_FALSE((*client)->GetObject("a").has_value());
  // The recorded reason shows that age caused the refusal, which a bare failure would not.
  EXPECT_EQ(store.Requests().at(0).why, "expired");
}

TEST(CosClient, BucketAddressMustBeAnHttpUrl) {
  // In turn: empty, no scheme, a scheme other than HTTP, and a scheme without a host.
  for (std::string bad : {"", "bucket.example.com", "ftp://bucket.example.com", "https://"})
    EXPECT_FALSE(Client::Create(bad, {"id", "key"}).has_value()) << bad;
}

}  // namespace
}  // namespace plindor::cos

namespace plindor::cos {
namespace {

TEST(CosClient, StreamsAnObjectAndReportsWhatBreaks) {
  testsupport::CosDouble store("id", "key");
  std::string content(200000, 'c');
  store.Put("a/20240302/chat.2024030123.log", content);
  store.PutFault("fault.log");
  store.PutCutShort("cut.log", content, 5000);
  auto client = Client::Create(store.url(), {"id", "key"});
  ASSERT_TRUE(client);

  std::int64_t announced = 0;
  std::string got;
  // The callbacks write to announced and got by reference, so one sink serves each download below
  // once those two are reset.
  ObjectSink sink{.begin =
                      [&](std::int64_t n) {
                        announced = n;
                        return true;
                      },
                  .body =
                      [&](std::string_view piece) {
                        got.append(piece);
                        return true;
                      }};
  ASSERT_TRUE((*client)->GetObjectStream("a/20240302/chat.2024030123.log", sink));
  EXPECT_EQ(announced, static_cast<std::int64_t>(content.size()));
  // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 200000 bytes.
  EXPECT_TRUE(got == content);

  struct Case {
    std::string key, fragment;
    bool begins;
  };
  for (const Case& c : std::vector<Case>{{"missing.log", "404 NoSuchKey(Message: The specified key does not exist.)", false},
                                         {"fault.log", "500 InternalError(Message: We encountered an internal error.)", false},
                                         {"cut.log", "GET", true}}) {
    // The value -2 marks that begin has not run: if it is still there after the call, no length
    // was announced.
    announced = -2;
    got.clear();
    auto r = (*client)->GetObjectStream(c.key, sink);
    ASSERT_FALSE(r) << c.key;
    EXPECT_NE(r.error().message.find(c.fragment), std::string::npos) << r.error().message;
    EXPECT_EQ(announced != -2, c.begins) << c.key;
    // The cut object is left out here because part of its content may have reached the sink before
    // the failure. A caller must therefore treat what it received as incomplete when the result is
    // an error.
    if (!c.begins) {
      EXPECT_TRUE(got.empty()) << c.key << ": an error document is no object content";
    }
  }
  // The call that returns a whole body must fail as well, not hand back the part that arrived.
  EXPECT_FALSE((*client)->GetObject("cut.log"));
}

}  // namespace
}  // namespace plindor::cos
