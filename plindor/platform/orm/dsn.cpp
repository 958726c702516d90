/*
 * Splits connection strings into Dsn fields and renders them for messages without the password.
 * ParseDsn works from the outside in: the last slash cuts off the database and parameters, the
 * last '@' before it ends the user info, and what remains is the network address. MaskDsn finds
 * the user info through the same helper as the parser, so both agree on where a password ends.
 * DsnTarget parses first and prints from the resulting fields.
 */
#include "plindor/platform/orm/handle.hpp"

#include <cctype>
#include <charconv>

namespace plindor::orm {
namespace {

// Decodes %XX pairs, and '+' as a space: "a%2Fb" becomes "a/b". A '%' without two hex digits after
// it is copied as it stands, so "50%" stays "50%" and std::stoi is given nothing but hex digits.
std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else if (s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

bool IsTrue(std::string_view v) { return v == "1" || v == "true" || v == "True" || v == "TRUE" || v == "t" || v == "T"; }

// The user-info part ends at the last '@' before the slash that starts the database name.
std::size_t UserInfoEnd(std::string_view dsn) {
  std::size_t slash = dsn.rfind('/');
  if (slash == std::string_view::npos) return std::string_view::npos;
  return dsn.rfind('@', slash);
}

}  // namespace

Result<Dsn> ParseDsn(std::string_view text) {
  if (text.empty()) return Fail("invalid DSN: empty");
  Dsn dsn;
  // The last '/' starts the database name (a '/' in a parameter must be escaped as %2F).
  std::size_t slash = text.rfind('/');
  if (slash == std::string_view::npos) return Fail("invalid DSN: missing the slash separating the database name");

  std::string_view head = text.substr(0, slash);
  std::string_view tail = text.substr(slash + 1);
  // Found in the whole text, but valid in head too: head is a prefix of it and the '@' lies before
  // the slash.
  std::size_t at = UserInfoEnd(text);
  std::string_view address = head;
  if (at != std::string_view::npos) {
    std::string_view userinfo = head.substr(0, at);
    address = head.substr(at + 1);
    // The first colon splits, so a password may itself hold ':' or '@':
    // "app:p:w@tcp(db:3306)/shop" gives user app and password p:w.
    std::size_t colon = userinfo.find(':');
    dsn.user = std::string(userinfo.substr(0, colon));
    if (colon != std::string_view::npos) dsn.password = std::string(userinfo.substr(colon + 1));
  }

  // Stays in place when the address is empty, as in "app:pw@/shop"; the port then keeps the
  // default of Dsn.
  dsn.host = "127.0.0.1";
  if (!address.empty()) {
    std::size_t open = address.find('(');
    if (open == std::string_view::npos || address.back() != ')') return Fail("invalid DSN: network address not terminated (missing closing brace)");
    std::string_view net = address.substr(0, open);
    // Takes off both brackets: "tcp(db:3306)" has 12 characters and open is 3, so 12 - 3 - 2 = 7
    // remain, "db:3306".
    std::string_view addr = address.substr(open + 1, address.size() - open - 2);
    if (net == "unix") {
      dsn.unix_socket = std::string(addr);
      dsn.host = "localhost";
    } else if (net == "tcp" || net == "tcp6") {
      std::size_t colon = addr.rfind(':');
      if (!addr.empty() && addr.front() == '[') {  // [::1]:3306
        std::size_t end = addr.find(']');
        dsn.host = std::string(addr.substr(1, end - 1));
        // Searching from the closing bracket skips the colons of the address itself, so "[::1]"
        // counts as having no port.
        colon = addr.find(':', end);
      } else if (colon != std::string_view::npos) {
        dsn.host = std::string(addr.substr(0, colon));
      } else if (!addr.empty()) {
        dsn.host = std::string(addr);
      }
      if (colon != std::string_view::npos) {
        std::string_view port = addr.substr(colon + 1);
        unsigned p = 0;
        auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
        // The number must fill the whole text, so "3306x" and the empty port of "db:" are both
        // errors.
        if (ec != std::errc() || ptr != port.data() + port.size() || p == 0 || p > 65535)
          return Fail("invalid DSN: bad port \"" + std::string(port) + "\"");
        dsn.port = p;
      }
      // Reached by an address with a port alone, such as "tcp(:3307)".
      if (dsn.host.empty()) dsn.host = "127.0.0.1";
    } else {
      return Fail("invalid DSN: unknown network \"" + std::string(net) + "\"");
    }
  }

  std::size_t q = tail.find('?');
  dsn.database = Unescape(tail.substr(0, q));
  if (q != std::string_view::npos) {
    std::string_view params = tail.substr(q + 1);
    while (!params.empty()) {
      std::size_t amp = params.find('&');
      std::string_view kv = params.substr(0, amp);
      // Moves on before the pair is looked at, so the continue below cannot meet the same pair
      // again.
      params = amp == std::string_view::npos ? std::string_view() : params.substr(amp + 1);
      std::size_t eq = kv.find('=');
      if (eq == std::string_view::npos) continue;
      std::string_view key = kv.substr(0, eq);
      std::string value = Unescape(kv.substr(eq + 1));
      if (key == "charset") {
        // "utf8mb4,utf8" lists fallbacks; the first is what we ask for.
        dsn.charset = value.substr(0, value.find(','));
      } else if (key == "parseTime") {
        dsn.parse_time = IsTrue(value);
      } else if (key == "loc") {
        dsn.loc = value;
      }
    }
  }
  return dsn;
}

std::string MaskDsn(std::string_view dsn) {
  std::size_t at = UserInfoEnd(dsn);
  if (at == std::string_view::npos) return std::string(dsn);
  std::size_t colon = dsn.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(dsn);
  return std::string(dsn.substr(0, colon + 1)) + "****" + std::string(dsn.substr(at));
}

std::string DsnTarget(std::string_view text) {
  auto dsn = ParseDsn(text);
  if (!dsn) return "not a valid DSN";
  std::string where;
  if (!dsn->unix_socket.empty()) where = "unix(" + dsn->unix_socket + ")";
  else if (dsn->host.find(':') != std::string::npos) where = "[" + dsn->host + "]:" + std::to_string(dsn->port);
  else where = dsn->host + ":" + std::to_string(dsn->port);
  return where + "/" + dsn->database;
}

}  // namespace plindor::orm
