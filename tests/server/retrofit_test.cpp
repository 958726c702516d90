// Loadout templates through the real binary: templates and items kept with soft delete and
// paging, the level rule on items, the grant of a template as one material grant to the game
// server, and the permission the grant and the edits need.
#include "game_backend.hpp"

#include "tests/support/gm_server.hpp"
#include "tests/support/wait.hpp"
#include "tests/support/ws_client.hpp"

#include <boost/json/serialize.hpp>

namespace admintest {
namespace {

using testsupport::GmServer;

// Drives the running back end over HTTP and compares its JSON answers, usually whole. Rows come
// either straight from SQL, which can store what the edit routes would refuse, or through those
// routes. A grant travels from the HTTP route to a listener named after this fixture's server id,
// and the player rows carry the same id in their line column so that it arrives there. SetUp
// starts the back end before it asks for the administrator's token, which later requests use
// unless a test passes another.
class Retrofit : public GameBackend {
 protected:
  // Set in the constructor because SetUp starts the back end, which has to find the setting in
  // place.
  Retrofit() { backend.Set("ADMIN_SUPER_USER", "admin"); }
  void SetUp() override {
    Start();
    token_ = TokenOf("admin");
  }

  // An empty token falls back to the administrator's, so this helper cannot send a request without
  // a token.
  boost::json::value Get(const std::string& target, const std::string& token = {}) {
    return Call("GET", target, {Auth(token.empty() ? token_ : token)});
  }
  boost::json::value Post(const std::string& path, const std::string& body, const std::string& token = {}) {
    return Call("POST", path, {Auth(token.empty() ? token_ : token)}, body);
  }
  // A template and its items (type, mid, nums, status); the template's id.
  std::int64_t Template(const std::string& name, int status,
                        const std::vector<std::array<std::int64_t, 4>>& items) {
    // Ids count from 1 in each test and are written explicitly, so the items below can refer to
    // the template without reading an id back.
    std::int64_t id = ++templates_;
    BackendSql("INSERT INTO retrofit_group (id, name, status) VALUES (" + std::to_string(id) + ", '" + name + "', " +
               std::to_string(status) + ")");
    for (const auto& [type, mid, nums, st] : items)
      BackendSql("INSERT INTO retrofit (group_id, type, mid, nums, status) VALUES (" + std::to_string(id) + ", " +
                 std::to_string(type) + ", " + std::to_string(mid) + ", " + std::to_string(nums) + ", " +
                 std::to_string(st) + ")");
    return id;
  }
  boost::json::value Grant(std::int64_t group, std::int64_t player, const std::string& token = {}) {
    return Get("/api/retrofitGroup/addPlayer?id=" + std::to_string(group) + "&userId=" + std::to_string(player),
               token);
  }

  // Must stay above game, whose initialiser reads it: members are initialised in the order they
  // are declared.
  int server_ = testsupport::UniqueServerId();
  GmServer game{{"gm" + std::to_string(server_)}};
  std::string token_;
  std::int64_t templates_ = 0;
};

boost::json::value Ok() { return boost::json::object{{"code", 0}, {"msg", "OK"}}; }
// The error key is left out when empty rather than sent as an empty string. Comparing whole
// objects therefore also checks that an answer has no such key.
boost::json::value Refused(const std::string& msg, const std::string& error = {}) {
  boost::json::object o{{"code", 40001}, {"msg", msg}};
  if (!error.empty()) o["error"] = error;
  return o;
}

TEST_F(Retrofit, AGrantIsOneMaterialMessageWithTheExpandedItems) {
  GameSql(1, "INSERT INTO player_attr (playerid, accId, line) VALUES (7001, 1, " + std::to_string(server_) + ")");
  // The clientPlat expected below, "tt", is the part of this openid between the two @ signs.
  LoginSql("INSERT INTO user_account_1 (accId, openid) VALUES (1, 'o1@tt@x')");
  // Equipment, type 2, is repeated nums times: 1001 three times, 5001 once, and 3001 with nums 0
  // not at all. Types 1 and 3 become mid-to-count pairs. The two rows for mid 9 give 8, the later
  // count, and not the sum 13. The type 5 row and the row with status 2 are left out.
  std::int64_t id = Template("starter", 1, {{2, 1001, 3, 1}, {2, 5001, 1, 1}, {1, 7, 50, 1}, {3, 9, 5, 1},
                                            {3, 9, 8, 1}, {5, 77, 1, 1}, {2, 3001, 0, 1}, {1, 8, 4, 2}});
  // Status 1 but marked deleted: mid 11 must be missing from the materials.
  BackendSql("INSERT INTO retrofit (group_id, type, mid, nums, status, deleted_at) VALUES (" + std::to_string(id) +
             ", 1, 11, 1, 1, NOW(3))");
  testsupport::WsClient console;
  // The console has to be connected before the grant, or it would miss the push.
  ASSERT_TRUE(console.Connect(backend.port(), "/ws", {{"authorization", token_}})) << console.error();
  ASSERT_TRUE(console.Send(R"({"type":1})"));
  // Takes the answer to the first message off the socket, so that the next Read returns the push
  // of the grant.
  ASSERT_TRUE(console.Read());

  EXPECT_EQ(Grant(id, 7001), Ok());
  auto calls = game.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method.value_or(""), "GmAddMaterial");
  auto body = boost::json::parse(calls[0].body).as_object();
  EXPECT_EQ(body.at("userId"), 7001);
  EXPECT_EQ(body.at("equipments"), boost::json::parse("[1001,1001,1001,5001]"));
  EXPECT_EQ(body.at("materials"), boost::json::parse(R"({"7":50,"9":8})"));
  // With no treasures the key is still sent, holding null and not an empty list.
  EXPECT_TRUE(body.at("treasures").is_null());
  EXPECT_EQ(body.at("operatorId"), 0);
  EXPECT_EQ(body.at("clientPlat"), "tt");
  // Checked by length alone, as the test does not know the id in advance.
  EXPECT_EQ(body.at("msgId").as_string().size(), 32u);

  auto push = console.Read();
  ASSERT_TRUE(push);
  auto msg = boost::json::parse(*push);
  EXPECT_EQ(msg.at("type"), 3);
  EXPECT_EQ(msg.at("msg"), "GM为玩家[7001]添加配装[starter]");
}

TEST_F(Retrofit, GrantsThatSendNothing) {
  GameSql(1, "INSERT INTO player_attr (playerid, accId, line) VALUES (7001, 1, " + std::to_string(server_) + ")");
  // Account 5 gets no row in the login database, so this player is found but the account lookup
  // fails.
  GameSql(1, "INSERT INTO player_attr (playerid, accId, line) VALUES (7002, 5, " + std::to_string(server_) + ")");
  LoginSql("INSERT INTO user_account_1 (accId, openid) VALUES (1, 'o1@wx')");
  // The disabled template is used for the player checks too. Since those grants report the
  // player's problem, the player must be looked up before the template.
  std::int64_t off = Template("off", 2, {{1, 7, 1, 1}});
  std::int64_t resting = Template("resting", 1, {{1, 7, 1, 2}, {2, 1001, 1, 2}});
  std::int64_t odd = Template("odd", 1, {{5, 7, 1, 1}, {0, 8, 1, 1}});
  std::int64_t gone = Template("gone", 1, {{1, 7, 1, 1}});
  // Rows stored past the bound: one alone, or together, would expand beyond one GM message.
  std::int64_t huge = Template("huge", 1, {{2, 1001, 5'000'000, 1}});
  // 49,737 is exactly the bound, so the first row would pass alone. The single 3001 brings the
  // equipment to 49,738, one too many.
  std::int64_t summed = Template("summed", 1, {{2, 1001, 49'737, 1}, {1, 7, 1'000'000'000, 1}, {2, 3001, 1, 1}});
  EXPECT_EQ(Post("/api/retrofitGroup/delete", R"({"id":)" + std::to_string(gone) + "}"), Ok());

  EXPECT_EQ(Grant(off, 0), Refused("用户ID不能为空！"));
  EXPECT_EQ(Grant(off, 7999), Refused("查询出错 GetDBByUserId", "用户不存在"));
  EXPECT_EQ(Grant(off, 7002), Refused("record not found", "record not found"));  // no account row
  // A template with status 2 and a deleted one give the same answer as one that does not exist.
  EXPECT_EQ(Grant(off, 7001), Refused("查询出错 First", "record not found"));
  EXPECT_EQ(Grant(gone, 7001), Refused("查询出错 First", "record not found"));
  EXPECT_EQ(Grant(resting, 7001), Refused("该模板下没有可用的配装！"));
  // Types 5 and 0 put nothing in the message, yet the answer is OK. This differs from the template
  // above, whose items are all switched off and which is refused.
  EXPECT_EQ(Grant(odd, 7001), Ok());
  EXPECT_EQ(Grant(huge, 7001), Refused("nums超出范围：装备一次最多49737件"));
  EXPECT_EQ(Grant(summed, 7001), Refused("nums超出范围：装备一次最多49737件"));
  EXPECT_EQ(Get("/api/retrofitGroup/addPlayer?id=x&userId=7001").at("code"), 40001);
  // One check at the end covers every grant above, including the one answered with OK.
  EXPECT_TRUE(game.Calls().empty());
}

TEST_F(Retrofit, TemplatesAreEditedListedOfferedAndDeletedByMark) {
  // Without parameters the list uses page 1 and size 10. An empty result has null as its list, not
  // an empty array.
  EXPECT_EQ(Get("/api/retrofitGroup/list"),
            boost::json::parse(R"({"code":0,"msg":"OK","data":{"page":1,"pageSize":10,"pageCount":0,"list":null}})"));
  // The database numbers the rows in order, so t1 to t25 get ids 1 to 25. The edits and deletes
  // below rely on that.
  for (int i = 1; i <= 25; ++i)
    ASSERT_EQ(Post("/api/retrofitGroup/edit", R"({"name":"t)" + std::to_string(i) + R"(","status":1})"), Ok());

  // Newest first, page 1 holds t25 to t16 and page 2 holds t15 to t6. 25 rows at 10 a page make 3
  // pages.
  auto page = Get("/api/retrofitGroup/list?page=2&pageSize=10").at("data");
  EXPECT_EQ(page.at("page"), 2);
  EXPECT_EQ(page.at("pageCount"), 3);
  const auto& rows = page.at("list").as_array();
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows.front().at("name"), "t15");
  EXPECT_EQ(rows.back().at("name"), "t6");
  for (const char* key : {"id", "name", "remark", "sort", "status", "created_at", "updated_at", "deleted_at"})
    EXPECT_TRUE(rows.front().as_object().contains(key)) << key;
  EXPECT_TRUE(rows.front().at("deleted_at").is_null());

  // Zero and empty values leave their columns as they are.
  EXPECT_EQ(Post("/api/retrofitGroup/edit", R"({"id":25,"remark":"r","sort":4})"), Ok());
  EXPECT_EQ(Post("/api/retrofitGroup/edit", R"({"id":24,"status":2})"), Ok());
  // An unknown id is answered with OK but must not create a row; the count of 24 at the end would
  // show one.
  EXPECT_EQ(Post("/api/retrofitGroup/edit", R"({"id":999,"name":"none"})"), Ok());
  auto top = Get("/api/retrofitGroup/list?pageSize=2").at("data").at("list").as_array();
  EXPECT_EQ(top[0].at("name"), "t25");
  EXPECT_EQ(top[0].at("remark"), "r");
  EXPECT_EQ(top[0].at("sort"), 4);
  EXPECT_EQ(top[0].at("status"), 1);
  EXPECT_EQ(top[1].at("status"), 2);

  // The selector offers templates in use only, newest first; a deleted one drops out everywhere.
  EXPECT_EQ(Post("/api/retrofitGroup/delete", R"({"id":25})"), Ok());
  // Deleting the same template twice is no error.
  EXPECT_EQ(Post("/api/retrofitGroup/delete", R"({"id":25})"), Ok());
  EXPECT_EQ(Post("/api/retrofitGroup/delete", R"({"id":0})"), Refused("ID不能空，删除失败！"));
  auto options = Get("/api/retrofitGroup/options").at("data").as_array();
  // 25 templates, less the deleted 25 and the disabled 24.
  ASSERT_EQ(options.size(), 23u);
  EXPECT_EQ(options[0], boost::json::parse(R"({"value":23,"label":"t23","name":""})"));
  auto after = Get("/api/retrofitGroup/list?pageSize=1").at("data");
  EXPECT_EQ(after.at("list").at(0).at("id"), 24);
  // With one row a page, the page count is the number of rows: 25 less the deleted one. The
  // disabled 24 is still listed.
  EXPECT_EQ(after.at("pageCount"), 24);
}

// The cases run in order on shared rows, so moving one changes what the later ones meet. Equipment
// is accepted with mid 2001 or 4001 and refused with 1002, 2002 or 7. A field missing from an edit
// is judged by its stored value, so changing the type alone can break the rule.
TEST_F(Retrofit, ItemsKeepLevelOneEquipmentWhateverTheEditLeavesUnchanged) {
  auto item = [&](const std::string& body) { return Post("/api/retrofit/edit", body); };
  const auto level = Refused("目前只能添加1级装备");
  const auto nums = Refused("nums超出范围：装备一次最多49737件");
  struct Case {
    std::string body;
    boost::json::value answer;
  } cases[] = {
      {R"({"groupId":1,"name":"sword","type":2,"mid":1002,"nums":1,"status":1})", level},
      {R"({"groupId":1,"name":"sword","type":2,"mid":-999,"nums":1,"status":1})", level},
      {R"({"groupId":1,"name":"sword","type":2,"mid":2001,"nums":1,"status":1,"sort":9})", Ok()},  // row 1
      {R"({"groupId":1,"name":"gem","type":1,"mid":7,"nums":5,"status":1})", Ok()},                 // row 2
      {R"({"groupId":2,"name":"coin","type":4,"mid":8,"nums":5,"status":1})", Ok()},                // row 3
      {R"({"id":1,"mid":2002})", level},           // type 0: still equipment
      {R"({"id":2,"type":2})", level},             // mid 0: the stored 7
      {R"({"id":2,"type":2,"mid":4001})", Ok()},
      {R"({"id":1,"type":1,"mid":2002})", Ok()},   // no longer equipment
      {R"({"groupId":1,"name":"sword","type":2,"mid":2001,"nums":49738,"status":1})", nums},
      {R"({"id":2,"nums":1000000000000})", nums},  // the stored type: equipment
      {R"({"id":3,"nums":1000000000000})", Ok()},  // a material's count is no repeat
      {R"({"id":3,"type":2,"mid":1001})", nums},   // nums 0: the stored count, now of equipment
      {R"({"id":3,"nums":9})", Ok()},
      {R"({"id":99,"type":2,"mid":1001})", Ok()},  // no such row: nothing changes
  };
  // Row 2 goes from type 1, mid 7 to type 2, mid 4001 and keeps nums 5 through the refused edits.
  // Row 1 ends as type 1, mid 2002. Row 3 keeps its type, and its nums go from 5 through
  // 1000000000000 to 9.
  for (const auto& k : cases) EXPECT_EQ(item(k.body), k.answer) << k.body;

  auto list = Get("/api/retrofit/list?groupId=1").at("data");
  EXPECT_EQ(list.at("pageCount"), 1);
  const auto& rows = list.at("list").as_array();
  // The refused inserts and the edit of id 99 left no row, and row 3 belongs to group 2.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("id"), 2);
  EXPECT_EQ(rows[0].at("type"), 2);
  EXPECT_EQ(rows[0].at("mid"), 4001);
  EXPECT_EQ(rows[0].at("nums"), 5);
  EXPECT_EQ(rows[1].at("mid"), 2002);
  EXPECT_EQ(rows[1].at("name"), "sword");
  for (const char* key : {"id", "group_id", "name", "type", "mid", "nums", "status", "created_at", "updated_at",
                          "deleted_at"})
    EXPECT_TRUE(rows[1].as_object().contains(key)) << key;

  EXPECT_EQ(Post("/api/retrofit/delete", R"({"id":2})"), Ok());
  // A missing id is refused with the same message as a template delete with id 0.
  EXPECT_EQ(Post("/api/retrofit/delete", R"({})"), Refused("ID不能空，删除失败！"));
  EXPECT_EQ(Get("/api/retrofit/list?groupId=1").at("data").at("list").as_array().size(), 1u);
  auto all = Get("/api/retrofit/list").at("data").at("list").as_array();
  // Without groupId the list spans the groups: row 3 first, then row 1.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].at("nums"), 9);
}

TEST_F(Retrofit, TheGrantAndTheEditsNeedPermissionOne) {
  GameSql(1, "INSERT INTO player_attr (playerid, accId, line) VALUES (7001, 1, " + std::to_string(server_) + ")");
  LoginSql("INSERT INTO user_account_1 (accId, openid) VALUES (1, 'o1@wx')");
  // The first template and the first item both get id 1, the id that the delete bodies below name.
  // A delete that slipped through would thus remove a real row.
  std::int64_t id = Template("starter", 1, {{1, 7, 50, 1}});
  auto refusal = [](const std::string& text) {
    return boost::json::object{{"code", 402}, {"msg", text}, {"error", text}};
  };
  const std::string ops = TokenOf("ops"), viewer = TokenOf("viewer");
  const std::vector<std::pair<std::string, std::string>> edits = {
      {"/api/retrofitGroup/edit", R"({"name":"x"})"}, {"/api/retrofitGroup/delete", R"({"id":1})"},
      {"/api/retrofit/edit", R"({"groupId":1,"type":1,"mid":3})"}, {"/api/retrofit/delete", R"({"id":1})"}};
  // Two kinds of refusal: ops has a role whose permissions lack 1, while viewer's role has none
  // assigned.
  for (const auto& [token, text] : {std::pair{ops, "你还没有获得该操作权限"}, std::pair{viewer, "角色没有分配权限"}}) {
    EXPECT_EQ(Grant(id, 7001, token), refusal(text));
    for (const auto& [path, body] : edits) EXPECT_EQ(Post(path, body, token), refusal(text)) << path;
    // Reading stays open.
    EXPECT_EQ(Get("/api/retrofitGroup/list", token).at("code"), 0);
  }
  EXPECT_TRUE(game.Calls().empty());
  // Still one template and one item, so neither the refused edits nor the refused deletes took
  // effect.
  EXPECT_EQ(Get("/api/retrofitGroup/list").at("data").at("list").as_array().size(), 1u);
  EXPECT_EQ(Get("/api/retrofit/list").at("data").at("list").as_array().size(), 1u);

  // A grant changed by hand counts once the back end's kept read of the account ends.
  AdminSql("UPDATE admin_role SET permissions = '[2,1]' WHERE id = 2");
  // Retrying is harmless here: refused grants send nothing, and the wait ends at the first OK.
  // That is why exactly one call is expected at the end.
  EXPECT_TRUE(testsupport::WaitFor([&] { return Grant(id, 7001, ops) == Ok(); }, std::chrono::seconds(30)));
  EXPECT_EQ(Post("/api/retrofit/delete", R"({"id":1})", ops), Ok());
  EXPECT_EQ(game.Calls().size(), 1u);
}

}  // namespace
}  // namespace admintest
