/*
 * Turns KEY=VALUE text into environment variables in three stages: the file is read whole, parsed
 * whole into entries, and only then applied. A read or parse error therefore returns before the
 * first variable is set. The parser takes one line at a time, splits it at the first "=", checks
 * the key and hands the rest to the value parser, working on views of the text and copying only
 * finished keys and values.
 */
#include "plindor/config/dotenv.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "plindor/config/env.hpp"

namespace plindor::config {

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
  return s;
}
std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
  return s;
}

bool ValidKey(std::string_view k) {
  if (k.empty() || (k[0] >= '0' && k[0] <= '9')) return false;
  for (char c : k)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.'))
      return false;
  return true;
}

// What may follow a closing quote: blanks, then nothing or a comment.
bool OnlyComment(std::string_view rest) {
  rest = TrimLeft(rest);
  return rest.empty() || rest.front() == '#';
}

// Parses the text after "=". Returns an error reason, or empty on success. The line's own text is
// never part of the reason: it may hold a secret.
std::string ParseValue(std::string_view raw, std::string& out) {
  std::string_view v = TrimLeft(raw);
  if (!v.empty() && (v.front() == '"' || v.front() == '\'')) {
    char quote = v.front();
    for (size_t i = 1; i < v.size(); ++i) {
      char c = v[i];
      if (c == quote) {
        if (!OnlyComment(v.substr(i + 1))) return "unexpected text after the closing quote";
        return {};
      }
      // The length test leaves a backslash at the very end of the line to be taken as an ordinary
      // character; the loop then ends and the value is reported as unterminated.
      if (quote == '"' && c == '\\' && i + 1 < v.size()) {
        char e = v[++i];
        switch (e) {
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case '"': case '\\': case '$': out += e; break;
          // An unknown escape keeps its backslash, so "\d" stays two characters.
          default: out += '\\'; out += e;
        }
        continue;
      }
      out += c;
    }
    return quote == '"' ? "unterminated double-quoted value" : "unterminated single-quoted value";
  }
  // A bare value ends at a "#" that follows a blank.
  size_t end = raw.size();
  // The "#" needs a blank before it: a#b stays whole, while "a #b" gives a. At index 0 it follows
  // the "=" directly, so KEY=#x has the value #x.
  for (size_t i = 0; i < raw.size(); ++i)
    if (raw[i] == '#' && i > 0 && Blank(raw[i - 1])) {
      end = i;
      break;
    }
  out = std::string(TrimRight(TrimLeft(raw.substr(0, end))));
  return {};
}

}  // namespace

Result<DotenvEntries> ParseDotenv(std::string_view text, std::string_view file) {
  DotenvEntries entries;
  // A UTF-8 byte order mark left in place would become part of the first line's key, which the key
  // check refuses.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  int number = 0;
  for (size_t pos = 0; pos < text.size();) {
    ++number;
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    line = TrimLeft(line);
    if (line.empty() || line.front() == '#') continue;
    // The character after "export" must be a blank, so export=1 and exported=1 still define
    // variables with those names. The size test guards that index.
    if (line.starts_with("export") && line.size() > 6 && Blank(line[6])) line = TrimLeft(line.substr(7));
    auto fail = [&](std::string_view reason) { return Fail(fmt::format("{}:{}: {}", file, number, reason)); };
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return fail("expected KEY=VALUE");
    std::string_view key = TrimRight(line.substr(0, eq));
    if (!ValidKey(key)) return fail("invalid variable name");
    std::string value;
    if (std::string reason = ParseValue(line.substr(eq + 1), value); !reason.empty()) return fail(reason);
    entries.emplace_back(std::string(key), std::move(value));
  }
  return entries;
}

Result<std::string> ReadFileText(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(fmt::format("open {}: {}", path, std::strerror(errno)));
  std::string text;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may overwrite errno.
      int err = errno;
      ::close(fd);
      return Fail(fmt::format("read {}: {}", path, std::strerror(err)));
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

Result<void> LoadDotenv(const std::string& path) {
  auto text = ReadFileText(path);
  if (!text) return std::unexpected(text.error());
  auto entries = ParseDotenv(*text, path);
  if (!entries) return std::unexpected(entries.error());

  // The map settles repeated keys before anything is set. Setting A=1 and then A=2 straight from
  // the entries would keep 1, since the second would find A already filled.
  std::map<std::string, std::string> wanted;
  for (auto& [k, v] : *entries) wanted[k] = std::move(v);
  for (const auto& [k, v] : wanted) {
    if (v.empty() || !Getenv(k.c_str()).empty()) continue;
    // The overwrite flag is needed for a variable that exists but is empty; with 0 it would stay
    // empty.
    if (::setenv(k.c_str(), v.c_str(), 1) != 0)
      return Fail(fmt::format("set {}: {}", k, std::strerror(errno)));
  }
  return {};
}

}  // namespace plindor::config
