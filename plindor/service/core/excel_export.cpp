/*
 * Builds the one-sheet workbook of an export and formats its file name and date-time cells.
 * SheetExport creates the workbook, writes the header, lets the caller's fill append rows and then
 * closes it into a file, returning the first error met on the way.
 */
#include "plindor/service/core/excel_export.hpp"

#include "plindor/platform/tasks/stop_scope.hpp"

#include <fmt/format.h>

#include <ctime>

namespace plindor::service {

namespace {

std::tm ExportLocalTm(std::time_t t) {
  std::tm tm{};
  // A time that can't be converted yields zeroed fields, so the callers still format defined
  // values.
  if (!localtime_r(&t, &tm)) tm = std::tm{};
  return tm;
}

// Rounds down before 1970 too, where plain division would round toward zero: -1500 gives -1 - 1 =
// -2, while -2000 has no remainder and stays -2.
std::time_t ExportFloorSeconds(std::int64_t millis) {
  return static_cast<std::time_t>(millis / 1000 - (millis % 1000 < 0 ? 1 : 0));
}

}  // namespace

std::string ExportFileName(std::string_view title, std::chrono::system_clock::time_point now) {
  std::tm tm = ExportLocalTm(std::chrono::system_clock::to_time_t(now));
  return fmt::format("{}导出{:04}{:02}{:02}{:02}{:02}{:02}.xlsx", title, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string ExportDateTime(std::int64_t unix_millis) {
  std::tm tm = ExportLocalTm(ExportFloorSeconds(unix_millis));
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

Result<void> ExportGoesOn() {
  if (tasks::ClientGone()) return Fail("export stopped: the client has gone");
  return {};
}

Result<ExcelDownload> SheetExport(std::string file_name, std::span<const xlsx::Column> columns,
                                  const std::function<Result<void>(xlsx::Sheet&)>& fill, bool rows_in_order) {
  if (auto go = ExportGoesOn(); !go) return std::unexpected(go.error());
  auto workbook = xlsx::Workbook::Create(rows_in_order);
  if (!workbook) return std::unexpected(workbook.error());
  auto sheet = workbook->AddSheet("Sheet1");
  if (!sheet) return std::unexpected(sheet.error());
  // Set before fill, since with rows_in_order the rows go to disk as they come.
  if (auto r = (*sheet)->SetHeader(columns); !r) return std::unexpected(r.error());
  if (auto r = fill(**sheet); !r) return std::unexpected(r.error());
  // Asked again because fill may have run for long and the client may have left meanwhile.
  if (auto go = ExportGoesOn(); !go) return std::unexpected(go.error());
  auto file = workbook->Close();
  if (!file) return std::unexpected(file.error());
  return ExcelDownload{std::move(*file), std::move(file_name)};
}

}  // namespace plindor::service
