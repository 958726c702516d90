#include "plindor/platform/xlsx/workbook.hpp"

#include "plindor/platform/utf8.hpp"

#include <xlsxwriter.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

namespace plindor::xlsx {

namespace {

constexpr std::size_t kMaxCellChars = 32767;

Error LxwError(std::string_view what, lxw_error e) {
  return Error("xlsx: " + std::string(what) + ": " + lxw_strerror(e), static_cast<int>(e));
}

}  // namespace

// One deleted temporary file that holds the rows of every finished sheet, one after the other.
// The library reads each sheet's rows back through a stream of its own (see SpoolPiece) only
// when the workbook closes.
struct Spool {
  int fd = -1;
  off_t end = 0;
  ~Spool() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

// A finished sheet's rows: a read-only stream over its part of the spool. It needs no
// descriptor of its own, so a workbook of hundreds of sheets keeps a few files open, not one
// per sheet.
struct SpoolPiece {
  std::shared_ptr<Spool> spool;
  off_t begin = 0, size = 0, pos = 0;

  static ssize_t Read(void* cookie, char* buf, size_t n) {
    auto* p = static_cast<SpoolPiece*>(cookie);
    std::size_t left = static_cast<std::size_t>(p->size - p->pos);
    ssize_t got = ::pread(p->spool->fd, buf, std::min(n, left), p->begin + p->pos);
    if (got > 0) p->pos += got;
    return got;
  }
  static int Seek(void* cookie, off64_t* offset, int whence) {
    auto* p = static_cast<SpoolPiece*>(cookie);
    off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? p->pos : p->size;
    off64_t to = 0;
    if (__builtin_add_overflow(base, *offset, &to) || to < 0 || to > p->size) return -1;
    p->pos = to;
    *offset = to;
    return 0;
  }
  static int Close(void* cookie) {
    delete static_cast<SpoolPiece*>(cookie);
    return 0;
  }
};

// Copies what `from` holds to the end of the spool: its offset and size there, or nothing.
std::optional<std::pair<off_t, off_t>> AppendToSpool(Spool& spool, FILE* from) {
  if (std::fflush(from) != 0 || std::fseek(from, 0, SEEK_SET) != 0) return std::nullopt;
  const off_t begin = spool.end;
  char buf[64 << 10];
  for (;;) {
    std::size_t n = std::fread(buf, 1, sizeof buf, from);
    for (std::size_t done = 0; done < n;) {
      ssize_t w = ::pwrite(spool.fd, buf + done, n - done, spool.end);
      if (w <= 0) return std::nullopt;
      done += static_cast<std::size_t>(w);
      spool.end += w;
    }
    if (n < sizeof buf) break;
  }
  if (std::ferror(from)) return std::nullopt;
  return std::pair{begin, spool.end - begin};
}

// A file in `dir` without a name, or none.
std::shared_ptr<Spool> NewSpool(const std::string& dir) {
  auto fd = OpenNamelessFile(dir);
  if (!fd) return nullptr;
  auto spool = std::make_shared<Spool>();
  spool->fd = *fd;
  return spool;
}

}  // namespace

struct File::Owner {
  ExportFile file;
  std::uint64_t size = 0;
  ~Owner() { ReleaseExportFile(file); }
};

const std::string& File::path() const { return owner_->file.path; }
std::uint64_t File::size() const { return owner_->size; }

Result<std::uint16_t> ParseColumn(std::string_view letters) {
  if (letters.empty() || letters.size() > 3) return Fail("xlsx: bad column \"" + std::string(letters) + "\"");
  std::uint32_t col = 0;
  for (char c : letters) {
    if (c < 'A' || c > 'Z') return Fail("xlsx: bad column \"" + std::string(letters) + "\"");
    col = col * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
  }
  if (col > LXW_COL_MAX) return Fail("xlsx: column \"" + std::string(letters) + "\" beyond the sheet");
  return static_cast<std::uint16_t>(col - 1);
}

Result<CellRef> ParseCellRef(std::string_view ref) {
  std::size_t digits = ref.find_first_of("0123456789");
  if (digits == 0 || digits == std::string_view::npos || ref[digits] == '0')
    return Fail("xlsx: bad cell reference \"" + std::string(ref) + "\"");
  auto col = ParseColumn(ref.substr(0, digits));
  if (!col) return std::unexpected(col.error());
  std::uint64_t row = 0;
  for (char c : ref.substr(digits)) {
    if (c < '0' || c > '9' || row > LXW_ROW_MAX) return Fail("xlsx: bad cell reference \"" + std::string(ref) + "\"");
    row = row * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (row > LXW_ROW_MAX) return Fail("xlsx: row of \"" + std::string(ref) + "\" beyond the sheet");
  return CellRef{static_cast<std::uint32_t>(row - 1), *col};
}

Result<void> Sheet::Write(std::uint32_t row, std::uint16_t col, const Cell& value) {
  if (finished_) return Fail("xlsx: the sheet is finished (rows in order: one sheet after the other)");
  lxw_error e = LXW_NO_ERROR;
  if (const double* d = std::get_if<double>(&value)) {
    e = worksheet_write_number(ws_, row, col, *d, nullptr);
  } else if (const std::string* s = std::get_if<std::string>(&value)) {
    if (s->empty()) return {};
    std::string text(FirstCharacters(*s, kMaxCellChars));
    e = worksheet_write_string(ws_, row, col, text.c_str(), nullptr);
  }
  if (e != LXW_NO_ERROR) return std::unexpected(LxwError("cannot write a cell", e));
  return {};
}

void Sheet::Finish(const std::shared_ptr<Spool>& spool) {
  if (finished_ || !ws_->optimize) return;
  // The library keeps a cell slot for every possible column (128 KB) per sheet until the
  // workbook closes. Once the last row is written out nothing reads the slots again: closing
  // finds no pending row, and freeing the sheet frees a null pointer.
  lxw_worksheet_write_single_row(ws_);
  std::free(ws_->array);
  ws_->array = nullptr;
  finished_ = true;
  // The library keeps each sheet's row file open until the workbook closes, where it rewinds it
  // and reads it once. A stream over the sheet's copy in the spool reads the same; where the
  // copy can't be made the sheet keeps its own file, which costs only a descriptor.
  FILE* own = ws_->optimize_tmpfile;
  if (!spool || !own) return;
  auto piece = std::make_unique<SpoolPiece>();
  piece->spool = spool;
  const off_t end = spool->end;
  auto at = AppendToSpool(*spool, own);
  if (!at) {
    spool->end = end;  // what the failed copy wrote is written over by the next
    return;
  }
  piece->begin = at->first;
  piece->size = at->second;
  cookie_io_functions_t io{.read = &SpoolPiece::Read, .write = nullptr, .seek = &SpoolPiece::Seek,
                           .close = &SpoolPiece::Close};
  FILE* stream = ::fopencookie(piece.get(), "r", io);
  if (!stream) {
    spool->end = end;
    return;
  }
  (void)piece.release();  // the stream's now: its close frees it
  std::fclose(own);
  ws_->optimize_tmpfile = stream;
  ws_->file = stream;
}

void Sheet::CloseRowFile() {
  if (!ws_->optimize || !ws_->optimize_tmpfile) return;
  if (ws_->file == ws_->optimize_tmpfile) ws_->file = nullptr;
  std::fclose(std::exchange(ws_->optimize_tmpfile, nullptr));
}

void Sheet::CloseEmptyRowFile() {
  if (ws_->dim_rowmin == LXW_ROW_MAX) CloseRowFile();
}

Result<void> Sheet::SetHeader(std::span<const Column> columns) {
  columns_.clear();
  for (const Column& c : columns) {
    auto col = ParseColumn(c.ref);
    if (!col) return std::unexpected(col.error());
    columns_.push_back(*col);
    if (auto r = Write(0, *col, c.title); !r) return r;
    if (lxw_error e = worksheet_set_column(ws_, *col, *col, c.width, nullptr); e != LXW_NO_ERROR)
      return std::unexpected(LxwError("cannot set a column width", e));
  }
  next_row_ = 1;
  return {};
}

Result<void> Sheet::AppendRow(std::span<const Cell> cells) {
  if (cells.size() > columns_.size()) return Fail("xlsx: a row has more cells than the sheet has columns");
  if (next_row_ >= LXW_ROW_MAX) return Fail("xlsx: the sheet is full");
  for (std::size_t i = 0; i < cells.size(); ++i)
    if (auto r = Write(next_row_, columns_[i], cells[i]); !r) return r;
  ++next_row_;
  return {};
}

Result<void> Sheet::SetCell(std::string_view ref, const Cell& value) {
  auto at = ParseCellRef(ref);
  if (!at) return std::unexpected(at.error());
  if (at->row >= next_row_) next_row_ = at->row + 1;
  return Write(at->row, at->col, value);
}

Result<void> Sheet::SetWidth(std::string_view columns, double width) {
  std::size_t colon = columns.find(':');
  auto first = ParseColumn(columns.substr(0, colon));
  auto last = colon == std::string_view::npos ? first : ParseColumn(columns.substr(colon + 1));
  if (!first) return std::unexpected(first.error());
  if (!last) return std::unexpected(last.error());
  if (lxw_error e = worksheet_set_column(ws_, *first, *last, width, nullptr); e != LXW_NO_ERROR)
    return std::unexpected(LxwError("cannot set a column width", e));
  return {};
}

Workbook::Workbook(lxw_workbook* wb, ExportFile file, std::string dir, std::string work, bool rows_in_order)
    : wb_(wb), rows_in_order_(rows_in_order), file_(std::move(file)), dir_(std::move(dir)), work_(std::move(work)) {}

Workbook::Workbook(Workbook&& o) noexcept
    : wb_(std::exchange(o.wb_, nullptr)),
      rows_in_order_(o.rows_in_order_),
      file_(std::exchange(o.file_, {})),
      dir_(std::move(o.dir_)),
      work_(std::exchange(o.work_, {})),
      sheets_(std::move(o.sheets_)),
      spool_(std::move(o.spool_)) {}

Workbook& Workbook::operator=(Workbook&& o) noexcept {
  if (this != &o) {
    Abandon();
    wb_ = std::exchange(o.wb_, nullptr);
    rows_in_order_ = o.rows_in_order_;
    file_ = std::exchange(o.file_, {});
    dir_ = std::move(o.dir_);
    work_ = std::exchange(o.work_, {});
    sheets_ = std::move(o.sheets_);
    spool_ = std::move(o.spool_);
  }
  return *this;
}

Workbook::~Workbook() { Abandon(); }

void Workbook::Abandon() {
  // Freed without being written: nobody reads an abandoned workbook (an export whose client has
  // gone), and writing it would cost the compression of every row so far. Freeing closes none
  // of the sheets' row files.
  if (wb_) {
    for (auto& sheet : sheets_) sheet->CloseRowFile();
    lxw_workbook_free(std::exchange(wb_, nullptr));
  }
  sheets_.clear();
  spool_.reset();
  ReleaseExportFile(file_);
  ReleaseWorkFolder(work_);
}

Result<Workbook> Workbook::Create(bool rows_in_order) {
  std::string dir = ExportFolder();
  auto work = OpenWorkFolder(dir);
  if (!work) return std::unexpected(work.error());
  auto file = OpenExportFile(dir, ".xlsx");
  if (!file) {
    ReleaseWorkFolder(*work);
    return std::unexpected(file.error());
  }
  lxw_workbook_options options{};
  options.tmpdir = work->data();
  options.constant_memory = rows_in_order ? LXW_TRUE : LXW_FALSE;
  // The library opens the path only when the workbook closes, to write it whole.
  lxw_workbook* wb = workbook_new_opt(file->write_path.c_str(), &options);
  if (!wb) {
    ReleaseExportFile(*file);
    ReleaseWorkFolder(*work);
    return Fail("xlsx: cannot start a workbook");
  }
  return Workbook(wb, std::move(*file), std::move(dir), std::move(*work), rows_in_order);
}

Result<Sheet*> Workbook::AddSheet(std::string_view name) {
  if (!wb_) return Fail("xlsx: the workbook is closed");
  std::string n(name);
  if (lxw_error e = workbook_validate_sheet_name(wb_, n.c_str()); e != LXW_NO_ERROR)
    return std::unexpected(LxwError("bad sheet name \"" + n + "\"", e));
  if (rows_in_order_ && !sheets_.empty()) {
    if (!spool_) spool_ = NewSpool(dir_);
    sheets_.back()->Finish(spool_);
  }
  lxw_worksheet* ws = workbook_add_worksheet(wb_, n.c_str());
  if (!ws) return Fail("xlsx: cannot add the sheet \"" + n + "\"");
  sheets_.push_back(std::unique_ptr<Sheet>(new Sheet(ws)));
  return sheets_.back().get();
}

Result<File> Workbook::Close() {
  if (!wb_) return Fail("xlsx: the workbook is closed");
  for (auto& sheet : sheets_) sheet->CloseEmptyRowFile();
  lxw_error e = workbook_close(std::exchange(wb_, nullptr));
  sheets_.clear();
  spool_.reset();
  ReleaseWorkFolder(work_);
  auto owner = std::make_shared<File::Owner>();
  owner->file = std::exchange(file_, {});
  if (e != LXW_NO_ERROR) return std::unexpected(LxwError("cannot write the workbook", e));
  struct stat st {};
  if (::fstat(owner->file.fd, &st) != 0)
    return Fail(std::string("xlsx: cannot read back the workbook: ") + std::strerror(errno));
  owner->size = static_cast<std::uint64_t>(st.st_size);
  return File(std::move(owner));
}

}  // namespace plindor::xlsx
