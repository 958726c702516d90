// Endpoints of the local servers that scripts/services starts, and helpers that give each test
// its own database, key prefix or subject so tests can run in parallel.
#pragma once

#include <string>
#include <string_view>

namespace testsupport {

inline constexpr std::string_view kMysqlHost = "127.0.0.1";
inline constexpr int kMysqlPort = 33061;
inline constexpr std::string_view kMysqlUser = "plindor";
inline constexpr std::string_view kMysqlPassword = "plindor";
inline constexpr int kRedisPort = 63791;
inline constexpr std::string_view kNatsUrl = "nats://127.0.0.1:42221";
inline constexpr std::string_view kEtcdUrl = "http://127.0.0.1:23791";

// A name unique to this process and call, usable as a database name, key prefix or subject part.
std::string UniqueName(std::string_view prefix);

// A DSN in the back end's own form for a database of the local MariaDB.
std::string MysqlDsn(std::string_view database);

// Runs one statement on the local MariaDB as the test user (no database selected); returns false on error.
bool MysqlExec(const std::string& sql, std::string* error = nullptr);

// Creates a fresh database and drops it when the object goes away.
class TempDatabase {
 public:
  explicit TempDatabase(std::string_view prefix = "t");
  ~TempDatabase();
  TempDatabase(const TempDatabase&) = delete;
  TempDatabase& operator=(const TempDatabase&) = delete;
  const std::string& name() const { return name_; }
  std::string dsn() const { return MysqlDsn(name_); }

 private:
  std::string name_;
};

}  // namespace testsupport
