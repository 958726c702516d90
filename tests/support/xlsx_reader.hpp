// Reads an xlsx workbook back with a real reader (openpyxl under the system's python3, from
// the python3-openpyxl package): sheet names, cell values by reference and column widths.
// Not shared between threads.
#pragma once

#include <boost/json/value.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct XlsxContent {
  std::vector<std::string> sheets;
  // sheet -> "B7" -> the value (number or text); empty cells are absent.
  std::map<std::string, std::map<std::string, boost::json::value>> cells;
  // sheet -> column letters -> width as stored.
  std::map<std::string, std::map<std::string, double>> widths;

  // The cell's text, or its number printed without a fraction when whole; empty when absent.
  std::string Text(const std::string& sheet, const std::string& ref) const;
};

// Nothing, with the reader's complaint in *error, when the file is no readable workbook.
std::optional<XlsxContent> ReadXlsxFile(const std::string& path, std::string* error = nullptr);
std::optional<XlsxContent> ReadXlsxBytes(const std::string& bytes, std::string* error = nullptr);

}  // namespace testsupport
