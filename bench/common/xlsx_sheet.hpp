// Reading back a benchmark's workbook without a spreadsheet library: one worksheet's XML inflated
// from the xlsx bytes, and the text of a cell of one of its rows (an inline string or a value, as
// a workbook written rows in order holds them). Plain functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bench {

// The XML of the worksheet `entry` ("xl/worksheets/sheet1.xml"); nothing when it can't be read.
std::optional<std::string> SheetXml(const std::string& zip, std::string_view entry);

// The text of cell `col` (a letter) of a row's XML; empty when the row has none.
std::string CellText(std::string_view row, char col);

}  // namespace bench
