/*
 * Finds a zip entry through the archive's central directory, inflates it whole into memory with
 * zlib, and picks cell text out of row XML by plain string search. The caller cuts a row out of
 * what SheetXml returns and hands it to CellText. XML escapes are not decoded, so an escaped
 * ampersand stays escaped.
 */
#include "bench/common/xlsx_sheet.hpp"

#include <zlib.h>

#include <cstdint>
#include <utility>

namespace bench {

namespace {

// Little-endian, read from the highest byte down: bytes 34 12 give 0x1234. The unsigned cast keeps
// bytes from 0x80 up from sign-extending.
std::uint32_t Le(const std::string& s, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

}  // namespace

std::optional<std::string> SheetXml(const std::string& zip, std::string_view entry_name) {
  std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) return std::nullopt;
  std::size_t entry = Le(zip, end + 16, 4);
  for (std::uint32_t n = Le(zip, end + 10, 2); n > 0; --n) {
    const std::uint32_t method = Le(zip, entry + 10, 2), packed = Le(zip, entry + 20, 4);
    const std::uint32_t name_len = Le(zip, entry + 28, 2);
    const std::size_t local = Le(zip, entry + 42, 4);
    std::string name = zip.substr(entry + 46, name_len);
    // Steps to the next directory header before the name test, so that `continue` lands on it.
    entry += 46 + name_len + Le(zip, entry + 30, 2) + Le(zip, entry + 32, 2);
    if (name != entry_name) continue;
    // The local header has its own name and extra lengths, which may differ from the directory's.
    const std::size_t data = local + 30 + Le(zip, local + 26, 2) + Le(zip, local + 28, 2);
    if (method == 0) return zip.substr(data, packed);
    if (method != 8) return std::nullopt;
    z_stream z{};
    // Negative window bits select raw deflate, since zip entries carry no zlib header.
    if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + data));
    z.avail_in = packed;
    std::string out;
    char buf[1 << 16];
    int rc = Z_OK;
    // Input that ends early makes inflate return Z_BUF_ERROR, which ends the loop and yields
    // nothing.
    while (rc == Z_OK) {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      rc = inflate(&z, Z_NO_FLUSH);
      out.append(buf, sizeof buf - z.avail_out);
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

std::string CellText(std::string_view row, char col) {
  std::string open = std::string("<c r=\"") + col;
  std::size_t at = row.find(open);
  if (at == std::string_view::npos) return {};
  std::size_t end = row.find("</c>", at);
  std::string_view cell = row.substr(at, end - at);
  for (auto [b, e] : {std::pair{"<t>", "</t>"}, std::pair{"<t xml:space=\"preserve\">", "</t>"}, std::pair{"<v>", "</v>"}}) {
    std::size_t s = cell.find(b);
    if (s == std::string_view::npos) continue;
    s += std::string_view(b).size();
    return std::string(cell.substr(s, cell.find(e, s) - s));
  }
  return {};
}

}  // namespace bench
