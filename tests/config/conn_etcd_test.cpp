#include "plindor/config/etcd.hpp"

#include "plindor/platform/log/log.hpp"
#include "tests/support/process.hpp"
#include "tests/support/services.hpp"

#include <gtest/gtest.h>

namespace plindor::config {
namespace {

TEST(ConnEtcd, ConnectsToTheConfiguredEndpoint) {
  auto etcd = NewEtcd(testsupport::kEtcdUrl);
  ASSERT_TRUE(etcd);
  EXPECT_TRUE(etcd->Get("morva/servers/loginparams/none").has_value());
}

TEST(ConnEtcd, UnreachableEndpointPanicsNamingTheSetting) {
  const std::string port = std::to_string(testsupport::FreePort());
  struct Case {
    std::string endpoint, shown;
  } cases[] = {
      {"http://127.0.0.1:" + port, "ETCD_URL (http://127.0.0.1:" + port + ")"},
      {"http://root:Etcd-Secret@127.0.0.1:" + port, "ETCD_URL (http://127.0.0.1:" + port + ")"},
      {"", "ETCD_URL (not set)"},
  };
  for (const Case& c : cases) {
    try {
      NewEtcd(c.endpoint);
      ADD_FAILURE() << "no panic for " << c.endpoint;
    } catch (const log::Panic& p) {
      std::string text = p.what();
      const std::string start = "连接Etcd不成功: " + c.shown + ", err:";
      EXPECT_TRUE(text.starts_with(start)) << text;
      EXPECT_GT(text.size(), start.size());
      EXPECT_EQ(text.find("Etcd-Secret"), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace plindor::config
