// The administrator tables that every logged-in request reads (the account, its role and its
// session, in one statement). A database without one of them refuses every login and every token,
// so start-up looks for them and stops, naming the missing ones and the command that makes them.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/handle.hpp"

#include <string_view>
#include <vector>

namespace plindor::server {

const std::vector<std::string_view>& RequiredAdminTables();

// The required tables that `db` lacks, in list order.
Result<std::vector<std::string_view>> MissingAdminTables(const orm::HandlePtr& db);

// Ends the process with status 1 and one error line when the administrator database lacks a
// required table; a failed look-up is logged and start-up goes on.
void CheckAdminTables();

}  // namespace plindor::server
