// A back-end database with the three chat tables, installed as the shared handles (also as the
// one game database) for the chat services under test, and helpers that put rows into it. One
// per test.
#pragma once

#include "plindor/config/db.hpp"
#include "plindor/platform/orm/db.hpp"
#include "plindor/platform/orm/ddl.hpp"
#include "plindor/schema/model/chat_msg_log.hpp"
#include "plindor/schema/model/chat_report_log.hpp"
#include "plindor/schema/model/customer_service_chat_log.hpp"
#include "tests/support/services.hpp"

#include <gtest/gtest.h>

#include <string>

namespace plindor::service {

class ChatDatabases : public ::testing::Test {
 protected:
  void SetUp() override {
    auto h = orm::Open(db_.dsn());
    ASSERT_TRUE(h) << h.error().message;
    for (const orm::TableMeta* t : {&model::ChatReportLog::Meta(), &model::ChatMsgLog::Meta(),
                                    &model::CustomerServiceChatLog::Meta()})
      ASSERT_TRUE(orm::DB(*h).Exec(orm::CreateTableSql(*t)));
    config::Databases d;
    d.db = d.admin = d.login = *h;
    d.games[1] = *h;
    config::InstallDatabases(std::move(d));
  }
  void TearDown() override { config::InstallDatabases({}); }

  void Sql(const std::string& sql) {
    auto r = orm::DB(config::DB()).Exec(sql);
    ASSERT_TRUE(r) << r.error().message << "\n" << sql;
  }

 private:
  testsupport::TempDatabase db_{"chat"};
};

}  // namespace plindor::service
