// Excel workbooks (xlsx) written by libxlsxwriter into a fresh temporary file (export_files.hpp:
// one that no stop or crash leaves behind): sheets, column titles and widths, cells by reference
// or row after row, numbers as numbers and all else as text. One writer per workbook; a Workbook
// and its sheets belong to one task.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/xlsx/export_files.hpp"

#include <concepts>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct lxw_workbook;
struct lxw_worksheet;

namespace plindor::xlsx {

struct Spool;

// A cell's value: nothing (the cell stays empty), a number or a text. A text longer than a cell
// holds (32767 characters) is cut there.
using Cell = std::variant<std::monostate, double, std::string>;

template <std::integral I>
Cell Number(I v) {
  return static_cast<double>(v);
}

// One column of a sheet: its letters ("A", "AB"), the title of row 1 and its width.
struct Column {
  std::string ref;
  std::string title;
  double width = 0;
};

// A finished workbook on disk, removed when the last copy of the value goes away.
class File {
 public:
  File() = default;
  const std::string& path() const;
  std::uint64_t size() const;
  explicit operator bool() const { return owner_ != nullptr; }

 private:
  friend class Workbook;
  struct Owner;
  explicit File(std::shared_ptr<Owner> owner) : owner_(std::move(owner)) {}
  std::shared_ptr<Owner> owner_;
};

class Sheet {
 public:
  // Row 1 takes each column's title, each column its width; AppendRow then fills from row 2.
  Result<void> SetHeader(std::span<const Column> columns);
  // The row below the last one written: cell i goes to column i of the header.
  Result<void> AppendRow(std::span<const Cell> cells);
  // One cell by its reference ("B7").
  Result<void> SetCell(std::string_view ref, const Cell& value);
  // The width of the column ("C") or columns ("C:E").
  Result<void> SetWidth(std::string_view columns, double width);

 private:
  friend class Workbook;
  explicit Sheet(lxw_worksheet* ws) : ws_(ws) {}
  Result<void> Write(std::uint32_t row, std::uint16_t col, const Cell& value);
  // Rows in order only: puts the pending row on disk and frees the row buffer, so that a
  // workbook of many sheets holds one such buffer rather than one per sheet; then moves the
  // sheet's rows into `spool`, so that it holds one open file rather than one per sheet.
  void Finish(const std::shared_ptr<Spool>& spool);
  // Rows in order: the library reads and closes a sheet's row file only when it writes a sheet
  // that has a cell; the row files of the others are closed here.
  void CloseRowFile();
  void CloseEmptyRowFile();

  lxw_worksheet* ws_;
  bool finished_ = false;
  std::vector<std::uint16_t> columns_;  // of the header, by position
  std::uint32_t next_row_ = 0;          // zero-based
};

class Workbook {
 public:
  // A new workbook whose file lies in the system's temporary folder. `rows_in_order` keeps
  // memory flat for large exports: each sheet's rows go to disk as they are written, so they
  // must be written top to bottom and one sheet after the other: adding a sheet finishes the
  // one before, which takes no more cells.
  static Result<Workbook> Create(bool rows_in_order = false);
  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();  // a workbook never closed is freed unwritten and leaves no file behind

  // Sheet names follow Excel's rules (unique, at most 31 characters, none of []:*?/\).
  Result<Sheet*> AddSheet(std::string_view name);
  // Writes the file; the workbook takes nothing more afterwards.
  Result<File> Close();

 private:
  Workbook(lxw_workbook* wb, ExportFile file, std::string dir, std::string work, bool rows_in_order);
  void Abandon();

  lxw_workbook* wb_ = nullptr;
  bool rows_in_order_ = false;
  ExportFile file_;
  std::string dir_;  // of the temporary files
  std::string work_;  // the library's temporary files, a folder of their own (its path the library's tmpdir)
  std::vector<std::unique_ptr<Sheet>> sheets_;
  std::shared_ptr<Spool> spool_;  // the finished sheets' rows, made at the first one
};

// "B7" -> zero-based row 6, column 1; "AB" -> column 27. Errors for anything else.
struct CellRef {
  std::uint32_t row;
  std::uint16_t col;
};
Result<CellRef> ParseCellRef(std::string_view ref);
Result<std::uint16_t> ParseColumn(std::string_view letters);

}  // namespace plindor::xlsx
