// Runs the real plindor binary for end-to-end tests: a temporary working folder with the message
// dictionary, a design-data folder and a ".env" pointing at the local servers (its own database,
// streams and a free port), started with a clean environment. The streams named in ".env" are
// deleted when the object goes away. Not shared between threads.
#pragma once

#include "tests/support/process.hpp"
#include "tests/support/services.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <string>

namespace testsupport {

// Makes the administrator tables that the back end needs to start in the database of `dsn`, where
// they are missing. A database that can't be opened is left to the back end to report.
void CreateAdminTables(const std::string& dsn);

class BackendDir {
 public:
  BackendDir();
  ~BackendDir();
  BackendDir(const BackendDir&) = delete;
  BackendDir& operator=(const BackendDir&) = delete;
  // Overrides or adds one ".env" line; an empty value writes "KEY=".
  void Set(const std::string& key, const std::string& value) { env_[key] = value; }
  // The ".env" value of a key; empty when none is set.
  std::string Get(const std::string& key) const {
    auto it = env_.find(key);
    return it == env_.end() ? std::string() : it->second;
  }
  // Sets a variable in the child's environment (which wins over ".env").
  void SetProcessEnv(const std::string& key, const std::string& value) { process_env_[key] = value; }
  // Starts the test build of the back end, with the seams the end-to-end tests of the checks use,
  // instead of the served binary.
  void UseTestSeams() { binary_ = PLINDOR_SEAMED_BIN; }
  // Start leaves the administrator tables to the test instead of making them.
  void LeaveAdminTablesOut() { admin_tables_ = false; }
  // Writes ".env", makes the administrator tables and starts the binary in the folder.
  std::unique_ptr<Process> Start();
  // True once the HTTP port accepts connections.
  bool WaitServing(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
    return WaitForPort(port_, timeout);
  }

  int port() const { return port_; }
  const TempDir& dir() const { return dir_; }
  std::string operator/(const std::string& name) const { return dir_ / name; }

 private:
  TempDir dir_;
  TempDatabase db_{"backend"};
  int port_;
  std::map<std::string, std::string> env_;
  std::map<std::string, std::string> process_env_;
  std::string binary_ = PLINDOR_BIN;
  bool admin_tables_ = true;
};

}  // namespace testsupport
