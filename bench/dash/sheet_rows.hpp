// The rows of a workbook the back end exported, read from its zip archive without unpacking it
// whole: each sheet's dimension, from its first inflated kilobytes. Pure functions.
#pragma once

#include <optional>
#include <string_view>

namespace benchdash {

// The data rows of every sheet of the workbook (each sheet's rows below its title row); nothing
// when the answer is no workbook or a sheet's size cannot be read.
std::optional<long> SheetRows(std::string_view zip);

}  // namespace benchdash
