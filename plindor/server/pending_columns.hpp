// Columns this version declares longer than a database still holds them: until `plindor-schema
// apply` widens them, a value past the old length fails its write (an IPv6 address in
// admin_logs.access_ip). Start-up names each such column once, with that command, and goes on.
#pragma once

#include "plindor/platform/orm/handle.hpp"

#include <string>
#include <vector>

namespace plindor::server {

// A database of the back end and the tables it holds (query::Home bits).
struct SchemaHome {
  orm::HandlePtr db;
  unsigned homes = 0;
};

// One line per declared column the schema tool would widen in any of `dbs`, or per failed
// look-up; several handles of one database, or several tables of one family, give one line.
std::vector<std::string> PendingWideningLines(const std::vector<SchemaHome>& dbs);

// Logs those lines as warnings, for the shared handles; never stops start-up.
void CheckPendingWidenings();

}  // namespace plindor::server
