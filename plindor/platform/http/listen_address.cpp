/*
 * Turns a "host:port" string into a listening acceptor on the first lane's context. The text is
 * split and checked first, then the host is resolved to candidate endpoints, and the first one
 * that opens, binds and listens is kept in the engine. Accepting connections is left to other
 * code.
 */
#include "plindor/platform/http/engine_impl.hpp"

#include <boost/asio/ip/v6_only.hpp>

namespace plindor::http {

Result<void> Engine::Listen(std::string_view address) {
  std::string addr(address);
  std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return Fail("listen tcp: address " + addr + ": missing port in address");
  std::string host(address.substr(0, colon));
  std::string port(address.substr(colon + 1));
  // The split is at the last colon, so an IPv6 host needs brackets: "[::1]:80" gives "::1" and 80,
  // while "::1:80" leaves a colon in the host and is refused.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  else if (host.find(':') != std::string::npos) return Fail("listen tcp: address " + addr + ": too many colons in address");
  unsigned long port_number = 0;
  // At most five digits, so stoul can't throw; 99999 passes here and fails the range check.
  bool numeric = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
  if (numeric) port_number = std::stoul(port);
  if (!numeric || port_number > 65535) return Fail("listen tcp: address " + addr + ": invalid port");

  std::vector<tcp::endpoint> candidates;
  auto p = static_cast<unsigned short>(port_number);
  if (host.empty()) {
    candidates = {tcp::endpoint(tcp::v6(), p), tcp::endpoint(tcp::v4(), p)};
  } else {
    beast::error_code ec;
    tcp::resolver resolver(impl_->lanes.first().ioc);
    auto results = resolver.resolve(host, port, tcp::resolver::numeric_service, ec);
    if (ec) return Fail("listen tcp " + addr + ": " + ec.message());
    for (const auto& e : results) candidates.push_back(e.endpoint());
  }

  beast::error_code ec;
  for (const auto& ep : candidates) {
    tcp::acceptor a(impl_->lanes.first().ioc);
    a.open(ep.protocol(), ec);
    if (ec) continue;
    beast::error_code ignored;
    a.set_option(asio::socket_base::reuse_address(true), ignored);
    // With v6_only off one socket takes IPv4 clients too; the v4 candidate serves only where this
    // one fails.
    if (host.empty() && ep.protocol() == tcp::v6()) a.set_option(asio::ip::v6_only(false), ignored);
    a.bind(ep, ec);
    if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) continue;
    impl_->acceptor.emplace(std::move(a));
    return {};
  }
  // The error told is the last candidate's.
  return Fail("listen tcp " + addr + ": " + ec.message());
}

}  // namespace plindor::http
