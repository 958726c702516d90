/*
 * Turns a request path into a file, a redirect, a folder listing or a 404. StaticFolder returns a
 * handler that strips the prefix, splits the rest with SafeSegments, joins the segments to the
 * root and has Inside resolve the result on disk. The text check comes first and refuses ".."
 * before the disk is touched; the resolved path is then compared with the resolved root, which
 * catches symbolic links. Nothing is kept between requests, so changes on disk show at the next
 * one.
 */
#include "plindor/platform/http/static_files.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace plindor::http {

namespace fs = std::filesystem;

// "a//./b/" gives {"a", "b"}, and an empty rest gives an empty list, which stands for the root
// folder itself. The trailing slash is lost here, so the handler looks for it in the full path.
std::optional<std::vector<std::string>> SafeSegments(std::string_view rest) {
  // File system calls take C strings, so a NUL would cut the path short of what was checked.
  if (rest.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string> out;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") return std::nullopt;
    out.emplace_back(seg);
  }
  return out;
}

std::string_view ContentTypeFor(std::string_view name) {
  struct Type {
    std::string_view ext, type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
      {".xml", "text/xml; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".avif", "image/avif"},
      {".ico", "image/vnd.microsoft.icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".eot", "application/vnd.ms-fontobject"},
      {".wasm", "application/wasm"},
      {".pdf", "application/pdf"},
      {".zip", "application/zip"},
      {".gz", "application/gzip"},
      {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},
      {".mp4", "video/mp4"},
      {".webm", "video/webm"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
  };
  std::size_t dot = name.rfind('.');
  // A dot before a later slash belongs to a folder name: "v1.2/readme" has no extension.
  if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos) return "application/octet-stream";
  // Only the last extension counts: "app.tar.gz" is looked up as ".gz".
  std::string_view ext = name.substr(dot);
  for (const auto& t : kTypes)
    if (EqualsIgnoreCase(t.ext, ext)) return t.type;
  return "application/octet-stream";
}

namespace {

// The target's real location when it lies inside the real root, symbolic links followed.
std::optional<fs::path> Inside(const fs::path& root, const fs::path& target) {
  std::error_code ec;
  // canonical fails on a path that does not exist, so a missing root or target also ends as
  // nullopt, and as a 404 in the handler.
  fs::path real_root = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  fs::path real = fs::canonical(target, ec);
  if (ec) return std::nullopt;
  // Compared component by component, not as text: with the root "/srv/www", "/srv/www2/a" differs
  // at the second name and is refused, though the strings share a prefix.
  auto [r, t] = std::mismatch(real_root.begin(), real_root.end(), real.begin(), real.end());
  if (r != real_root.end()) return std::nullopt;
  return real;
}

std::string EscapePathSegment(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that a byte above 127 gives an index from 0 to 15 in both halves: 0xC3 becomes
  // "%C3".
  for (unsigned char ch : s) {
    bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                 ch == '.' || ch == '_' || ch == '~';
    if (plain) {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      out += kHex[ch >> 4];
      out += kHex[ch & 15];
    }
  }
  return out;
}

void ListFolder(Context& c, const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // An error code of its own: an entry whose type can't be read is listed without a slash and
    // does not end the loop.
    std::error_code tec;
    if (it->is_directory(tec)) name += '/';
    names.push_back(std::move(name));
  }
  // A failure halfway gives a 404, not a listing that silently lacks entries.
  if (ec) return NotFound(c);
  std::sort(names.begin(), names.end());
  std::string html = "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n";
  for (const auto& n : names) {
    bool dir = n.back() == '/';
    // The folder's slash is taken off before escaping, which would turn it into "%2F", and put
    // back after.
    std::string href = EscapePathSegment(dir ? std::string_view(n).substr(0, n.size() - 1) : std::string_view(n));
    if (dir) href += '/';
    // The links are relative, so they resolve only when the page's own address ends with a slash;
    // the handler redirects to that form before it lists.
    html += "<a href=\"" + HtmlEscape(href) + "\">" + HtmlEscape(n) + "</a>\n";
  }
  html += "</pre>\n";
  c.Data(200, "text/html; charset=utf-8", std::move(html));
}

std::string WithQuery(const Context& c, std::string location) {
  if (!c.Req().raw_query.empty()) location += "?" + c.Req().raw_query;
  return location;
}

}  // namespace

Handler StaticFolder(std::string prefix, std::string root, StaticOptions options) {
  return [prefix = std::move(prefix), root = fs::path(std::move(root)), options](Context& c) {
    const std::string& path = c.Path();
    if (!path.starts_with(prefix)) return NotFound(c);
    auto segments = SafeSegments(std::string_view(path).substr(prefix.size()));
    if (!segments) return NotFound(c);
    fs::path target = root;
    for (const auto& s : *segments) target /= s;
    auto real = Inside(root, target);
    if (!real) return NotFound(c);

    std::error_code ec;
    fs::file_status st = fs::status(*real, ec);
    if (ec) return NotFound(c);
    bool slash = path.back() == '/';
    if (fs::is_directory(st)) {
      if (!slash) return c.Redirect(301, WithQuery(c, path + "/"));
      // Resolved again, since "index.html" may itself be a link that leads outside the root.
      auto index = Inside(root, *real / "index.html");
      if (index && fs::is_regular_file(*index, ec)) return c.File(index->string(), "text/html; charset=utf-8");
      if (options.list_folders) return ListFolder(c, *real);
      return NotFound(c);
    }
    if (!fs::is_regular_file(st)) return NotFound(c);
    // A file has no slash form: "/files/a.txt/" goes to "/files/a.txt", however many slashes end
    // it.
    if (slash) return c.Redirect(301, WithQuery(c, path.substr(0, path.find_last_not_of('/') + 1)));
    // The type comes from the requested name, not the resolved one, so a link "a.css" to "b.txt"
    // is sent as CSS.
    c.File(real->string(), ContentTypeFor(target.filename().string()));
  };
}

}  // namespace plindor::http
