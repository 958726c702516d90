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

TEST(ConnEtcd, UnreachableEndpointPanics) {
  for (std::string endpoint : {"http://127.0.0.1:" + std::to_string(testsupport::FreePort()), std::string()}) {
    try {
      NewEtcd(endpoint);
      ADD_FAILURE() << "no panic for " << endpoint;
    } catch (const log::Panic& p) {
      std::string text = p.what();
      EXPECT_TRUE(text.starts_with("连接Etcd不成功, err:")) << text;
      EXPECT_GT(text.size(), std::string("连接Etcd不成功, err:").size());
    }
  }
}

}  // namespace
}  // namespace plindor::config
