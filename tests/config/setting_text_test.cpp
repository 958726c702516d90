/*
 * Checks two helpers for text about settings: one shows a setting's name with its value, the other
 * takes user names and passwords out of the URLs in a text.
 */
#include "plindor/config/setting_text.hpp"

#include <gtest/gtest.h>

namespace plindor::config {
namespace {

TEST(SettingText, NamesTheSettingAndWhatItHolds) {
  EXPECT_EQ(SettingText("ETCD_URL", "http://127.0.0.1:2379"), "ETCD_URL (http://127.0.0.1:2379)");
  EXPECT_EQ(SettingText("ETCD_URL", ""), "ETCD_URL (not set)");
  // The default appears only while the value is empty.
  EXPECT_EQ(SettingText("NATS_URL", "", "nats://127.0.0.1:4222"), "NATS_URL (not set; default nats://127.0.0.1:4222)");
  EXPECT_EQ(SettingText("NATS_URL", "nats://h:1", "nats://127.0.0.1:4222"), "NATS_URL (nats://h:1)");
}

TEST(RemoveCredentials, LeavesNoUserOrPasswordOfTheUrls) {
  // In root:p@s/s:w@h:2379/ the host starts after the last '@'. In a comma-separated list each
  // address loses its own credentials, with or without a scheme.
  const std::pair<std::string, std::string> urls[] = {
      {"nats://127.0.0.1:4222", "nats://127.0.0.1:4222"},
      {"nats://user:pw@127.0.0.1:4222", "nats://127.0.0.1:4222"},
      {"nats://token@h:4222", "nats://h:4222"},
      {"user:pw@h:4222", "h:4222"},
      // a password holding '@', '/' or ':' unescaped goes whole
      {"http://root:p@s/s:w@h:2379/", "http://h:2379/"},
      {"nats://a:pw1@h1:4222,nats://h2:4222,b:pw2@h3:4222", "nats://h1:4222,nats://h2:4222,h3:4222"},
      {"", ""},
  };
  // The first argument is the text to change, the second the URLs whose credentials must go.
  for (const auto& [in, want] : urls) EXPECT_EQ(RemoveCredentials(in, in), want) << in;

  // A library error quoting the address it called, path and all.
  EXPECT_EQ(RemoveCredentials("POST \"http://root:Secret@h:2379/v3/maintenance/status\": refused", "http://root:Secret@h:2379"),
            "POST \"http://h:2379/v3/maintenance/status\": refused");
}

}  // namespace
}  // namespace plindor::config
