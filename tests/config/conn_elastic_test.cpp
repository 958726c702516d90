#include "plindor/config/elastic.hpp"

#include "tests/support/es_double.hpp"

#include "tests/config/conn_env.hpp"

#include <gtest/gtest.h>

namespace plindor::config {
namespace {

TEST(ConnElastic, AnyAnswerToTheInfoRequestGivesAClient) {
  testsupport::EsDouble es("elastic", "right");
  // A wrong password still gets an answer (401): that counts as reachable.
  for (std::string password : {"right", "wrong"}) {
    auto c = NewElastic(EnvFromMap({{"ELASTIC_ADDR", es.url()},
                                 {"ELASTIC_USERNAME", "elastic"},
                                 {"ELASTIC_PASSWORD", password},
                                 {"ELASTIC_CA_FILE", es.ca_file()}}));
    ASSERT_TRUE(c.has_value()) << c.error().message;
    EXPECT_EQ((*c)->addr(), es.url());
  }
  EXPECT_EQ(es.Requests().size(), 2u);
  EXPECT_EQ(es.Requests().front().path, "/");
}

TEST(ConnElastic, MissingOrUnusableServerOnlyWarns) {
  testsupport::EsDouble es;
  std::string dead = "https://127.0.0.1:" + std::to_string(testsupport::FreePort());
  struct Case {
    std::map<std::string, std::string> env;
    std::string warning_prefix;
  };
  for (const auto& c : std::vector<Case>{
           {{}, "没有配置elastic，跳过初始化..."},
           {{{"ELASTIC_ADDR", dead}}, "连接elastic[" + dead + "]不成功, getting response err:"},
           // The server's certificate is not trusted without the test CA.
           {{{"ELASTIC_ADDR", es.url()}}, "连接elastic[" + es.url() + "]不成功, getting response err:"},
           {{{"ELASTIC_ADDR", es.url()}, {"ELASTIC_CA_FILE", "/nonexistent.pem"}},
            "连接elastic[" + es.url() + "]不成功, err:elastic: cannot read the CA file"},
       }) {
    auto r = NewElastic(EnvFromMap(c.env));
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().message.starts_with(c.warning_prefix)) << r.error().message;
  }
}

}  // namespace
}  // namespace plindor::config
