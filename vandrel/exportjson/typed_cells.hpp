// Typed-cell tables: each row {key, format, value} is one setting whose format word says how the
// value text becomes a typed value. The three readers turn such a table into one JSON object in
// the output folder; they differ in the words they know and in how they type lists.
// Runs on the export's single task.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/platform/json/value.hpp"

namespace vandrel::exportjson {

struct Config {
  std::string Key;
  std::string Type;
  std::string Value;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"key", &Config::Key}, json::Field{"format", &Config::Type},
                      json::Field{"value", &Config::Value}};
  }
};

using MidCol = Config;

struct MidHolidayCols {
  std::string Group;
  std::string Key;
  std::string Type;
  std::string Value;
  std::int64_t UseOrNot = 0;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"holidayType", &MidHolidayCols::Group}, json::Field{"key", &MidHolidayCols::Key},
                      json::Field{"format", &MidHolidayCols::Type}, json::Field{"value", &MidHolidayCols::Value},
                      json::Field{"effectiveOrNot", &MidHolidayCols::UseOrNot}};
  }
};

template <class T>
using List = json::Slice<T>;

// A cell's typed value; lists of json::Value hold JSON values as read (numbers as doubles).
using TypedValue = std::variant<std::int64_t, double, std::string, List<std::int64_t>, List<double>,
                                List<std::string>, List<List<std::int64_t>>, List<List<double>>,
                                List<List<std::string>>, List<json::Value>, List<List<json::Value>>>;
using TypedMap = json::Map<std::string, TypedValue>;

// "INT" and "FLOAT" cells: text that is no number gives 0; an integer beyond 64 bits the nearest
// limit; a float too large for a double an infinity (which no JSON write accepts).
std::int64_t CellInt(const std::string& text);
double CellFloat(const std::string& text);

void ParseConfig(const std::string& path);
void RowsToCols(const std::string& path);
// The typed map, or none when a list cell did not read or the save failed.
std::optional<TypedMap> RowsToCols2(const std::string& path, bool save);

// {"version": the run's version} into path.
void ExtractJsonVerson(const std::string& path);

}  // namespace vandrel::exportjson
