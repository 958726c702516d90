// What the GM console reads at start and on its GM pages: the boot settings with every selector
// list, the design dictionaries in the shapes the console shows, and the switch of the
// design-data folder, which only accepts folders below JSON_PATH. Any request thread.
#pragma once

#include "plindor/platform/error.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <string>

namespace plindor::gm_services {

// The fifteen keys of the boot settings; the environment is read at each call. Never fails: a
// selector whose table cannot be read is empty (the server lists null) and logged at error level.
boost::json::object BootConfig();
// Per deploy type: "all" first, then the services of that type.
boost::json::object DeployServGroupOption();

// Items grouped under their type in decimal, each list in the dictionary's order.
boost::json::object AllMaterials();
// {"list": equipment by level_id}; a later entry of one level_id wins.
boost::json::object AllEquipments();
boost::json::value AllTalents();
boost::json::value AllGoods();
boost::json::value AllChapters();

// Switches the design data to `folder` when it lies in or below the folder of JSON_PATH once
// symbolic links are resolved. Errors as the design data's own switch, and a refusal of any
// other folder.
Result<void> SetNewJsonPath(const std::string& folder);

}  // namespace plindor::gm_services
