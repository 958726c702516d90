// The schema tool's work: the CREATE TABLE text of every declared table, and creating the
// configured databases and the tables that belong in each. Runs once, from the main thread.
#pragma once

#include "plindor/config/server_numbers.hpp"
#include "plindor/platform/error.hpp"

#include <functional>
#include <string>
#include <vector>

namespace plindor::schema {

// One database the configuration names and the tables that belong in it.
struct Target {
  std::string key;                 // the environment key, "MYSQL_DSN"
  std::string dsn;
  unsigned homes = 0;              // query::Home bits
  std::vector<std::string> ddl;    // CREATE TABLE statements, in the root's order
};

// The CREATE TABLE statements of the tables of the given homes (account shards as 1 to 4).
std::vector<std::string> SchemaFor(unsigned homes);
// The databases of MYSQL_DSN, ADMIN_MYSQL_DSN, MYSQL_LOGIN_DSN, MYSQL_MORVA_DSN and the numbered
// MYSQL_MORVA<n>_DSN (four numbers in a row without one end the scan); unset keys are skipped.
// Several keys naming one database merge into one target.
std::vector<Target> Targets(const config::EnvLookup& env);
// Creates each target's database if missing, then its tables; `say` gets one line per step,
// DSNs in it masked.
Result<void> Apply(const std::vector<Target>& targets, const std::function<void(const std::string&)>& say);

}  // namespace plindor::schema
