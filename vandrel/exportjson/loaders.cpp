/*
 * Holds the loader code that needs no template: a strict text-to-number conversion and the reader
 * of the divination buff rows.
 */
#include "vandrel/exportjson/loaders.hpp"

#include "vandrel/platform/strconv/strconv.hpp"

namespace vandrel::exportjson {

double string2Float(const std::string& text) {
  if (text.empty()) return 0;
  auto r = strconv::ParseFloat(text);
  if (r.status != strconv::Status::kOk) log::Fatalf("string2Float64 error. {}", text);
  return r.value;
}

json::Slice<MidDivinationBuffs> LoadBufFile(const std::string& path) {
  json::Slice<MidDivinationBuffs> rows;
  ReadTable(path, rows);
  // The outcome of ReadTable is not passed on to the caller.
  return rows;
}

}  // namespace vandrel::exportjson
