// The common Excel download of the list and report exports: a workbook written to a temporary
// file before anything is answered, and the file name the answer gives it. A list route with an
// export switch answers either its envelope or such a download. Values of one request's task.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/db.hpp"
#include "plindor/platform/tasks/fan_out.hpp"
#include "plindor/platform/xlsx/workbook.hpp"
#include "plindor/utility/serializer.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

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

// Nothing more is built for a client that has gone: each step of an export (a statement, a
// sheet's next batch of rows, the writing of the workbook) asks first, and an error says it
// stopped. Only the thread that runs the request's chain sees its client.
Result<void> ExportGoesOn();

// Rows a sheet takes between two looks at the client: a look costs far less than a row.
inline constexpr std::size_t kRowsPerLook = 256;

// A workbook with the one sheet "Sheet1": the columns' titles in row 1, their widths, then the
// rows that `fill` appends. `rows_in_order` (fill only appends, as every export's does) puts rows
// on disk as they come, so that a large export holds no sheet in memory and the workbook's writing
// is left only their compression. Stops before the sheet and before the workbook is written once
// the client has gone.
Result<ExcelDownload> SheetExport(std::string file_name, std::span<const xlsx::Column> columns,
                                  const std::function<Result<void>(xlsx::Sheet&)>& fill, bool rows_in_order = true);

// Appends a row of each item, its cells made by `cells_of`, looking at the client before each
// kRowsPerLook rows.
template <class Items, class CellsOf>
Result<void> AppendRows(xlsx::Sheet& sheet, const Items& items, CellsOf&& cells_of) {
  std::size_t n = 0;
  for (const auto& item : items) {
    if (n++ % kRowsPerLook == 0)
      if (auto go = ExportGoesOn(); !go) return go;
    const auto cells = cells_of(item);
    if (auto ok = sheet.AppendRow(cells); !ok) return ok;
  }
  return {};
}

// A large export's rows a batch at a time: each full batch is made ready (its look-ups) while
// the one before it is written, so that the export takes about the longer of the two rather
// than their sum. Two batches at most are held. `Batch` has the `rows` the caller fills; a batch
// is emptied once written. One request's task uses it.
template <class Batch>
class OverlappedBatches {
 public:
  OverlappedBatches(std::function<void(Batch&)> prepare, std::function<Result<void>(Batch&)> write)
      : prepare_(std::move(prepare)), write_(std::move(write)) {}

  Batch& Filling() { return filling_; }

  // The filling batch is full: it is prepared while the ready one is written, then takes its place.
  // Nothing more is done once the request's client has gone.
  Result<void> Pass() {
    if (auto go = ExportGoesOn(); !go) return go;
    Result<void> written;
    if (ready_) tasks::Shared().RunAll({[&] { written = write_(*ready_); }, [&] { prepare_(filling_); }});
    else prepare_(filling_);
    if (!written) return written;
    if (!ready_) ready_.emplace();
    std::swap(*ready_, filling_);
    filling_.rows.clear();
    return {};
  }

  // The rows left: prepared while the ready batch is written, then written.
  Result<void> Finish() {
    if (!filling_.rows.empty())
      if (auto r = Pass(); !r) return r;
    if (!ready_) return {};
    auto written = write_(*ready_);
    ready_.reset();
    return written;
  }

 private:
  std::function<void(Batch&)> prepare_;
  std::function<Result<void>(Batch&)> write_;
  Batch filling_;
  std::optional<Batch> ready_;
};

// Reads the rows of `statement` one at a time into the filling batch of `batches`, decoded as
// `Record`, passing the batch on once it holds `batch_rows`; the rest stays for Finish. A failed
// read sets `read_failed`, so that it is answered apart from a failed write.
template <class Record, class Batch>
Result<void> ReadIntoBatches(const orm::DB& statement, OverlappedBatches<Batch>& batches, std::size_t batch_rows,
                             bool& read_failed) {
  const orm::TableMeta& meta = Record::Meta();
  std::vector<int> targets;
  Result<void> written;
  auto read = statement.ReadEach(orm::DB::Pick::All, [&](orm::ResultSet& row) -> Result<void> {
    if (targets.empty()) targets = orm::ScanTargets(meta, row);
    auto& rows = batches.Filling().rows;
    if (auto r = orm::DecodeRowTaking(meta, row, 0, &rows.emplace_back(), targets); !r) return r;
    if (rows.size() < batch_rows) return {};
    written = batches.Pass();
    return written;
  });
  if (!written) return written;
  if (!read) read_failed = true;
  return read;
}

}  // namespace plindor::service
