#include "plindor/config/cos.hpp"

#include "tests/support/cos_double.hpp"

#include "tests/config/conn_env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace plindor::config {
namespace {

TEST(ConnCos, BucketFromItsKeySignedWithTheSecrets) {
  testsupport::CosDouble store("AKIDx", "sk");
  store.Put("extra/1", "{}");
  auto c = NewObjectStore(EnvFromMap({{"COS_CHATLOG_BUCKETURL", store.url()}, {"COS_SECRETID", "AKIDx"}, {"COS_SECRETKEY", "sk"}}),
                          "COS_CHATLOG_BUCKETURL");
  ASSERT_TRUE(c.has_value()) << c.error().message;
  EXPECT_TRUE((*c)->GetObject("extra/1").has_value());
  EXPECT_TRUE(store.Requests().at(0).signature_ok);
}

TEST(ConnCos, UnsetBucketGivesTheWarning) {
  auto c = NewObjectStore(EnvFromMap({{"COS_SECRETID", "AKIDx"}}), "COS_BUCKETURL");
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().message, "没有配置cos，跳过初始化...");
}

// Downloads that arrive together before the client exists create it once.
TEST(ConnCos, ChatLogClientIsCreatedOnceOnFirstUse) {
  unsetenv("COS_CHATLOG_BUCKETURL");
  EXPECT_EQ(InitChatLogCOSClient(), nullptr);
  setenv("COS_CHATLOG_BUCKETURL", "http://127.0.0.1:9/", 1);
  EXPECT_EQ(ChatLogCOSClient(), nullptr);

  std::vector<CosPtr> got(8);
  std::vector<std::thread> threads;
  for (auto& slot : got) threads.emplace_back([&slot] { slot = InitChatLogCOSClient(); });
  for (auto& t : threads) t.join();
  ASSERT_NE(got[0], nullptr);
  for (const auto& c : got) EXPECT_EQ(c, got[0]);

  // Once created it is never replaced, whatever the setting says later.
  setenv("COS_CHATLOG_BUCKETURL", "http://127.0.0.2:9/", 1);
  EXPECT_EQ(InitChatLogCOSClient(), got[0]);
  EXPECT_EQ(ChatLogCOSClient(), got[0]);
  EXPECT_EQ(COSClient(), nullptr);
}

}  // namespace
}  // namespace plindor::config
