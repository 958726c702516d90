#include "plindor/platform/orm/sql_log.hpp"

#include <gtest/gtest.h>

namespace plindor::orm {
namespace {

TEST(RenderForLog, WritesValuesAndMasksSecrets) {
  struct Case {
    std::string sql;
    std::vector<Value> args;
    std::string want;
  };
  const Case cases[] = {
      {"SELECT * FROM `t` WHERE `t`.`id` = ? AND `t`.`name` = ?", {7, "o'k\\"},
       "SELECT * FROM `t` WHERE `t`.`id` = 7 AND `t`.`name` = 'o\\'k\\\\'"},
      {"UPDATE `admin_users` SET `password_digest`=?,`updated_at`=? WHERE `id` = ?",
       {"$2a$10$hash", Time::FromWall(2025, 1, 15, 10, 0, 0), 3},
       "UPDATE `admin_users` SET `password_digest`='****',`updated_at`='2025-01-15 10:00:00' WHERE `id` = 3"},
      {"SELECT 1 FROM u WHERE sessionkey IN (?,?) OR password LIKE ?", {"a", "b", "c"},
       "SELECT 1 FROM u WHERE sessionkey IN ('****','****') OR password LIKE '****'"},
      // The layer marks values of INSERT column lists; the mark alone is enough.
      {"INSERT INTO `u` (`name`,`password`) VALUES (?,?)", {"n", Secret("pw")},
       "INSERT INTO `u` (`name`,`password`) VALUES ('n','****')"},
      // Placeholders inside literals, identifiers and comments are text.
      {"SELECT '?', `a?b`, \"?\" /* ? */ FROM t WHERE x = ? -- ?\n", {nullptr},
       "SELECT '?', `a?b`, \"?\" /* ? */ FROM t WHERE x = NULL -- ?\n"},
      {"SELECT ?, ?", {true, 1.5}, "SELECT true, 1.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(RenderForLog(c.sql, c.args), c.want) << c.sql;
}

TEST(RenderForLog, LeavesMissingValuesAsPlaceholders) {
  std::vector<Value> one{1};
  EXPECT_EQ(RenderForLog("SELECT ?, ?", one), "SELECT 1, ?");
}

}  // namespace
}  // namespace plindor::orm
