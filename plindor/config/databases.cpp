/*
 * Opens the databases at start-up: LoadDatabases reads the settings from the environment, and
 * InstallDatabases publishes the result.
 */
#include "plindor/config/connections.hpp"
#include "plindor/config/db.hpp"
#include "plindor/config/env.hpp"
#include "plindor/platform/log/log.hpp"

namespace plindor::config {

// The lambdas fill DatabaseOpener by position: open first, then attach_replica.
DatabaseOpener OrmOpener() {
  return {
      [](std::string_view dsn, const orm::PoolOptions& o) { return orm::Open(dsn, o); },
      [](orm::Handle& h, std::string_view dsn, const orm::PoolOptions& o) { return orm::AttachReplica(h, dsn, o); },
  };
}

void OpenDatabases() {
  auto loaded = LoadDatabases([](const std::string& key) { return Getenv(key.c_str()); }, OrmOpener());
  // Fatal must not return, as the next line dereferences the result.
  if (!loaded) log::Fatal("{}", loaded.error().message);
  InstallDatabases(std::move(*loaded));
}

}  // namespace plindor::config
