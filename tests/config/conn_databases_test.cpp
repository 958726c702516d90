#include "plindor/config/db.hpp"

#include <gtest/gtest.h>

#include <set>

namespace plindor::config {
namespace {

// Records every open and attach; a handle is a stand-in that remembers its DSN.
struct FakeOpener {
  std::vector<std::string> calls;
  std::set<std::string> env_keys_read;
  std::map<std::string, std::string> env;
  bool accept_empty = false;  // the opener itself lets an empty DSN through

  static const std::string& DsnOf(orm::Handle& h) { return *reinterpret_cast<std::string*>(&h); }

  DatabaseOpener Opener() {
    return {
        [this](std::string_view dsn, const orm::PoolOptions& o) -> Result<orm::HandlePtr> {
          calls.push_back("open " + std::string(dsn) + " " + std::to_string(o.max_open) + (o.log_sql ? " log" : ""));
          if ((dsn.empty() && !accept_empty) || dsn.find("down") != std::string_view::npos)
            return Fail(dsn.empty() ? "empty DSN" : "dial tcp: connection refused");
          auto owner = std::make_shared<std::string>(dsn);
          return orm::HandlePtr(owner, reinterpret_cast<orm::Handle*>(owner.get()));
        },
        [this](orm::Handle& h, std::string_view dsn, const orm::PoolOptions&) -> Result<void> {
          calls.push_back("replica " + DsnOf(h) + " " + std::string(dsn));
          if ((dsn.empty() && !accept_empty) || dsn.find("down") != std::string_view::npos)
            return Fail(dsn.empty() ? "empty DSN" : "dial tcp: connection refused");
          return {};
        },
    };
  }
  EnvLookup Env() {
    return [this](const std::string& key) {
      env_keys_read.insert(key);
      auto it = env.find(key);
      return it == env.end() ? std::string() : it->second;
    };
  }
  Result<Databases> Load() {
    return LoadDatabases(Env(), Opener(), [](std::string_view dsn) {
      std::string s(dsn);
      auto colon = s.find(':'), at = s.find('@');
      if (colon != std::string::npos && at != std::string::npos && colon < at) s.replace(colon + 1, at - colon - 1, "****");
      return s;
    });
  }
};

std::map<std::string, std::string> BaseEnv() {
  return {{"MYSQL_DSN", "db"},          {"MYSQL_MORVA_DSN", "g1"},        {"MYSQL_MORVA_SLAVE_DSN", "g1r"},
          {"MYSQL_LOGIN_DSN", "login"}, {"MYSQL_LOGIN_SLAVE_DSN", "loginr"}, {"ADMIN_MYSQL_DSN", "admin"}};
}

std::vector<int> Keys(const Databases& d) {
  std::vector<int> out;
  for (const auto& [n, h] : d.games) out.push_back(n);
  return out;
}

TEST(ConnDatabases, OpensInStartUpOrderWithPoolsAndReplicas) {
  FakeOpener f;
  f.env = BaseEnv();
  f.env["MYSQL_MORVA2_DSN"] = "g2";
  f.env["MYSQL_MORVA2_SLAVE_DSN"] = "g2r";
  auto d = f.Load();
  ASSERT_TRUE(d.has_value()) << d.error().message;
  EXPECT_EQ(f.calls, (std::vector<std::string>{"open db 20 log", "open g1 50 log", "replica g1 g1r", "open g2 50 log",
                                               "replica g2 g2r", "open login 50 log", "replica login loginr",
                                               "open admin 20 log"}));
  EXPECT_EQ(FakeOpener::DsnOf(*d->db), "db");
  EXPECT_EQ(FakeOpener::DsnOf(*d->admin), "admin");
  EXPECT_EQ(FakeOpener::DsnOf(*d->login), "login");
  EXPECT_EQ(FakeOpener::DsnOf(*d->games.at(2)), "g2");

  InstallDatabases(*d);
  EXPECT_EQ(GDB1(), d->games.at(1));
  EXPECT_EQ(GDB(2), d->games.at(2));
  EXPECT_EQ(GDB(3), nullptr);
  EXPECT_EQ(GDBGroup().size(), 2u);
  EXPECT_EQ(LDB(), d->login);
  InstallDatabases({});
}

// Four numbers in a row without a database end the scan; fewer are crossed.
TEST(ConnDatabases, NumberedDiscoveryCrossesGapsOfUpToThree) {
  struct Case {
    std::vector<int> configured;
    std::vector<int> found;
    int last_read;  // the highest number whose keys were looked at
  };
  for (const auto& c : std::vector<Case>{
           {{}, {1}, 5},
           {{2, 3}, {1, 2, 3}, 7},
           {{2, 6}, {1, 2, 6}, 10},
           {{2, 7}, {1, 2}, 6},
           {{2, 4, 6, 8, 10}, {1, 2, 4, 6, 8, 10}, 14},
           {{5}, {1, 5}, 9},
           {{6}, {1}, 5},
       }) {
    FakeOpener f;
    f.env = BaseEnv();
    for (int n : c.configured) {
      f.env["MYSQL_MORVA" + std::to_string(n) + "_DSN"] = "g" + std::to_string(n);
      f.env["MYSQL_MORVA" + std::to_string(n) + "_SLAVE_DSN"] = "g" + std::to_string(n) + "r";
    }
    auto d = f.Load();
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(Keys(*d), c.found) << "configured " << ::testing::PrintToString(c.configured);
    EXPECT_TRUE(f.env_keys_read.contains("MYSQL_MORVA" + std::to_string(c.last_read) + "_DSN"));
    EXPECT_FALSE(f.env_keys_read.contains("MYSQL_MORVA" + std::to_string(c.last_read + 1) + "_DSN"));
  }
}

TEST(ConnDatabases, ServerWithoutReplicaCountsAsMissing) {
  FakeOpener f;
  f.env = BaseEnv();
  f.env["MYSQL_MORVA2_DSN"] = "g2";
  f.env["MYSQL_MORVA3_SLAVE_DSN"] = "g3r";
  auto d = f.Load();
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(Keys(*d), std::vector<int>{1});
  for (const auto& call : f.calls) EXPECT_EQ(call.find("g2"), std::string::npos) << call;
}

TEST(ConnDatabases, FailuresGiveTheFatalLineAndStopOpening) {
  struct Case {
    std::string key, value;
    bool accept_empty;
    std::string line;
    std::string last_call;
  };
  for (const auto& c : std::vector<Case>{
           {"MYSQL_DSN", "", false, "mysql lost: empty DSN", "open  20 log"},
           {"MYSQL_DSN", "", true, "mysql lost: <nil>", "open  20 log"},
           {"MYSQL_DSN", "u:pw@tcp(down:1)/db", false, "mysql lost: dial tcp: connection refused",
            "open u:pw@tcp(down:1)/db 20 log"},
           {"MYSQL_MORVA_SLAVE_DSN", "", false, "mysql dbresolver slaveString：, err: empty DSN", "replica g1 "},
           {"MYSQL_MORVA_SLAVE_DSN", "", true, "mysql dbresolver slaveString：, err: <nil>", "replica g1 "},
           {"MYSQL_MORVA_SLAVE_DSN", "reader:secret@tcp(down:3306)/game?parseTime=True", false,
            "mysql dbresolver slaveString：reader:****@tcp(down:3306)/game?parseTime=True, err: dial tcp: connection refused",
            "replica g1 reader:secret@tcp(down:3306)/game?parseTime=True"},
           {"MYSQL_MORVA2_DSN", "down", false, "mysql lost: dial tcp: connection refused", "open down 50 log"},
           {"MYSQL_LOGIN_SLAVE_DSN", "", false, "mysql dbresolver slaveString：, err: empty DSN", "replica login "},
           {"ADMIN_MYSQL_DSN", "", false, "mysql lost: empty DSN", "open  20 log"},
       }) {
    FakeOpener f;
    f.env = BaseEnv();
    f.env["MYSQL_MORVA2_SLAVE_DSN"] = "g2r";
    f.env[c.key] = c.value;
    f.accept_empty = c.accept_empty;
    auto d = f.Load();
    ASSERT_FALSE(d.has_value()) << c.key << "=" << c.value;
    EXPECT_EQ(d.error().message, c.line);
    EXPECT_EQ(f.calls.back(), c.last_call) << c.key;
    EXPECT_EQ(d.error().message.find("secret"), std::string::npos);
  }
}

}  // namespace
}  // namespace plindor::config
