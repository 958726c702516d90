// The running totals of the role level costs: "RoleMaterial.json" with each row's cost summed
// per item over every row up to it. Runs on the export's task.
#pragma once

#include <string>

namespace vandrel::exportjson {

// Writes "RoleMaterial.json"; a cost pair shorter than two numbers is a fault.
void RoleAddupMaterials(const std::string& path);

}  // namespace vandrel::exportjson
