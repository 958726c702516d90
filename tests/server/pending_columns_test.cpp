// The start-up look at the columns `plindor-schema apply` would widen: one line per declared
// column, however many handles or tables of a family hold it, and none once the tool has run.
#include "plindor/server/pending_columns.hpp"

#include "plindor/platform/orm/db.hpp"
#include "plindor/platform/orm/ddl.hpp"
#include "plindor/schema/apply.hpp"
#include "plindor/schema/model/login_log.hpp"
#include "plindor/schema/query/query.hpp"
#include "tests/support/services.hpp"

#include <gtest/gtest.h>

namespace plindor::server {
namespace {

class PendingColumns : public ::testing::Test {
 protected:
  void SetUp() override {
    auto h = orm::Open(db_.dsn());
    ASSERT_TRUE(h) << h.error().message;
    handle_ = *h;
    for (const std::string& ddl : schema::SchemaFor(query::kBackend)) Sql(ddl);
  }
  void Sql(const std::string& sql) {
    auto r = orm::DB(handle_).Exec(sql);
    ASSERT_TRUE(r) << r.error().message << "\n" << sql;
  }

  testsupport::TempDatabase db_{"pw"};
  orm::HandlePtr handle_;
};

TEST_F(PendingColumns, EachColumnToWidenIsNamedOnceWithTheTool) {
  EXPECT_EQ(PendingWideningLines({{handle_, query::kBackend}}), std::vector<std::string>{}) << "as declared";

  // The operation records' client address as an older release made it, and two month tables of
  // one family with a shorter channel.
  Sql("ALTER TABLE admin_logs MODIFY access_ip varchar(20) NOT NULL");
  for (const char* month : {"login_logs_202401", "login_logs_202402"}) {
    Sql(orm::CreateTableSql(model::LoginLog::Meta(), month));
    Sql(std::string("ALTER TABLE ") + month + " MODIFY channel_id varchar(64) DEFAULT '0'");
  }
  // Two settings naming one database, one of them with another home too.
  orm::HandlePtr second = *orm::Open(db_.dsn());
  const auto lines = PendingWideningLines({{handle_, query::kBackend}, {second, query::kBackend | query::kAdmin},
                                           {handle_, query::kBackend}, {nullptr, query::kGame}});
  ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
  EXPECT_EQ(lines[0],
            "column admin_logs.access_ip is varchar(20) where this version declares varchar(64): a longer value "
            "fails its write until `plindor-schema apply` has widened it");
  EXPECT_EQ(lines[1],
            "column login_logs.channel_id is varchar(64) where this version declares varchar(128) (in "
            "login_logs_202401, login_logs_202402): a longer value fails its write until `plindor-schema apply` "
            "has widened it");

  // Another difference is the tool's to list, not a column to widen.
  Sql("ALTER TABLE admin_logs MODIFY method varchar(64) NULL");
  EXPECT_EQ(PendingWideningLines({{handle_, query::kBackend}}).size(), 2u);

  std::vector<std::string> said;
  (void)schema::Apply(schema::Targets([&](const std::string& k) { return k == "MYSQL_DSN" ? db_.dsn() : ""; }),
                      [&](const std::string& l) { said.push_back(l); });
  EXPECT_EQ(PendingWideningLines({{handle_, query::kBackend}}), std::vector<std::string>{})
      << testing::PrintToString(said);
}

}  // namespace
}  // namespace plindor::server
