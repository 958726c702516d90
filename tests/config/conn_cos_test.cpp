#include "plindor/config/cos.hpp"

#include "tests/support/cos_double.hpp"

#include "tests/config/conn_env.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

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

// What is wrong with the chat-log client of a process that has none yet; empty when nothing.
std::string ChatLogClientFault() {
  unsetenv("COS_CHATLOG_BUCKETURL");
  if (InitChatLogCOSClient() != nullptr) return "created while its bucket is unset";
  setenv("COS_CHATLOG_BUCKETURL", "http://127.0.0.1:9/", 1);
  if (ChatLogCOSClient() != nullptr) return "created before its first use";

  std::vector<CosPtr> got(8);
  std::vector<std::thread> threads;
  for (auto& slot : got) threads.emplace_back([&slot] { slot = InitChatLogCOSClient(); });
  for (auto& t : threads) t.join();
  if (got[0] == nullptr) return "not created on first use";
  for (const auto& c : got)
    if (c != got[0]) return "created more than once";

  // Once created it is never replaced, whatever the setting says later.
  setenv("COS_CHATLOG_BUCKETURL", "http://127.0.0.2:9/", 1);
  if (InitChatLogCOSClient() != got[0] || ChatLogCOSClient() != got[0]) return "replaced";
  if (COSClient() != nullptr) return "the main bucket's client was created with it";
  return "";
}

// Downloads that arrive together before the client exists create it once. The client lives as
// long as the process, so the check runs in a fresh one (re-started, not forked) whatever ran here.
TEST(ConnCos, ChatLogClientIsCreatedOnceOnFirstUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string fault = ChatLogClientFault();
        std::fputs(fault.c_str(), stderr);
        std::exit(fault.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");  // a fault is named on standard error
}

}  // namespace
}  // namespace plindor::config
