// Handlers of the GM console's settings, design dictionaries and role figures, and of the GM
// routes that accept a request and change nothing. Any request thread.
#pragma once

namespace plindor::http {
class Context;
}

namespace plindor::api {

void GetConfig(http::Context& c);          // GET /api/gm/config
void GetJSONPath(http::Context& c);        // GET /api/gm/conf_path
void SetNewJsonPath(http::Context& c);     // POST /api/gm/set_conf_path
void GetAllMaterials(http::Context& c);    // GET /api/gm/get_all_materials
void GetAllEquipments(http::Context& c);   // GET /api/gm/get_all_equipments
void GetAllTalents(http::Context& c);      // GET /api/gm/get_all_talents
void GetAllGoods(http::Context& c);        // GET /api/gm/get_all_goods
void GetAllChapters(http::Context& c);     // GET /api/gm/get_all_chapters
void GetRoleLevel(http::Context& c);       // GET /api/gm/get_role_level
void GetUserRolesInfo(http::Context& c);   // POST /api/gm/userRoles

void UpdatePlayerElRank(http::Context& c); // POST /api/gm/update_el_rank
void AddRoleExp(http::Context& c);         // POST /api/gm/addExp
void AddRoleStamina(http::Context& c);     // POST /api/gm/addStamina
void UpgradeRole(http::Context& c);        // POST /api/gm/upgradeRole, /api/gm/upgrade_role
void UpdateSwitcher(http::Context& c);     // POST /api/gm/updateSwitchers

}  // namespace plindor::api
