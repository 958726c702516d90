/*
 * Table-driven checks of three helpers that work on DSN text: one splits it into connection
 * fields, one hides the password, and one names the server and database. The tables also pin down
 * the defaults and what happens to text that does not parse.
 */
#include "plindor/platform/orm/handle.hpp"

#include <gtest/gtest.h>

namespace plindor::orm {
namespace {

TEST(ParseDsn, ReadsEveryPart) {
  struct Case {
    std::string dsn;
    std::string user, password, host;
    unsigned port;
    std::string database, socket, charset, loc;
    bool parse_time;
  };
  const Case cases[] = {
      {"plindor:pw@tcp(127.0.0.1:33061)/game?charset=utf8mb4&parseTime=True&loc=Local", "plindor", "pw",
       "127.0.0.1", 33061, "game", "", "utf8mb4", "Local", true},
      // The password may hold '@', ':' and '/': the last '@' before the database slash ends it.
      {"u:p@ss:w/rd@tcp(db.local)/d", "u", "p@ss:w/rd", "db.local", 3306, "d", "", "utf8mb4", "", false},
      {"u@unix(/run/mysqld.sock)/d?charset=utf8,latin1", "u", "", "localhost", 3306, "d", "/run/mysqld.sock", "utf8", "",
       false},
      {"u:p@/d?loc=Asia%2FShanghai&parseTime=false", "u", "p", "127.0.0.1", 3306, "d", "", "utf8mb4", "Asia/Shanghai",
       false},
      {"u:p@tcp([::1]:3307)/", "u", "p", "::1", 3307, "", "", "utf8mb4", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dsn);
    auto d = ParseDsn(c.dsn);
    // Must be fatal, because the checks below dereference the result.
    ASSERT_TRUE(d) << d.error().message;
    EXPECT_EQ(d->user, c.user);
    EXPECT_EQ(d->password, c.password);
    EXPECT_EQ(d->host, c.host);
    EXPECT_EQ(d->port, c.port);
    EXPECT_EQ(d->database, c.database);
    EXPECT_EQ(d->unix_socket, c.socket);
    EXPECT_EQ(d->charset, c.charset);
    EXPECT_EQ(d->loc, c.loc);
    EXPECT_EQ(d->parse_time, c.parse_time);
  }
}

TEST(ParseDsn, RefusesMalformedText) {
  // In order: empty text, no slash before the database, an unclosed parenthesis, a port above
  // 65535, an unknown protocol.
  for (const char* dsn : {"", "u:p@tcp(127.0.0.1:3306)", "u:p@tcp(127.0.0.1:3306/d", "u:p@tcp(127.0.0.1:99999)/d",
                          "u:p@udp(127.0.0.1)/d"}) {
    SCOPED_TRACE(dsn);
    EXPECT_FALSE(ParseDsn(dsn));
  }
}

TEST(MaskDsn, HidesOnlyThePassword) {
  // An empty password is still masked, while text without a password comes back unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"plindor:secret@tcp(127.0.0.1:3306)/db?loc=Local", "plindor:****@tcp(127.0.0.1:3306)/db?loc=Local"},
      {"u:p@ss@tcp(h)/d", "u:****@tcp(h)/d"},
      {"u@tcp(h)/d", "u@tcp(h)/d"},
      {"u:@tcp(h)/d", "u:****@tcp(h)/d"},
      {"", ""},
      {"not a dsn", "not a dsn"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(MaskDsn(in), want) << in;
}

TEST(DsnTarget, ShowsServerAndDatabaseOnly) {
  // Defaults are filled in and IPv6 hosts regain their brackets. Text that fails to parse yields a
  // fixed phrase, so its password is not echoed.
  const std::pair<std::string, std::string> cases[] = {
      {"plindor:secret@tcp(127.0.0.1:33061)/plindor_game2?parseTime=True&loc=Local", "127.0.0.1:33061/plindor_game2"},
      {"u:p@ss@tcp(db.local)/d", "db.local:3306/d"},
      {"u:secret@tcp([::1]:3307)/d", "[::1]:3307/d"},
      {"u:secret@unix(/run/mysqld.sock)/d", "unix(/run/mysqld.sock)/d"},
      {"u:secret@/d", "127.0.0.1:3306/d"},
      {"u:secret@tcp(h:99999)/d", "not a valid DSN"},
      {"u:secret@tcp(h:1)", "not a valid DSN"},
      {"", "not a valid DSN"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(DsnTarget(in), want) << in;
}

}  // namespace
}  // namespace plindor::orm
