// The local MariaDB of scripts/services for benchmarks: a scratch database made for one run and
// dropped at exit, and a raw Connector/C connection to it. Single-threaded set-up only.
#pragma once

#include <mysql.h>

#include <string>

namespace bench {

inline constexpr unsigned kLocalMysqlPort = 33061;

class ScratchDatabase {
 public:
  ScratchDatabase();
  ~ScratchDatabase();
  const std::string& name() const { return name_; }
  std::string dsn() const;
  // A raw connection to the database with the pool's settings (charset, zone, timeouts);
  // aborts on failure.
  MYSQL* Connect() const;
  void Exec(const std::string& sql) const;

 private:
  std::string name_;
};

}  // namespace bench
