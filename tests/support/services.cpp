/*
 * Builds names and DSNs for tests and runs SQL over short-lived connections to the local
 * MySQL-protocol server. TempDatabase ties them together: its constructor creates the database
 * under a name from UniqueName, and its destructor drops that same name, each through MysqlExec on
 * a connection of its own.
 */
#include "tests/support/services.hpp"

#include <mysql.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>

namespace testsupport {

std::string UniqueName(std::string_view prefix) {
  static std::atomic<unsigned> counter{0};
  auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  char buf[96];
  // The precision argument is needed because a string_view need not end in a null; pid, clock bits
  // and counter then tell processes and calls apart.
  std::snprintf(buf, sizeof buf, "%.*s_%d_%llx_%u", static_cast<int>(prefix.size()), prefix.data(),
                static_cast<int>(getpid()), static_cast<unsigned long long>(now & 0xffffff),
                counter.fetch_add(1));
  return buf;
}

std::string MysqlDsn(std::string_view database) {
  return std::string(kMysqlUser) + ":" + std::string(kMysqlPassword) + "@tcp(" + std::string(kMysqlHost) +
         ":" + std::to_string(kMysqlPort) + ")/" + std::string(database) +
         "?charset=utf8mb4&parseTime=True&loc=Local";
}

bool MysqlExec(const std::string& sql, std::string* error) {
  MYSQL* conn = mysql_init(nullptr);
  bool ok = mysql_real_connect(conn, std::string(kMysqlHost).c_str(), std::string(kMysqlUser).c_str(),
                               std::string(kMysqlPassword).c_str(), nullptr, kMysqlPort, nullptr,
                               CLIENT_MULTI_STATEMENTS) != nullptr;
  if (ok) ok = mysql_real_query(conn, sql.data(), sql.size()) == 0;
  if (ok) {
    // Drain every result of a multi-statement text.
    do {
      if (MYSQL_RES* res = mysql_store_result(conn)) mysql_free_result(res);
    } while (mysql_next_result(conn) == 0);
    // A failure in a second or later statement shows up only when mysql_next_result reaches it, so
    // the error number is checked after the loop.
    ok = mysql_errno(conn) == 0;
  }
  if (!ok && error) *error = mysql_error(conn);
  mysql_close(conn);
  return ok;
}

TempDatabase::TempDatabase(std::string_view prefix) : name_(UniqueName(prefix)) {
  MysqlExec("CREATE DATABASE `" + name_ + "` CHARACTER SET utf8mb4");
}

TempDatabase::~TempDatabase() { MysqlExec("DROP DATABASE IF EXISTS `" + name_ + "`"); }

}  // namespace testsupport
