/*
 * Adds up the data rows of a zipped workbook held in memory. SheetRows finds the archive's end
 * record, walks the central directory from there and hands each worksheet to LastRow, which
 * inflates only its head and takes the row number from the dimension. The count is all or nothing:
 * an entry that does not fit the archive, or a sheet without a readable dimension, gives nullopt
 * and not a partial sum.
 */
#include "bench/dash/sheet_rows.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace benchdash {
namespace {

// No bounds check: the caller makes sure that four bytes from `at` lie within `s`. Going through
// unsigned char keeps bytes from 0x80 up from sign-extending.
std::uint32_t Le32(std::string_view s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}
std::uint32_t Le16(std::string_view s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8;
}

// The last row of the sheet's dimension ("A1:K501": 501), from its first inflated kilobytes.
std::optional<long> LastRow(std::string_view zip, std::uint32_t method, std::size_t data, std::uint32_t packed) {
  std::string head(16 * 1024, '\0');
  std::size_t have = 0;
  if (method == 0) {
    have = std::min<std::size_t>(packed, head.size());
    std::memcpy(head.data(), zip.data() + data, have);
  } else if (method == 8) {
    z_stream z{};
    // Negative window bits select raw deflate: zip data has no zlib header.
    if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + data));
    z.avail_in = packed;
    z.next_out = reinterpret_cast<Bytef*>(head.data());
    z.avail_out = static_cast<uInt>(head.size());
    int rc = inflate(&z, Z_SYNC_FLUSH);
    have = head.size() - z.avail_out;
    inflateEnd(&z);
    // Z_OK is the usual result for a sheet larger than `head`: the output is full before the
    // stream ends.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return std::nullopt;
  } else {
    return std::nullopt;
  }
  head.resize(have);
  std::size_t at = head.find("<dimension ref=\"");
  if (at == std::string::npos) return std::nullopt;
  std::size_t close = head.find('"', at + 16);
  if (close == std::string::npos) return std::nullopt;
  std::string ref = head.substr(at + 16, close - at - 16);  // "A1" or "A1:K501"
  // In "A1:K501" the last non-digit is K at 3, so the number starts at 4: 501.
  std::size_t digits = ref.find_last_not_of("0123456789");
  if (digits == std::string::npos || digits + 1 == ref.size()) return std::nullopt;
  return std::atol(ref.c_str() + digits + 1);
}

}  // namespace

std::optional<long> SheetRows(std::string_view zip) {
  if (zip.size() < 22) return std::nullopt;
  std::size_t end = zip.size() - 22;
  // The end record is 22 bytes plus a comment of at most 65535, hence 65557; the search runs
  // backwards from the last possible start.
  for (std::size_t floor = zip.size() > 65557 ? zip.size() - 65557 : 0; end > floor && Le32(zip, end) != 0x06054b50;)
    --end;
  if (Le32(zip, end) != 0x06054b50) return std::nullopt;
  std::size_t entry = Le32(zip, end + 16);
  long rows = 0;
  int sheets = 0;
  for (std::uint32_t n = Le16(zip, end + 10); n > 0; --n) {
    if (entry + 46 > zip.size() || Le32(zip, entry) != 0x02014b50) return std::nullopt;
    const std::uint32_t method = Le16(zip, entry + 10), packed = Le32(zip, entry + 20);
    const std::uint32_t name_len = Le16(zip, entry + 28), extra_len = Le16(zip, entry + 30),
                        note_len = Le16(zip, entry + 32);
    const std::size_t local = Le32(zip, entry + 42);
    if (entry + 46 + name_len > zip.size()) return std::nullopt;
    std::string_view name = zip.substr(entry + 46, name_len);
    // Moved on before the name test, so that `continue` reaches the next entry.
    entry += 46 + name_len + extra_len + note_len;
    if (!name.starts_with("xl/worksheets/sheet") || !name.ends_with(".xml")) continue;
    if (local + 30 > zip.size()) return std::nullopt;
    // The local header has its own name and extra lengths, which may differ from the directory's.
    const std::size_t data = local + 30 + Le16(zip, local + 26) + Le16(zip, local + 28);
    if (data + packed > zip.size()) return std::nullopt;
    auto last = LastRow(zip, method, data, packed);
    if (!last) return std::nullopt;
    // Less the title row: "A1:K501" adds 500.
    rows += *last - 1;
    ++sheets;
  }
  if (sheets == 0) return std::nullopt;
  return rows;
}

}  // namespace benchdash
