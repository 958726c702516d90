// The head of an answer as it goes on the wire, one rendering for the answers held in memory and
// the streamed ones, and the bits of text every answer carries. Used by the engine's sessions;
// each call works on its own buffer, and HttpDate keeps its text per thread.
#pragma once

#include "plindor/platform/http/context.hpp"

#include <boost/beast/http.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace plindor::http {

// "Mon, 02 Jan 2006 15:04:05 GMT", rebuilt once a second per thread.
std::string_view HttpDate();
// "400 Bad Request" and the other statuses the engine answers itself; 500 for any other.
std::string_view StatusText(int status);

// The status line, the answer's fields in order, then Date unless it has one, the keep-alive
// field where the version needs one, and Content-Length `length` in place of any it set; the
// answer's own Connection tokens merged with the keep-alive choice. Into `out`, cleared first,
// so that a connection's buffer costs no allocation once it has sent a head.
void RenderHead(std::string& out, const Answer& a, unsigned version, bool keep, std::uint64_t length);

template <class Body>
void ApplyAnswer(boost::beast::http::response<Body>& res, const Answer& a, bool keep_alive) {
  for (const auto& [k, v] : a.headers) res.insert(k.view(), v.view());
  if (res.find(boost::beast::http::field::date) == res.end()) res.set(boost::beast::http::field::date, HttpDate());
  res.keep_alive(keep_alive);
}

}  // namespace plindor::http
