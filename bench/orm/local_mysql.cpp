/*
 * Creates a database on the local server when a ScratchDatabase is built and drops it on
 * destruction; both statements go through Exec, while Connect and dsn lead into the database
 * itself.
 */
#include "bench/orm/local_mysql.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace bench {
namespace {

constexpr const char* kHost = "127.0.0.1";
constexpr const char* kUser = "plindor";
constexpr const char* kPassword = "plindor";

// A null db selects no default database. Failure ends the process, so callers get a live handle,
// which they must close.
MYSQL* ConnectTo(const char* db) {
  MYSQL* m = mysql_init(nullptr);
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  // Runs at connect, so NOW() and TIMESTAMP values use +08:00 whatever the server's zone.
  mysql_options(m, MYSQL_INIT_COMMAND, "SET time_zone = '+08:00'");
  // The same connection settings as the pool's, so that only the layer differs.
  unsigned connect_timeout = 5, rw_timeout = 30;
  mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
  mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &rw_timeout);
  mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &rw_timeout);
  if (!mysql_real_connect(m, kHost, kUser, kPassword, db, kLocalMysqlPort, nullptr, 0)) {
    std::fprintf(stderr, "connect: %s\n", mysql_error(m));
    std::exit(1);
  }
  return m;
}

}  // namespace

// The process id keeps simultaneous runs apart: process 4321 gets bench_4321.
ScratchDatabase::ScratchDatabase() : name_("bench_" + std::to_string(getpid())) {
  Exec("CREATE DATABASE IF NOT EXISTS `" + name_ + "` CHARACTER SET utf8mb4");
}

ScratchDatabase::~ScratchDatabase() { Exec("DROP DATABASE IF EXISTS `" + name_ + "`"); }

std::string ScratchDatabase::dsn() const {
  return std::string(kUser) + ":" + kPassword + "@tcp(" + kHost + ":" + std::to_string(kLocalMysqlPort) + ")/" + name_ +
         "?charset=utf8mb4&parseTime=True&loc=Local";
}

MYSQL* ScratchDatabase::Connect() const { return ConnectTo(name_.c_str()); }

// Connects without a database because name_ doesn't exist yet at CREATE; table names in sql
// therefore need their database prefix.
void ScratchDatabase::Exec(const std::string& sql) const {
  MYSQL* m = ConnectTo(nullptr);
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) {
    std::fprintf(stderr, "%s: %s\n", sql.c_str(), mysql_error(m));
    std::exit(1);
  }
  mysql_close(m);
}

}  // namespace bench
