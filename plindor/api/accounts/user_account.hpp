// Handlers of the player accounts, their bans and the migration check between back ends.
// Stateless; any request thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void UserAccountList(http::Context& c);          // GET /api/userAccount/list
void UserAccountSearch(http::Context& c);        // GET /api/userAccount/searchList
void UserAccountGet(http::Context& c);           // GET /api/userAccount/get
void UserBan(http::Context& c);                  // POST /api/userAccount/userBan
void BanUserChat(http::Context& c);              // POST /api/userAccount/banUserChat
void UserAccountBanList(http::Context& c);       // GET /api/userAccount/banList
void CompatibilityTestVerify(http::Context& c);  // POST /api/userAccount/compatibilityTestVerify
void MigrateUserInfo(http::Context& c);          // POST /api/migrate/userInfo
void MigrateComplete(http::Context& c);          // POST /api/migrate/complete

}  // namespace plindor::api
