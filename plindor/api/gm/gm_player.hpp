// Handlers of the GM actions on one player: grants, the coin action, account deletion, the test
// login and the player deletion stub. Each runs on its request's task.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void AddMaterial(http::Context& c);
void AddEquipment(http::Context& c);
void AddGift(http::Context& c);
void AddCoin(http::Context& c);
void DeleteAccount(http::Context& c);
void OpenAccount(http::Context& c);
void DeletePlayer(http::Context& c);

}  // namespace plindor::api
