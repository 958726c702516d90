/*
 * Runs the account services on real temporary databases and checks both the answer and the rows
 * left behind. Each test writes players into the game databases and accounts into the login
 * shards, calls the service directly with a null or hand-built context, and compares code,
 * message, error and data. The view tests need only those databases; list, search, bans and the
 * ban log also need a back-end database, which the second fixture creates and installs next to the
 * others. Tests that break a column call the service while it is renamed and put it back before
 * checking.
 */
#include "plindor/service/accounts/user_account.hpp"

#include "plindor/service/accounts/ban_log.hpp"
#include "tests/support/game_databases.hpp"

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <limits>

namespace plindor::service {
namespace {

namespace bj = boost::json;

class AccountView : public testsupport::GameDatabases {};

TEST_F(AccountView, ShowsTheAccountWithoutCredentialsAndTheSingleServerBan) {
  std::int64_t id = NewPlayerId();
  // The remainder stays below 1'000'000'000, so the account number fits a signed 32-bit integer
  // whatever the player id is.
  std::int64_t acc = id % 1000000000;
  AddPlayer(2, id, acc, 2, "viewed");
  // The game's ban (3) and the account's ban (1) differ on purpose, so swapping "ban" and
  // "singleBan" in the view would fail.
  Sql(2, "UPDATE player_attr SET ban = 3 WHERE playerid = " + std::to_string(id));
  // Whatever shard the rule picks, the listed tables are all searched.
  Sql(0, "INSERT INTO user_account_3 (accId, nickname, password, sessionkey, ban) VALUES (" + std::to_string(acc) +
             ", 'acc-nick', 'secret-pw', 'secret-key', 1)");

  auto r = UserAccount.Get(nullptr, id);
  ASSERT_EQ(r.code, 0) << r.msg << " " << r.error;
  const auto& view = r.data->as_object();
  EXPECT_EQ(view.at("nickname").as_string(), "acc-nick");
  EXPECT_EQ(view.at("ban").to_number<int>(), 1);
  EXPECT_EQ(view.at("singleBan").to_number<int>(), 3);
  EXPECT_FALSE(view.contains("password"));
  EXPECT_FALSE(view.contains("sessionkey"));
  // Both stored credentials contain "secret", so searching the whole serialized answer also
  // catches one that leaks under another key.
  EXPECT_EQ(utility::ToJson(r).find("secret"), std::string::npos);
}

TEST_F(AccountView, APlayerWithoutAccountHasOnlyTheBanKeys) {
  std::int64_t id = NewPlayerId();
  // Account 424242 has no row in any account table. The view still succeeds, and the absent accId
  // shows that no account was merged into it.
  AddPlayer(1, id, 424242, 1);
  auto r = UserAccount.Get(nullptr, id);
  ASSERT_EQ(r.code, 0) << r.msg;
  EXPECT_FALSE(r.data->as_object().contains("accId"));
  EXPECT_EQ(r.data->as_object().at("singleBan").to_number<int>(), 0);
}

TEST_F(AccountView, UnknownPlayerAndServerWithoutDatabaseAreErrors) {
  // The id was handed out but never inserted. The message names the failed step and the cause is
  // in the error field.
  auto missing = UserAccount.Get(nullptr, NewPlayerId());
  EXPECT_EQ(missing.code, 40001);
  EXPECT_EQ(missing.msg, "GetDBByUserId err");
  EXPECT_EQ(missing.error, "用户不存在");

  std::int64_t id = NewPlayerId();
  AddPlayer(1, id, 1, 7);  // line 7: no game database 7 is configured
  auto nodb = UserAccount.Get(nullptr, id);
  EXPECT_EQ(nodb.code, 40001);
  EXPECT_EQ(nodb.msg, "请选择一个有效的服务器");
  // MigrateComplete refuses the same player with the same text, as its server number 7 leads to no
  // database either.
  EXPECT_EQ(UserAccount.MigrateComplete(nullptr, id).msg, "请选择一个有效的服务器");
}

// The game databases and the login shards, plus a back-end database with the channel, ban log
// and server name tables.
class PlayerAccounts : public testsupport::GameDatabases {
 protected:
  // The base class must set up first, because LDB() and GDBGroup() are read from what it
  // installed. Both are copied into the new set, which would otherwise hold only the back-end
  // handles.
  void SetUp() override {
    GameDatabases::SetUp();
    auto h = orm::Open(backend_.dsn());
    ASSERT_TRUE(h);
    for (const std::string& ddl : schema::SchemaFor(query::kBackend)) ASSERT_TRUE(orm::DB(*h).Exec(ddl));
    config::Databases d;
    d.db = *h;
    d.admin = *h;
    d.login = config::LDB();
    d.games = config::GDBGroup();
    config::InstallDatabases(std::move(d));
  }
  // A failed ASSERT leaves only this helper, not the test that called it; the SQL text in the
  // failure tells which statement it was.
  void Backend(const std::string& sql) { ASSERT_TRUE(orm::DB(config::DB()).Exec(sql)) << sql; }
  // A player of game database `which` with its level, diamonds and registration time.
  void Player(int which, std::int64_t id, std::int64_t acc, int level, int diamond, std::int64_t created,
              const std::string& nick = "p") {
    // The database index doubles as the server number, and the open id follows from the player id:
    // player 7 gets "o7".
    AddPlayer(which, id, acc, which, nick, "o" + std::to_string(id));
    Sql(which, "UPDATE player_attr SET level = " + std::to_string(level) + ", create_time = FROM_UNIXTIME(" +
                   std::to_string(created) + "), stamina = 5 WHERE playerid = " + std::to_string(id));
    // Diamonds live in a table of their own, so a player needs this second row for the diamond
    // filter to find them.
    Sql(which, "INSERT INTO player_material (playerid, diamond, coin) VALUES (" + std::to_string(id) + ", " +
                   std::to_string(diamond) + ", 0)");
  }
  // Gives the ids in answer order. A null list and an empty array both become an empty vector, so
  // a caller that cares about null must check it separately. The answer must carry data with a
  // "list" key.
  static std::vector<std::int64_t> Ids(const utility::Response& r) {
    std::vector<std::int64_t> ids;
    const bj::value& list = r.data->at("list");
    if (list.is_array())
      for (const bj::value& row : list.as_array()) ids.push_back(row.at("playerid").to_number<std::int64_t>());
    return ids;
  }

 private:
  testsupport::TempDatabase backend_{"accounts_db"};
};

TEST_F(PlayerAccounts, ListFiltersOrdersAndPages) {
  // Players 1..25 of server 1: level = n, diamond = n * 100, registered at 1'700'000'000 + n.
  for (int n = 1; n <= 25; ++n) Player(1, n, 1000 + n, n, n * 100, 1'700'000'000 + n, n == 7 ? "xxSevenxx" : "p");
  // With level 10 this player would also match the case for levels 9 to 10, so a lost server
  // filter shows there as an extra id.
  Player(2, 99, 1099, 10, 1000, 1'700'000'000);  // the other server never shows

  struct Case {
    const char* name;
    // Changes a form that has only the server set. "1k" to "2.5k" means 1000 to 2500 diamonds,
    // which are players 10 to 25. The registration range is in milliseconds: 1'700'000'002'000 is
    // second 1'700'000'002, player 2, and both ends count. Open id "o1" must match exactly, since
    // a prefix match would add "o10" to "o19".
    std::function<void(forms::UserAccountListReq&)> set;
    std::vector<std::int64_t> ids;
    // Matches divided by page size, rounded up: 25 players at ten a page give 3, the 16 of the
    // diamond range give 2, and 25 at three a page give 9. It stays 3 for a page past the end and
    // is 0 when nothing matches.
    std::int64_t page_count;
  } cases[] = {
      {"default: id descending, page 1 of 3", [](auto&) {}, {25, 24, 23, 22, 21, 20, 19, 18, 17, 16}, 3},
      {"page 3 holds the rest", [](auto& f) { f.Page = 3; }, {5, 4, 3, 2, 1}, 3},
      {"level 9 to 10", [](auto& f) { f.Level = std::vector<std::string>{"9", "10"}; }, {10, 9}, 1},
      {"diamond 1k to 2.5k",
       [](auto& f) { f.Diamond = std::vector<std::string>{"1k", "2.5k"}; },
       {25, 24, 23, 22, 21, 20, 19, 18, 17, 16},
       2},
      {"registration ascending, size 3",
       [](auto& f) {
         f.PerPage = 3;
         f.Sorter = {{"createtime", "asc"}};
       },
       {1, 2, 3},
       9},
      {"nickname inside", [](auto& f) { f.Nickname = "Seven"; }, {7}, 1},
      {"open id as sent, no wildcard", [](auto& f) { f.OpenId = "o1"; }, {1}, 1},
      {"registration range in milliseconds",
       [](auto& f) { f.Createtime = std::vector<std::int64_t>{1'700'000'002'000, 1'700'000'003'000}; },
       {3, 2},
       1},
      {"nothing matches: null list", [](auto& f) { f.Id = 12345; }, {}, 0},
      {"2^63-1 pages: past the end", [](auto& f) { f.Page = std::numeric_limits<std::int64_t>::max(); }, {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forms::UserAccountListReq f;
    // A new form for each case keeps one case's filters out of the next.
    f.ServerId = 1;
    c.set(f);
    // Check returns something only for a bad form. Page 2^63-1 passes it too, so List itself has
    // to cope with a page whose row offset doesn't fit 64 bits.
    ASSERT_FALSE(f.Check());
    auto r = UserAccount.List(nullptr, f);
    ASSERT_EQ(r.code, 0) << r.msg << r.error;
    EXPECT_EQ(Ids(r), c.ids);
    EXPECT_EQ(r.data->at("pageCount").to_number<std::int64_t>(), c.page_count);
    // Ids can't tell null from an empty array, so the null is checked here.
    if (c.ids.empty()) {
      EXPECT_TRUE(r.data->at("list").is_null());
    }
  }
}

// Wrapped to 32 bits, levels 4294967305 to 4294967306 would read as 9 to 10.
TEST_F(PlayerAccounts, ListRefusesBoundsBeyondTheirColumn) {
  // 4294967305 is 2^32 + 9. With a player of level 9 stored, a wrapped bound would return that row
  // instead of the error.
  Player(1, 9, 1009, 9, 900, 1'700'000'009);
  forms::UserAccountListReq f;
  f.ServerId = 1;
  f.Level = std::vector<std::string>{"4294967305", "4294967306"};
  // The form check accepts these levels; the refusal comes from List.
  ASSERT_FALSE(f.Check());
  auto r = UserAccount.List(nullptr, f);
  EXPECT_EQ(r.code, utility::kCodeBadInput);
  EXPECT_EQ(r.msg, "level超出范围");
}

TEST_F(PlayerAccounts, ListRowsCarryTheAccountBanAndTheSingleBan) {
  Player(1, 1, 501, 1, 0, 1'700'000'000);
  Player(1, 2, 502, 1, 0, 1'700'000'100);
  Sql(1, "UPDATE player_attr SET ban = 2 WHERE playerid IN (1, 2)");
  // Account 501 sits outside the shard its id computes to: the listed tables are searched.
  Sql(0, "INSERT INTO user_account_3 (accId, ban, password) VALUES (501, 9, 'pw')");
  forms::UserAccountListReq f;
  f.ServerId = 1;
  auto r = UserAccount.List(nullptr, f);
  ASSERT_EQ(r.code, 0) << r.msg;
  // The default order is id descending, so list[0] is player 2 and list[1] is player 1.
  const bj::array& list = r.data->at("list").as_array();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].at("ban"), 9);
  EXPECT_EQ(list[1].at("singleBan"), 2);
  // Without an account row "ban" falls back to the player's own ban in the game database, here 2;
  // player 1 shows the account's 9 instead.
  EXPECT_EQ(list[0].at("ban"), 2);  // no account row
  EXPECT_EQ(list[1].at("createtime"), 1'700'000'000);
  // The same moment as createtime: 1'700'000'000 is 22:13:20 UTC on 14 November 2023, written with
  // the +08:00 offset.
  EXPECT_EQ(list[1].at("create_time"), "2023-11-15T06:13:20+08:00");
  EXPECT_EQ(list[1].at("stamina"), 5);
  EXPECT_EQ(list[1].at("account"), "");
  EXPECT_EQ(bj::serialize(list[1]).find("password"), std::string::npos);

  // An account shard that can't be read fails the list and the view instead of showing no ban.
  Sql(0, "ALTER TABLE user_account_3 RENAME COLUMN accId TO acc_away");
  // Both calls run while the column is away, and it is restored before the checks.
  auto failed = UserAccount.List(nullptr, f);
  auto view = UserAccount.Get(nullptr, 1);
  Sql(0, "ALTER TABLE user_account_3 RENAME COLUMN acc_away TO accId");
  EXPECT_EQ(failed.code, utility::kCodeBadInput) << failed.msg;
  // The database's own message names the missing column, which proves that the failure came from
  // the shard and not from an earlier refusal.
  EXPECT_NE(failed.error.find("accId"), std::string::npos) << failed.error;
  EXPECT_EQ(view.code, utility::kCodeBadInput) << view.msg;
}

TEST_F(PlayerAccounts, ChannelPlayersAreTakenFirstForCountAndPage) {
  // Channel "7": players 1..6 of server 1 (levels 1..6), player 99 of server 2, and 6000 ids
  // that no game database holds; the last of them (in id order) is player 900000 of server 1.
  for (int n = 1; n <= 6; ++n) Player(1, n, 0, n, 0, 1'700'000'000);
  Player(1, 900000, 0, 6, 0, 1'700'000'000);
  // Server and level both fit, so only the channel filter keeps this player out.
  Player(1, 50, 0, 6, 0, 1'700'000'000);  // not in the channel
  Player(2, 99, 0, 6, 0, 1'700'000'000);
  std::string values;
  for (int n = 1000; n < 7000; ++n) values += "(" + std::to_string(n) + ", '7'),";
  for (int n : {1, 2, 3, 4, 5, 6, 99, 900000}) values += "(" + std::to_string(n) + ", '7'),";
  // If player 3 counted twice there would be seven matches and four pages, not three.
  values += "(3, '7'), (50, '8')";  // a player in two rows counts once
  Backend("INSERT INTO player_channel (playerid, channel_id) VALUES " + values);

  forms::UserAccountListReq f;
  f.ServerId = 1;
  f.ChannelId = "7";
  f.PerPage = 2;
  // Drops player 1 and leaves 2 to 6 and 900000: six players, three pages of two.
  f.Level = std::vector<std::string>{"2", "6"};
  ASSERT_FALSE(f.Check());
  std::vector<std::int64_t> all;
  for (int page = 1; page <= 3; ++page) {
    f.Page = page;
    auto r = UserAccount.List(nullptr, f);
    ASSERT_EQ(r.code, 0) << r.msg << r.error;
    EXPECT_EQ(r.data->at("pageCount"), 3);
    auto ids = Ids(r);
    EXPECT_EQ(ids.size(), 2u) << "page " << page;
    all.insert(all.end(), ids.begin(), ids.end());
  }
  // The pages joined together must hold each match once in descending order, so a gap or an
  // overlap between pages shows here.
  EXPECT_EQ(all, (std::vector<std::int64_t>{900000, 6, 5, 4, 3, 2}));

  f.ChannelId = "0";  // nobody came without a channel
  auto none = UserAccount.List(nullptr, f);
  EXPECT_EQ(none.data->at("pageCount"), 0);
  EXPECT_TRUE(none.data->at("list").is_null());
}

// No server at all and a server without a database are separate refusals with their own texts.
TEST_F(PlayerAccounts, ListRefusesAMissingOrUnconfiguredServer) {
  forms::UserAccountListReq f;
  EXPECT_EQ(UserAccount.List(nullptr, f).msg, "必须选择一个有效的区服");
  f.ServerId = 7;
  auto r = UserAccount.List(nullptr, f);
  EXPECT_EQ(r.code, 40001);
  EXPECT_EQ(r.msg, "请选择一个有效的服务器");
}

TEST_F(PlayerAccounts, SearchFindsTheAccountOnEveryServer) {
  std::int64_t acc = 777;
  AddPlayer(1, 11, acc, 1, "a", "open11");
  AddPlayer(2, 12, acc, 2, "b", "open12");
  AddPlayer(2, 13, 778, 2, "c", "open13");
  Backend("INSERT INTO server_option (name, server_id) VALUES ('一区', 1)");

  // Three ways to the same account: player id 12, open id "open11", and, when both are empty, the
  // account id itself. Each must list players 11 and 12 from both game databases and leave out 13,
  // which belongs to account 778.
  for (auto [id, open] : {std::pair<std::int64_t, std::string>{12, ""}, {0, "open11"}, {0, ""}}) {
    SCOPED_TRACE(std::to_string(id) + open);
    // Page and size are sent as 0; the answer reports the size actually used, 10.
    auto r = UserAccount.Search(nullptr, 0, 0, id, open, open.empty() && id == 0 ? acc : 0);
    ASSERT_EQ(r.code, 0) << r.msg;
    const bj::array& list = r.data->at("list").as_array();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].at("playerid"), 11);
    EXPECT_EQ(list[0].at("serverName"), "一区");
    // Only server 1 has a row in server_option, so server 2 gets the placeholder name.
    EXPECT_EQ(list[1].at("serverName"), "未知");
    EXPECT_EQ(r.data->at("pageCount"), 1);
    EXPECT_EQ(r.data->at("pageSize"), 10);
  }
  auto unknown = UserAccount.Search(nullptr, 1, 10, 424242, "", 0);
  EXPECT_EQ(unknown.code, 40001);
  EXPECT_EQ(unknown.msg, "用户不存在");
  EXPECT_FALSE(UserAccount.Search(nullptr, 1, 10, 0, "", 0).data);
}

TEST_F(PlayerAccounts, AccountBanWritesEveryTableAndOneLogRowPerKind) {
  AddPlayer(1, 21, 601, 1);
  Sql(0, "INSERT INTO user_account_1 (accId) VALUES (601)");
  Sql(0, "INSERT INTO user_account_3 (accId) VALUES (601)");
  // Account 602 shares a table with 601 and must keep its ban of 0 throughout.
  Sql(0, "INSERT INTO user_account_3 (accId) VALUES (602)");
  http::Request req;
  req.client_ip = "10.1.2.3";
  http::Context ctx(req);
  ctx.Set("admin_id", std::int64_t{5});

  auto banned = UserAccount.BanUser(&ctx, 21, 1, "cheat");
  EXPECT_EQ(banned.code, 0);
  EXPECT_EQ(banned.msg, "Ban success");
  EXPECT_FALSE(banned.data);
  // The second ban changes no value, and MySQL by default counts only changed rows. It must still
  // succeed and not be taken for an account that is in no table.
  EXPECT_EQ(UserAccount.BanUser(&ctx, 21, 1, "cheat").code, 0) << "a repeated ban stands";
  std::vector<std::int32_t> after;
  ASSERT_TRUE(orm::DB(config::LDB()).Raw("SELECT ban FROM user_account_1 WHERE accId = 601").Scan(after));
  EXPECT_EQ(after, std::vector<std::int32_t>{1});
  ASSERT_TRUE(orm::DB(config::LDB()).Raw("SELECT ban FROM user_account_3 ORDER BY accId").Scan(after));
  EXPECT_EQ(after, (std::vector<std::int32_t>{1, 0}));

  // Sets both times to 1 so that the next call shows which of them it rewrites.
  Backend("UPDATE admin_ban_user_log SET create_at = 1, update_at = 1");
  http::Request other;
  other.client_ip = "10.9.9.9";
  http::Context ctx2(other);
  // This context has no admin_id and another address, so the log row shows whose data it keeps.
  auto lifted = UserAccount.BanUser(&ctx2, 21, 0, "appeal");
  EXPECT_EQ(lifted.msg, "Unban success");
  ASSERT_TRUE(orm::DB(config::LDB()).Raw("SELECT ban FROM user_account_3 ORDER BY accId").Scan(after));
  EXPECT_EQ(after, (std::vector<std::int32_t>{0, 0}));

  std::vector<std::int32_t> ints;
  std::vector<std::string> texts;
  ASSERT_TRUE(orm::DB(config::DB()).Raw("SELECT COUNT(*) FROM admin_ban_user_log").Scan(ints));
  // Three calls for the same player and kind left one row.
  EXPECT_EQ(ints, std::vector<std::int32_t>{1});
  ASSERT_TRUE(orm::DB(config::DB())
                  .Raw("SELECT admin_id FROM admin_ban_user_log UNION ALL SELECT type FROM admin_ban_user_log UNION ALL "
                       "SELECT create_at FROM admin_ban_user_log UNION ALL SELECT update_at > 1 FROM admin_ban_user_log")
                  .Scan(ints));
  // In the order of the SELECTs: admin_id 0 from the context without one, type 1, create_at still
  // 1, and update_at moved past 1.
  EXPECT_EQ(ints, (std::vector<std::int32_t>{0, 1, 1, 1}));
  ASSERT_TRUE(orm::DB(config::DB()).Raw("SELECT CONCAT(ip, ' ', reason) FROM admin_ban_user_log").Scan(texts));
  EXPECT_EQ(texts, std::vector<std::string>{"10.9.9.9 appeal"});
}

// An account id of 0 has its own message. A player or server that can't be found shares "更新出错1"
// and differs in the error field, while an account in no table is reported after the lookup
// succeeded.
TEST_F(PlayerAccounts, AccountBanFailures) {
  AddPlayer(1, 31, 0, 1);
  AddPlayer(1, 32, 5, 7);  // no game database 7
  AddPlayer(1, 33, 603, 1);  // in no account table
  struct Case {
    std::int64_t player;
    const char* msg;
    const char* error;
  } cases[] = {{31, "更新出错 accId == 0", ""},
               {424242, "更新出错1", "用户不存在"},
               {32, "更新出错1", "请选择一个有效的服务器"},
               {33, "更新出错", "账号603不在任何账号表中"}};
  for (const Case& c : cases) {
    auto r = UserAccount.BanUser(nullptr, c.player, 1, "");
    EXPECT_EQ(r.code, 40001);
    EXPECT_EQ(r.msg, c.msg);
    EXPECT_EQ(r.error, c.error);
  }
  std::vector<std::int32_t> n;
  ASSERT_TRUE(orm::DB(config::DB()).Raw("SELECT COUNT(*) FROM admin_ban_user_log").Scan(n));
  // None of the four failures may leave a log row.
  EXPECT_EQ(n, std::vector<std::int32_t>{0});
}

TEST_F(PlayerAccounts, BanLogListsTheGameBansWithTheirPlayers) {
  AddPlayer(1, 41, 801, 1, "nick41", "open41");
  Sql(1, "UPDATE player_attr SET ban = 3, imgUrl = 'img41' WHERE playerid = 41");
  Backend("INSERT INTO server_option (name, server_id) VALUES ('一区', 1)");
  // Account 801 has three rows: players 41 and 42 on server 1, and player 41 on server 7. Account
  // 900 has one.
  Backend("INSERT INTO player_ban_logs (server_id, playerid, acc_id, ban, reason, time) VALUES "
          "(1, 41, 801, 1, 'a', 10), (1, 42, 801, 1, 'b', 11), (7, 41, 801, 1, 'c', 12), (1, 43, 900, 1, 'd', 13)");

  // The open id leads to player 41's account, and all rows of that account are listed, so player
  // 42's row comes along. Newest first puts time 10 at list[2].
  auto r = BanLog.List(nullptr, 0, 0, 0, "open41", 0);
  ASSERT_EQ(r.code, 0) << r.msg;
  const bj::array& list = r.data->at("list").as_array();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].at("nickName"), "nick41");
  EXPECT_EQ(list[2].at("imgUrl"), "img41");
  // The current ban from player_attr (3), not the one the log row recorded (1).
  EXPECT_EQ(list[2].at("curBan"), 3);
  EXPECT_EQ(list[2].at("serverName"), "一区");
  EXPECT_EQ(list[1].at("openId"), "");  // player 42 has no attribute row
  EXPECT_EQ(list[1].at("curBan"), 0);
  EXPECT_EQ(list[0].at("serverName"), "未知");  // server 7 has no game database
  EXPECT_EQ(list[0].at("nickName"), "");

  // The account id alone decides when both are given (the form's check clears the player id).
  forms::UserAccountBanListReq form;
  form.AccId = 900;
  form.Id = 41;
  ASSERT_FALSE(form.Check());
  auto by_acc = BanLog.List(nullptr, form.Page, form.PerPage, form.Id, form.OpenId, form.AccId);
  EXPECT_EQ(by_acc.data->at("list").as_array().size(), 1u);
  EXPECT_EQ(BanLog.List(nullptr, 1, 10, 0, "nobody", 0).msg, "用户不存在");

  // A player whose row can't be read fails the page instead of showing the row without them.
  Sql(1, "ALTER TABLE player_attr RENAME COLUMN playerid TO playerid_away");
  // Player 43 has no attribute row anyway, so a swallowed read error would look just like a
  // missing player.
  auto failed = BanLog.List(nullptr, 0, 0, 0, "", 900);
  Sql(1, "ALTER TABLE player_attr RENAME COLUMN playerid_away TO playerid");
  EXPECT_EQ(failed.code, utility::kCodeBadInput) << failed.msg;
  EXPECT_NE(failed.error.find("playerid"), std::string::npos) << failed.error;
}

// The page's players are read together from each row's own server: a statement per game
// database however many rows, a player with two rows there shown by the first.
TEST_F(PlayerAccounts, BanLogReadsThePlayersOfItsPageOncePerServer) {
  AddPlayer(1, 51, 802, 1, "one", "o51");
  AddPlayer(2, 51, 802, 2, "two", "o51");
  // A second row for the same player in the same database; the name "two" from the first must win.
  AddPlayer(2, 51, 802, 2, "two-later", "o51");
  std::string rows;
  for (int i = 0; i < 300; ++i) {
    // Even i goes to server 1 and odd i to server 2. Only i = 0 and 1 are player 51; the others,
    // 1002 to 1299, exist in no game database. The time is i, so the last row is the newest.
    rows += (i ? ", (" : "(") + std::to_string(1 + i % 2) + ", " + std::to_string(i < 2 ? 51 : 1000 + i) +
            ", 802, 1, 'r', " + std::to_string(i) + ")";
  }
  Backend("INSERT INTO player_ban_logs (server_id, playerid, acc_id, ban, reason, time) VALUES " + rows);
  auto games = [] { return config::GDB(1)->statements_sent() + config::GDB(2)->statements_sent(); };
  const std::uint64_t before = games();
  auto r = BanLog.List(nullptr, 1, 1000, 0, "", 802);
  ASSERT_EQ(r.code, 0) << r.msg;
  // One statement for each of the two game databases for all 300 rows. Searching by account id
  // keeps a player lookup out of the count.
  EXPECT_EQ(games() - before, 2u);
  const bj::array& list = r.data->at("list").as_array();
  ASSERT_EQ(list.size(), 300u);
  EXPECT_EQ(list[299].at("nickName"), "one");  // newest first: the first two rows are last
  EXPECT_EQ(list[298].at("nickName"), "two");
  EXPECT_EQ(list[0].at("nickName"), "");
}

}  // namespace
}  // namespace plindor::service
