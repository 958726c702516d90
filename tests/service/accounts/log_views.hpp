// The back-end log tables in game database 1 (which also serves as the back-end database), two
// game databases with players for the nicknames, and the Elasticsearch stand-in installed as the
// shared client. One per test; times are read in the China zone.
#pragma once

#include "plindor/config/elastic.hpp"
#include "plindor/data/user_cache.hpp"
#include "plindor/elastic/client.hpp"
#include "plindor/platform/orm/ddl.hpp"
#include "plindor/utility/serializer.hpp"
#include "tests/support/es_double.hpp"
#include "tests/support/game_databases.hpp"
#include "tests/support/zone.hpp"

#include <boost/json/parse.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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

  // Each view, whose first row is of a player no game database holds, answers the error while
  // the second game database cannot be read, and that player without a nickname once it can.
  void ExpectNicknameReadFailures(
      const std::vector<std::pair<const char*, std::function<utility::Response()>>>& views) {
    // No miss kept, so that every view reads the player again.
    const std::chrono::seconds kept = data::MissesKeptFor();
    data::KeepMissesFor(std::chrono::seconds(0));
    struct Restore {
      std::chrono::seconds kept;
      ~Restore() { data::KeepMissesFor(kept); }
    } restore{kept};
    for (const auto& [name, view] : views) {
      Sql(2, "RENAME TABLE player_attr TO player_attr_away");
      auto failed = view();
      Sql(2, "RENAME TABLE player_attr_away TO player_attr");
      EXPECT_EQ(failed.code, 40001) << name;
      EXPECT_EQ(failed.msg, "查询出错 nickName") << name;
      EXPECT_NE(failed.error.find("player_attr"), std::string::npos) << name << ": " << failed.error;
      auto read = view();
      ASSERT_EQ(read.code, 0) << name << ": " << read.msg << " " << read.error;
      EXPECT_EQ(read.data->at("list").at(0).at("nickName"), "") << name;
    }
  }

  testsupport::EsDouble es;
  testsupport::ScopedZone zone_{"Asia/Shanghai"};
};

}  // namespace plindor::service
