/*
 * Writes the head of an answer into a caller's string by one of two routes. RenderHead normally
 * leaves it to AppendHead, which appends the text directly; an answer with its own Connection
 * header goes through a Beast message, filled by ApplyAnswer and printed by HeadText. Both routes
 * are meant to give the same text, so a change to the field rules of one belongs in the other too.
 */
#include "plindor/platform/http/answer_head.hpp"

#include "plindor/platform/narrow.hpp"

#include <charconv>
#include <ctime>

namespace plindor::http {

namespace bhttp = boost::beast::http;

namespace {

// Blanks around a value go, as the message drops them.
void AppendField(std::string& out, std::string_view name, std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  out += name;
  out += ": ";
  out += value;
  out += "\r\n";
}

void AppendNumber(std::string& out, std::uint64_t n) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so to_chars can't run out of
  // room.
  char digits[20];
  auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

// The head as the message's serializer writes it.
std::string HeadText(const bhttp::response_header<>& h) {
  std::string out;
  out.reserve(320);
  out += h.version() == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  out += std::to_string(h.result_int());
  out += ' ';
  out += h.reason();
  out += "\r\n";
  for (const auto& f : h) {
    out += f.name_string();
    out += ": ";
    out += f.value();
    out += "\r\n";
  }
  out += "\r\n";
  return out;
}

// The fast rendering, for an answer without a Connection header: the same text as the message's.
void AppendHead(std::string& out, const Answer& a, unsigned version, bool keep, std::uint64_t length) {
  out.clear();
  out += version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  AppendNumber(out, Narrow<std::uint64_t>(a.status).value_or(0));
  out += ' ';
  out += bhttp::obsolete_reason(static_cast<bhttp::status>(a.status));
  out += "\r\n";
  bool dated = false;
  for (const auto& [k, v] : a.headers) {
    // Skipped because `length` is written at the end; a second Content-Length could contradict it.
    if (EqualsIgnoreCase(k, "Content-Length")) continue;
    dated = dated || EqualsIgnoreCase(k, "Date");
    AppendField(out, k, v);
  }
  if (!dated) AppendField(out, "Date", HttpDate());
  // HTTP/1.0 closes by default and 1.1 stays open, so the field is written only where the choice
  // departs from the version's default.
  if (version < 11 && keep) AppendField(out, "Connection", "keep-alive");
  if (version >= 11 && !keep) AppendField(out, "Connection", "close");
  out += "Content-Length: ";
  AppendNumber(out, length);
  out += "\r\n\r\n";
}

}  // namespace

std::string_view HttpDate() {
  thread_local std::time_t last = 0;
  thread_local char buf[40];
  std::time_t now = std::time(nullptr);
  // `last` starts at 0, so the first call on a thread fills the buffer. The view points into that
  // buffer, and a later call on the same thread may rewrite it: copy the text to keep it.
  if (now != last) {
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    last = now;
  }
  return buf;
}

std::string_view StatusText(int status) {
  switch (status) {
    case 400: return "400 Bad Request";
    case 408: return "408 Request Timeout";
    case 413: return "413 Request Entity Too Large";
    case 431: return "431 Request Header Fields Too Large";
    case 501: return "501 Not Implemented";
    case 503: return "503 Service Unavailable";
    default: return "500 Internal Server Error";
  }
}

void RenderHead(std::string& out, const Answer& a, unsigned version, bool keep, std::uint64_t length) {
  if (!a.headers.Has("Connection")) return AppendHead(out, a, version, keep, length);
  // The message merges the answer's own Connection tokens with the keep-alive choice.
  bhttp::response<bhttp::empty_body> res{static_cast<bhttp::status>(a.status), version};
  ApplyAnswer(res, a, keep);
  // Set after ApplyAnswer, so that it replaces a Content-Length the answer's headers brought
  // along.
  res.content_length(length);
  out = HeadText(res.base());
}

}  // namespace plindor::http
