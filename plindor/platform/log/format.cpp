/*
 * Turns one log entry into the bytes of its line, either coloured for the main log or as key=value
 * text. The coloured form sends message, keys and values through AppendPlain, which escapes line
 * breaks and counts what it wrote for the padding. The text form sends its pairs through
 * AppendPair, which writes a value as it is or hands it to AppendQuoted, and that walks the value
 * with DecodeRune. Nothing is kept between calls; the helpers append to the caller's string, so
 * one buffer can gather several lines.
 */
#include "plindor/platform/log/format.hpp"

#include <fmt/format.h>

#include <ctime>

#include "plindor/platform/time_text.hpp"
#include "plindor/platform/utf8.hpp"

namespace plindor::log {

namespace {

std::tm LocalTm(std::chrono::system_clock::time_point at) {
  return plindor::LocalTm(std::chrono::system_clock::to_time_t(at));
}

// Error, Fatal and Panic share the default. Each code has two digits, the width FormatMainLine
// asks of AppendDigits.
int Colour(Level level) {
  switch (level) {
    case Level::Trace:
    case Level::Debug: return 37;
    case Level::Info: return 36;
    case Level::Warn: return 33;
    default: return 31;
  }
}

std::string_view Tag(Level level) {
  // Indexed by the enum's value, so the order must follow Level in log.hpp, and a new level needs
  // an entry here and in LevelName.
  static constexpr std::string_view kTags[] = {"TRAC", "DEBU", "INFO", "WARN", "ERRO", "FATA", "PANI"};
  return kTags[static_cast<int>(level)];
}

// A byte from 0x80 up is not bare, so a value with a non-ASCII character is quoted.
bool Bare(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '/' || c == '@' || c == '^' || c == '+';
}

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when the byte starts no valid one.
size_t DecodeRune(std::string_view s, size_t i, char32_t& out) {
  auto b0 = static_cast<unsigned char>(s[i]);
  size_t len;
  // The smallest code point that needs this length; a smaller result is an overlong form. C0 80
  // decodes to 0, below 0x80, and is refused.
  char32_t min;
  if (b0 < 0x80) { out = b0; return 1; }
  if ((b0 & 0xE0) == 0xC0) { len = 2; out = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; out = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; out = b0 & 0x07; min = 0x10000; }
  else return 0;
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    out = (out << 6) | (b & 0x3F);
  }
  // Surrogates are not valid in UTF-8: ED A0 80 decodes to D800 and is refused.
  if (out < min || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF)) return 0;
  return len;
}

// Runes that a quoted value shows as escapes: controls, separators and invisible formatting marks.
bool Invisible(char32_t r) {
  return (r >= 0x80 && r <= 0xA0) || r == 0xAD || r == 0x1680 || (r >= 0x2000 && r <= 0x200F) ||
         (r >= 0x2028 && r <= 0x202F) || (r >= 0x205F && r <= 0x2064) || r == 0x3000 || r == 0xFEFF ||
         (r >= 0xFFF9 && r <= 0xFFFB) || (r >= 0xE000 && r <= 0xF8FF) || r == 0xFFFE || r == 0xFFFF;
}

void AppendQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    char32_t r;
    size_t n = DecodeRune(s, i, r);
    // Only the one bad byte is escaped, so decoding resumes at the very next byte: FF followed by
    // "a" gives \xffa.
    if (n == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
      ++i;
      continue;
    }
    switch (r) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (r < 0x20 || r == 0x7F) out += fmt::format("\\x{:02x}", static_cast<unsigned>(r));
        else if (Invisible(r)) out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
        else out.append(s.substr(i, n));
    }
    i += n;
  }
  out += '"';
}

// Control characters but tab as escapes, so that what a peer sent can't start a line of its own
// or drive the terminal; returns the characters appended, for the padding.
size_t AppendPlain(std::string& out, std::string_view s) {
  const size_t before = out.size();
  for (unsigned char c : s) {
    if (c < 0x20 && c != '\t') {
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += fmt::format("\\x{:02x}", c);  // an unsigned char formats as a number
      }
      continue;
    }
    out += static_cast<char>(c);
  }
  // The width counts characters, not bytes; an escape is ASCII, a character a byte.
  return CountCharacters(std::string_view(out).substr(before));
}

// An empty value counts as bare, so AppendPair writes it as key= with nothing after.
bool IsBare(std::string_view value) {
  for (unsigned char c : value)
    if (!Bare(c)) return false;
  return true;
}

}  // namespace

void AppendPair(std::string& out, std::string_view key, std::string_view value) {
  if (!out.empty()) out += ' ';
  out.append(key);
  out += '=';
  if (IsBare(value)) out.append(value);
  else AppendQuoted(out, value);
}

std::string_view LevelName(Level level) {
  static constexpr std::string_view kNames[] = {"trace", "debug", "info", "warn", "error", "fatal", "panic"};
  return kNames[static_cast<int>(level)];
}

std::string QuoteValue(std::string_view value) {
  if (IsBare(value)) return std::string(value);
  std::string out;
  AppendQuoted(out, value);
  return out;
}

std::string FormatMainLine(Level level, std::chrono::system_clock::time_point at, std::string_view message,
                           const Fields& fields) {
  // The line gets its own end below; a newline left here would be shown as the two characters \n.
  // Only one is taken off.
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  std::tm tm = LocalTm(at);
  int colour = Colour(level);
  std::string out;
  out.reserve(96 + message.size());
  out += "\x1b[";
  AppendDigits(out, colour, 2);
  out += 'm';
  out += Tag(level);
  out += "\x1b[0m[";
  AppendDateTime(out, tm, ' ');
  out += "] ";
  size_t chars = AppendPlain(out, message);
  // Ten characters get 34 blanks, 44 or more get none.
  if (chars < 44) out.append(44 - chars, ' ');
  out += ' ';
  for (const auto& [k, v] : fields) {
    out += fmt::format(" \x1b[{}m", colour);
    AppendPlain(out, k);
    out += "\x1b[0m=";
    AppendPlain(out, v);
  }
  out += '\n';
  return out;
}

void AppendTextLine(std::string& out, Level level, std::chrono::system_clock::time_point at, std::string_view message,
                    const Fields& fields, std::string_view tail) {
  std::tm tm = LocalTm(at);
  out += "time=\"";  // the zone offset always needs the quotes
  AppendDateTime(out, tm, 'T');
  AppendZoneOffset(out, tm.tm_gmtoff);
  out += '"';
  // A pair after the time: never the first thing in `out`, so always after a blank.
  AppendPair(out, "level", LevelName(level));
  if (!message.empty()) AppendPair(out, "msg", message);
  for (const auto& [k, v] : fields) AppendPair(out, k, v);
  // AccessSorted builds the tail from an empty string, so it starts without a blank and gets one
  // here.
  if (!tail.empty()) {
    out += ' ';
    out.append(tail);
  }
  out += '\n';
}

std::string FormatTextLine(Level level, std::chrono::system_clock::time_point at, std::string_view message,
                           const Fields& fields, std::string_view tail) {
  std::string out;
  out.reserve(96 + tail.size());
  AppendTextLine(out, level, at, message, fields, tail);
  return out;
}

std::string Excerpt(std::string_view text, std::size_t max) {
  if (text.size() <= max) return std::string(text);
  // The size told is the whole text's, not what was cut off: ten ASCII bytes with a max of 4 give
  // four bytes and "…(10 bytes)".
  std::size_t cut = CharacterStart(text, max);
  return fmt::format("{}…({} bytes)", text.substr(0, cut), text.size());
}

}  // namespace plindor::log
