// The base settings step: "base_data.json" written as one typed object and read back into the
// base settings record that the step list hands to the shop step. Runs on the export's task.
#pragma once

#include <string>

#include "vandrel/quorvel/morva/model/base_config.hpp"

namespace vandrel::exportjson {

// Never absent: all zero when nothing could be read back.
model::BaseConfig ExportBaseData(const std::string& path);

}  // namespace vandrel::exportjson
