// The common Excel download of the list and report exports: a workbook written to a temporary
// file before anything is answered, and the file name the answer gives it. A list route with an
// export switch answers either its envelope or such a download. Values of one request's task.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/xlsx/workbook.hpp"
#include "plindor/utility/serializer.hpp"

#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace plindor::service {

struct ExcelDownload {
  xlsx::File file;
  std::string file_name;  // sent unquoted after "filename="
};

using ListOrExport = std::variant<utility::Response, ExcelDownload>;

// "<title>导出<yyyymmddhhmmss>.xlsx", the time in the process zone.
std::string ExportFileName(std::string_view title, std::chrono::system_clock::time_point now);

// "2024-03-02 00:20:05" of Unix milliseconds, in the process zone: the exports' date-time cells.
std::string ExportDateTime(std::int64_t unix_millis);

// A workbook with the one sheet "Sheet1": the columns' titles in row 1, their widths, then the
// rows that `fill` appends. `rows_in_order` (fill only appends) puts rows on disk as they come,
// so that a large export holds no sheet in memory.
Result<ExcelDownload> SheetExport(std::string file_name, std::span<const xlsx::Column> columns,
                                  const std::function<Result<void>(xlsx::Sheet&)>& fill, bool rows_in_order = false);

}  // namespace plindor::service
