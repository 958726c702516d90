// Runs one request through an engine without a socket, for the middleware tests.
#pragma once

#include "plindor/platform/http/engine.hpp"

#include <string>
#include <utility>
#include <vector>

namespace plindor::middleware::testing {

struct Req {
  std::string method = "GET";
  std::string target = "/";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string client_ip = "10.1.2.3";
};

inline http::Context Serve(const http::Engine& e, const Req& q) {
  http::Request r;
  r.method = q.method;
  r.target = q.target;
  std::size_t mark = q.target.find('?');
  http::PercentDecode(q.target.substr(0, mark), r.path, false);
  if (mark != std::string::npos) r.raw_query = q.target.substr(mark + 1);
  for (const auto& [k, v] : q.headers) r.headers.Add(k, v);
  r.body = q.body;
  r.peer_ip = r.client_ip = q.client_ip;
  http::Context c(std::move(r));
  e.Serve(c);
  return c;
}

}  // namespace plindor::middleware::testing
