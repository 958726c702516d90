// The back-end log tables in game database 1 (which also serves as the back-end database), two
// game databases with players for the nicknames, and the Elasticsearch stand-in installed as the
// shared client. One per test; times are read in the China zone.
#pragma once

#include "plindor/config/elastic.hpp"
#include "plindor/elastic/client.hpp"
#include "plindor/platform/orm/ddl.hpp"
#include "tests/support/es_double.hpp"
#include "tests/support/game_databases.hpp"
#include "tests/support/zone.hpp"

#include <boost/json/parse.hpp>

#include <cstdlib>
#include <string>

namespace plindor::service {

class LogViews : public testsupport::GameDatabases {
 protected:
  void SetUp() override {
    GameDatabases::SetUp();
    ::unsetenv("ELASTIC_TOPIC");
    for (const std::string& ddl : schema::SchemaFor(query::kBackend)) Sql(1, ddl);
    auto client = elastic::Client::Create({es.url(), "", "", es.ca_file()});
    ASSERT_TRUE(client) << client.error().message;
    config::InstallElastic(std::move(*client));
  }
  void TearDown() override {
    config::InstallElastic(nullptr);
    GameDatabases::TearDown();
  }
  template <orm::Record R>
  void CreateAs(const std::string& table) {
    Sql(1, orm::CreateTableSql(R::Meta(), table));
  }
  static boost::json::object Doc(std::string_view text) { return boost::json::parse(text).as_object(); }

  testsupport::EsDouble es;
  testsupport::ScopedZone zone_{"Asia/Shanghai"};
};

}  // namespace plindor::service
