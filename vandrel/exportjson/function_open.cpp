/*
 * Keeps one table for the whole process: LoadFunctionOpen refills it and AllFunctionOpen returns a
 * reference to the same map, so a later load changes what earlier callers see.
 */
#include "vandrel/exportjson/function_open.hpp"

#include "vandrel/exportjson/loaders.hpp"

namespace vandrel::exportjson {

namespace {
std::map<std::int64_t, FunctionOpenItem>& Table() {
  static std::map<std::int64_t, FunctionOpenItem> allFunctionOpen;
  return allFunctionOpen;
}
}  // namespace

void LoadFunctionOpen(const std::string& path) {
  json::Slice<FunctionOpenItem> rows;
  loadFunctionOpenFile(path, rows);
  auto& table = Table();
  table.clear();
  for (const auto& r : rows) table.insert_or_assign(r.Id, r);
}

const std::map<std::int64_t, FunctionOpenItem>& AllFunctionOpen() { return Table(); }

}  // namespace vandrel::exportjson
