#include "vandrel/exportjson/base_data.hpp"

#include "vandrel/exportjson/frame.hpp"
#include "vandrel/exportjson/loaders.hpp"
#include "vandrel/exportjson/typed_cells.hpp"

namespace vandrel::exportjson {

model::BaseConfig ExportBaseData(const std::string& path) {
  RowsToCols2(path, true);
  // read back what the output folder holds: this run's file, or an earlier run's when the
  // table was abandoned
  model::BaseConfig config;
  loadJsonFile(ServerJsonFile(fs::Base(path)), config);
  return config;
}

}  // namespace vandrel::exportjson
