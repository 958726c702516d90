/*
 * Reads a workbook by running a Python script in a child process and parsing the JSON file it
 * leaves behind. ReadXlsxBytes saves its bytes to a temporary file and hands that to ReadXlsxFile,
 * and Text looks up cells in the result.
 */
#include "tests/support/xlsx_reader.hpp"

#include "tests/support/process.hpp"

#include <boost/json/parse.hpp>

#include <cmath>

namespace testsupport {

namespace {

// Takes the workbook path and the output path as arguments. Values JSON has no type for, such as
// dates, become text through default=str, and only columns with a custom width are listed.
constexpr const char* kScript = R"(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": wb.sheetnames, "cells": {}, "widths": {}}
for ws in wb.worksheets:
    cells = {}
    for row in ws.iter_rows():
        for c in row:
            if c.value is not None:
                cells[c.coordinate] = c.value
    out["cells"][ws.title] = cells
    out["widths"][ws.title] = {k: d.width for k, d in ws.column_dimensions.items() if d.customWidth}
with open(sys.argv[2], "w") as f:
    json.dump(out, f, ensure_ascii=False, default=str)
)";

}  // namespace

std::string XlsxContent::Text(const std::string& sheet, const std::string& ref) const {
  auto s = cells.find(sheet);
  if (s == cells.end()) return {};
  auto c = s->second.find(ref);
  if (c == s->second.end()) return {};
  const boost::json::value& v = c->second;
  if (v.is_string()) return std::string(v.get_string());
  if (v.is_int64()) return std::to_string(v.get_int64());
  // A whole double loses its fraction, so 12.0 gives "12", while 2.5 goes to the next line and
  // gives "2.500000".
  if (v.is_double() && std::floor(v.get_double()) == v.get_double()) return std::to_string(static_cast<long long>(v.get_double()));
  if (v.is_double()) return std::to_string(v.get_double());
  return {};
}

std::optional<XlsxContent> ReadXlsxFile(const std::string& path, std::string* error) {
  TempDir dir;
  WriteFile(dir / "read.py", kScript);
  ProcessOptions options;
  options.args = {dir / "read.py", path, dir / "out.json"};
  Process python("/usr/bin/python3", options);
  auto status = python.Wait(std::chrono::seconds(60));
  // No status, or any status but 0, counts as failure, and the child's output becomes the error
  // text.
  if (!status || *status != 0) {
    if (error) *error = "openpyxl: " + python.Output();
    return std::nullopt;
  }
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(ReadFile(dir / "out.json"), ec);
  if (ec) {
    if (error) *error = "unreadable reader output: " + ec.message();
    return std::nullopt;
  }
  XlsxContent out;
  for (const auto& s : v.at("sheets").as_array()) out.sheets.emplace_back(s.as_string());
  // A sheet without values gets no entry in cells, though its name is in sheets.
  for (const auto& [sheet, cells] : v.at("cells").as_object())
    for (const auto& [ref, value] : cells.as_object()) out.cells[sheet][ref] = value;
  for (const auto& [sheet, widths] : v.at("widths").as_object())
    for (const auto& [col, w] : widths.as_object()) out.widths[sheet][col] = w.to_number<double>();
  return out;
}

std::optional<XlsxContent> ReadXlsxBytes(const std::string& bytes, std::string* error) {
  TempDir dir;
  WriteFile(dir / "book.xlsx", bytes);
  return ReadXlsxFile(dir / "book.xlsx", error);
}

}  // namespace testsupport
