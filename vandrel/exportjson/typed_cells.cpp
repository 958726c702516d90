/*
 * Turns table rows of key, type word and text into JSON objects of typed values. Each reader loads
 * its rows with ReadTable, picks a conversion by the type word, stores the result under the key
 * and writes the object under the table's base name; a repeated key keeps the last row's value.
 * They part ways on a list that does not read: ParseConfig and RowsToCols2 give up the whole table
 * through ReadList, while RowsToCols keeps what ReadListLoosely returns. ExtractJsonVerson stands
 * apart and writes only the run's version.
 */
#include "vandrel/exportjson/typed_cells.hpp"

#include "vandrel/exportjson/frame.hpp"
#include "vandrel/exportjson/settings.hpp"
#include "vandrel/platform/strconv/strconv.hpp"
#include "vandrel/quorvel/morva/model/model.hpp"

namespace vandrel::exportjson {

// The parse status is dropped here, so callers cannot tell an unreadable cell from a real 0.
std::int64_t CellInt(const std::string& text) { return strconv::ParseInt(text).value; }
double CellFloat(const std::string& text) { return strconv::ParseFloat(text).value; }

namespace {

// Reads a list cell into T; false when the text does not read as that shape.
template <class T>
bool ReadList(const std::string& text, TypedValue& out) {
  // Filled apart from out, so a failed read leaves out untouched. T also decides which alternative
  // of the variant is set.
  T list;
  if (json::Unmarshal(text, list)) return false;
  out = std::move(list);
  return true;
}

// Reads what can be read, null when the text is no JSON at all.
template <class T>
TypedValue ReadListLoosely(const std::string& text) {
  T list;
  // The error is ignored on purpose of this variant: the row keeps its key whatever the list came
  // to.
  json::Unmarshal(text, list);
  return list;
}

}  // namespace

void ParseConfig(const std::string& path) {
  std::string base = fs::Base(path);
  List<Config> cells;
  ReadTable(path, cells);
  TypedMap result = TypedMap::Empty();
  for (const auto& c : cells) {
    TypedValue v;
    // Both the flag for a failed list and the label in the log. Words that share a branch share a
    // label, so a bad "FLOATARR" cell is logged as "ARR".
    const char* failure = nullptr;
    if (c.Type == "INT") {
      v = CellInt(c.Value);
    } else if (c.Type == "FLOAT") {
      v = CellFloat(c.Value);
    } else if (c.Type == "STRING") {
      v = c.Value;
    } else if (c.Type == "INTARR") {
      if (!ReadList<List<std::int64_t>>(c.Value, v)) failure = "INTARR";
    } else if (c.Type == "INTARRS") {
      if (!ReadList<List<List<std::int64_t>>>(c.Value, v)) failure = "INTARRS";
    } else if (c.Type == "ARR" || c.Type == "FLOATARR" || c.Type == "STRINGARR") {
      // Elements stay json::Value, so a mixed list such as [1, "a"] can be held; "INTARR" above
      // asks for 64-bit integers.
      if (!ReadList<List<json::Value>>(c.Value, v)) failure = "ARR";
    } else if (c.Type == "ARRS" || c.Type == "STRINGARRS") {
      if (!ReadList<List<List<json::Value>>>(c.Value, v)) failure = "ARRS";
    } else {
      log::Errorf("{} switch default v.Type:{}", base, c.Type);
      // An unknown word costs only its own row, unlike an unreadable list.
      continue;
    }
    if (failure) {
      // the whole table is abandoned: an earlier output stays as it was
      log::Errorf("{} switch {} v.Value:{}", base, failure, c.Value);
      return;
    }
    result.insert_or_assign(c.Key, std::move(v));
  }
  WriteServerJson(ServerJsonFile(base), result, {.encode_failure = "{0} Encoder failed {1}", .success = ""});
}

void RowsToCols(const std::string& path) {
  std::string base = fs::Base(path);
  List<MidHolidayCols> cells;
  ReadTable(path, cells, kReadDot);
  json::Map<std::string, TypedMap> result = json::Map<std::string, TypedMap>::Empty();
  for (const auto& c : cells) {
    // Tested before the group is looked up, so a group whose rows are all switched off does not
    // appear in the output.
    if (c.UseOrNot == 0) continue;
    TypedMap& group = result[c.Group];
    // The lookup above creates a nil map for a new group; it is made a real, empty one before
    // anything is inserted. A group whose only row has an unknown type is thus still written,
    // without entries.
    if (group.IsNil()) group = TypedMap::Empty();
    if (c.Type == "INT") {
      group.insert_or_assign(c.Key, CellInt(c.Value));
    } else if (c.Type == "FLOAT") {
      group.insert_or_assign(c.Key, CellFloat(c.Value));
    } else if (c.Type == "STRING") {
      group.insert_or_assign(c.Key, c.Value);
    } else if (c.Type == "ARR" || c.Type == "INTARR" || c.Type == "FLOATARR") {
      group.insert_or_assign(c.Key, ReadListLoosely<List<json::Value>>(c.Value));
    } else if (c.Type == "ARRS" || c.Type == "INTARRS" || c.Type == "FLOATARRS") {
      group.insert_or_assign(c.Key, ReadListLoosely<List<List<json::Value>>>(c.Value));
    } else {
      log::Errorf("RowsToCols 未配置的数据类型:{}", c.Type);
    }
  }
  WriteServerJson(ServerJsonFile(base), result, {.success = ""});
}

std::optional<TypedMap> RowsToCols2(const std::string& path, bool save) {
  std::string base = fs::Base(path);
  List<MidCol> cells;
  ReadTable(path, cells, kReadComma);
  TypedMap result = TypedMap::Empty();
  for (const auto& c : cells) {
    TypedValue v;
    bool ok = true;
    // The list words ask for exact element types here: "ARR" means 64-bit integers, not values of
    // any kind as in ParseConfig. A word that matches nothing is skipped without a log line.
    if (c.Type == "INT") v = CellInt(c.Value);
    else if (c.Type == "FLOAT") v = CellFloat(c.Value);
    else if (c.Type == "STRING") v = c.Value;
    else if (c.Type == "ARR" || c.Type == "INTARR") ok = ReadList<List<std::int64_t>>(c.Value, v);
    else if (c.Type == "FLOATARR") ok = ReadList<List<double>>(c.Value, v);
    else if (c.Type == "STRINGARR") ok = ReadList<List<std::string>>(c.Value, v);
    else if (c.Type == "ARRS" || c.Type == "INTARRS") ok = ReadList<List<List<std::int64_t>>>(c.Value, v);
    else if (c.Type == "FLOATARRS") ok = ReadList<List<List<double>>>(c.Value, v);
    else if (c.Type == "STRINGARRS") ok = ReadList<List<List<std::string>>>(c.Value, v);
    else continue;
    // Only the list branches can clear ok; a number cell that does not parse still yields a value.
    if (!ok) {
      log::Errorf("{} Unmarshal STRINGARR error:{}", base, c.Value);
      return std::nullopt;
    }
    result.insert_or_assign(c.Key, std::move(v));
  }
  // Without save no file is touched and the map is just returned. With it, a failed write yields
  // no map even though every cell was read.
  if (save && !WriteServerJson(ServerJsonFile(base), result,
                               {.open_failure = "{0} RowsToCols2 CreateFile failed. {1}",
                                .encode_failure = "{0} RowsToCols2 save failed. {1}",
                                .success = "",
                                .encode_after_open_failure = false}))
    return std::nullopt;
  return result;
}

void ExtractJsonVerson(const std::string& path) {
  model::VersionControl v{Settings().jsonVersion};
  WriteServerJson(path, v,
                  {.encode_failure = "ExtractJsonVerson Encoder failed {1}", .success = "ExtractJsonVerson Encoder success"});
}

}  // namespace vandrel::exportjson
