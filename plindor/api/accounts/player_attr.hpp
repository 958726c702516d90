// Handlers of the player views: attributes, the level ranking, equipment and sign-ins.
// Stateless; any request thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void PlayerAttrGet(http::Context& c);     // GET /api/playerAttr/get
void PlayerAttrGetAll(http::Context& c);  // GET /api/playerAttr/getAll
void LevelRanking(http::Context& c);      // GET /api/ranking/levelRanking
void PlayerEquipments(http::Context& c);  // GET /api/playerMaterial/equipments
void SigninCount(http::Context& c);       // GET /api/signin/count

}  // namespace plindor::api
