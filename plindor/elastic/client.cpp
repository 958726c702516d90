/*
 * Sends JSON queries to one Elasticsearch address through a shared HTTP client. Create checks the
 * options and builds the Client; Search and Count both go through Post, and responses come back
 * unparsed.
 */
#include "plindor/elastic/client.hpp"

#include <boost/url/parse.hpp>

#include <fstream>

namespace plindor::elastic {

namespace {

// One call_timeout serves as two separate limits, for connecting and for the headers.
httpclient::Options HttpOptions(const Options& o, tasks::PeerBound* bound) {
  httpclient::Options h;
  h.connect_timeout = o.call_timeout;
  h.header_timeout = o.call_timeout;
  h.total_timeout = o.total_timeout;
  h.max_idle = 10;
  h.bound = bound;
  h.ca_file = o.ca_file;
  h.username = o.username;
  h.password = o.password;
  return h;
}

}  // namespace

// http_ receives the address of bound_, so bound_ must be declared before it, and the object must
// stay where it was built.
Client::Client(std::string addr, const Options& options)
    : addr_(std::move(addr)), bound_("Elasticsearch", options.waiting), http_(HttpOptions(options, &bound_)) {}

Result<std::unique_ptr<Client>> Client::Create(Options options) {
  auto url = boost::urls::parse_uri(options.addr);
  if (!url) return Fail("elastic: invalid address \"" + options.addr + "\": " + url.error().message());
  if (url->scheme() != "http" && url->scheme() != "https")
    return Fail("elastic: address \"" + options.addr + "\" is neither http nor https");
  // Tests only that the file opens; its contents are not parsed here.
  if (!options.ca_file.empty() && !std::ifstream(options.ca_file))
    return Fail("elastic: cannot read the CA file \"" + options.ca_file + "\"");
  std::string addr = options.addr;
  while (addr.ends_with('/')) addr.pop_back();
  // Plain new, because make_unique cannot reach the private constructor.
  return std::unique_ptr<Client>(new Client(std::move(addr), options));
}

Result<httpclient::Response> Client::Info() const { return http_.Do({"GET", addr_ + "/"}); }

Result<httpclient::Response> Client::Search(std::string_view index, std::string body, bool ignore_unavailable) const {
  return Post(index, "_search", std::move(body), ignore_unavailable);
}

Result<httpclient::Response> Client::Count(std::string_view index, std::string body, bool ignore_unavailable) const {
  return Post(index, "_count", std::move(body), ignore_unavailable);
}

// Index "logs" with "_count" gives addr_ + "/logs/_count", plus the query string when missing
// indices are to be ignored.
Result<httpclient::Response> Client::Post(std::string_view index, std::string_view endpoint, std::string body,
                                          bool ignore_unavailable) const {
  std::string url = addr_ + "/" + std::string(index) + "/" + std::string(endpoint);
  if (ignore_unavailable) url += "?ignore_unavailable=true";
  return http_.Do({"POST", std::move(url), {{"Content-Type", "application/json"}}, std::move(body)});
}

}  // namespace plindor::elastic
