#include "plindor/config/connections.hpp"
#include "plindor/config/db.hpp"
#include "plindor/config/env.hpp"
#include "plindor/platform/log/log.hpp"

namespace plindor::config {

void OpenDatabases() {
  DatabaseOpener real{
      [](std::string_view dsn, const orm::PoolOptions& o) { return orm::Open(dsn, o); },
      [](orm::Handle& h, std::string_view dsn, const orm::PoolOptions& o) { return orm::AttachReplica(h, dsn, o); },
  };
  auto loaded = LoadDatabases([](const std::string& key) { return Getenv(key.c_str()); }, real,
                              [](std::string_view dsn) { return orm::MaskDsn(dsn); });
  if (!loaded) log::Fatal("{}", loaded.error().message);
  InstallDatabases(std::move(*loaded));
}

}  // namespace plindor::config
