// The console's settings and dictionary routes on the real binary: the boot settings, the
// design-folder routes, the role counts behind the login, and the routes that only answer.
#include "tests/server/admin_backend.hpp"

#include <boost/json/serialize.hpp>

#include <filesystem>

namespace admintest {
namespace {

// Prepares a versioned design folder with three items and a few settings, then checks what the
// console routes answer from them. Settings are read from the environment of the process, so each
// test calls Start itself once its own changes are made; the role count test redirects the game
// database first. Most answers are compared as serialized text, which also fixes the order of keys
// and whether a key is there at all.
class GmConsole : public AdminBackend {
 protected:
  GmConsole() {
    std::filesystem::create_directories(backend / "json/v1");
    testsupport::WriteFile(backend / "json/v1/item.json",
                           R"([{"Uid":11,"Type":2,"Name":"a"},{"Uid":12,"Type":1,"Name":"b"},{"Uid":13,"Type":2,"Name":"c"}])");
    backend.Set("JSON_VERSION", "v1");
    // Not a number on purpose: the config route must then answer amount_multiple as 0.
    backend.Set("AMOUNT_MULTIPLE", "x");
    backend.Set("ADMIN_WEB_TITLE", "console");
  }
};

TEST_F(GmConsole, BootSettingsDictionariesAndFolder) {
  Start();
  std::string admin = Auth(TokenOf("admin"));
  auto config = Call("GET", "/api/gm/config", {admin});
  ASSERT_EQ(Code(config), 0) << config;
  const auto& d = config.at("data").as_object();
  // Pins the number of settings, so adding or removing one in the answer means changing this
  // count.
  EXPECT_EQ(d.size(), 15u);
  EXPECT_EQ(d.at("admin_web_title").as_string(), "console");
  EXPECT_EQ(d.at("json_version").as_string(), "v1");
  EXPECT_EQ(d.at("amount_multiple").as_int64(), 0);
  // The "all" entry carries its value as the string "-1", while the next entry has the integer 0;
  // the mixed types are part of the answer's form.
  EXPECT_EQ(boost::json::serialize(d.at("flag_option").at(0)), R"({"value":"-1","label":"全部","name":"全部"})");
  EXPECT_EQ(d.at("flag_option").at(1).at("value").as_int64(), 0);
  EXPECT_TRUE(d.at("deploy_type_option").at(0).at("value").is_null());
  const auto& login = d.at("deploy_serv_group_option").at("login").as_array();
  // Asserted, not just expected, because the first entry is indexed next.
  ASSERT_EQ(login.size(), 3u);
  EXPECT_EQ(login[0].at("value").as_string(), "all");
  EXPECT_EQ(d.at("deploy_serv_group_option").at("morva").as_array().size(), 10u);
  EXPECT_EQ(d.at("channel_option").at(0).at("label").as_string(), "全部渠道");
  // The folder holds items only, so there is no chapter list and the option is null, not an empty
  // array.
  EXPECT_TRUE(d.at("chapter_option").is_null());

  // Materials are grouped by type in the order the types first appear in the file: items 11, 12
  // and 13 have types 2, 1 and 2, so the group "2" with 11 and 13 comes before the group "1" with
  // 12.
  EXPECT_EQ(boost::json::serialize(Call("GET", "/api/gm/get_all_materials", {admin}).at("data")),
            R"({"2":[{"ItemId":11,"ItemType":2,"ItemName":"a"},{"ItemId":13,"ItemType":2,"ItemName":"c"}],)"
            R"("1":[{"ItemId":12,"ItemType":1,"ItemName":"b"}]})");
  // The two empty dictionaries differ in form: equipments answer an object with an empty list
  // object, talents answer null.
  EXPECT_EQ(boost::json::serialize(Call("GET", "/api/gm/get_all_equipments", {admin})),
            R"({"code":0,"msg":"","data":{"list":{}}})");
  EXPECT_TRUE(Call("GET", "/api/gm/get_all_talents", {admin}).at("data").is_null());

  std::string configured = backend / "json";
  EXPECT_EQ(Call("GET", "/api/gm/conf_path", {admin}).at("data").as_string(), configured + "/v1");
  testsupport::TempDir outside;
  // The outside folder gets a readable item file, so the refusal can only come from where the
  // folder lies.
  testsupport::WriteFile(outside / "item.json", "[]");
  auto refused = Call("POST", "/api/gm/set_conf_path", {admin}, R"({"path":")" + outside.path() + R"("})");
  EXPECT_EQ(Code(refused), 1) << refused;
  EXPECT_EQ(Msg(refused), "路径不在配置目录内");
  std::filesystem::create_directories(backend / "json/v2");
  testsupport::WriteFile(backend / "json/v2/item.json", "[]");
  auto moved = Call("POST", "/api/gm/set_conf_path", {admin}, R"({"path":")" + configured + R"(/v2"})");
  EXPECT_EQ(boost::json::serialize(moved), R"({"code":0,"msg":"","data":null})");
  // After the move this route still answers the v1 path, while the materials already come from v2,
  // whose empty item list gives an empty object.
  EXPECT_EQ(Call("GET", "/api/gm/conf_path", {admin}).at("data").as_string(), configured + "/v1");
  EXPECT_EQ(boost::json::serialize(Call("GET", "/api/gm/get_all_materials", {admin}).at("data")), "{}");
}

TEST_F(GmConsole, RoleCountsNeedALoginButNoPermission) {
  // Game database 1 is the back-end database here.
  backend.Set("MYSQL_MORVA_DSN", backend.Get("MYSQL_DSN"));
  // The slave setting has to follow the master one, so that reads also find the tables created
  // below.
  backend.Set("MYSQL_MORVA_SLAVE_DSN", backend.Get("MYSQL_DSN"));
  BackendSql("CREATE TABLE user_account (id BIGINT PRIMARY KEY, createtime BIGINT)");
  BackendSql("CREATE TABLE player_material (playerid BIGINT, roles TEXT)");
  BackendSql("INSERT INTO user_account VALUES (1, 50), (2, 200)");
  // The stamp 100 in the request falls between the creation times 50 and 200, and the role texts
  // differ in length. The expected answer is one group holding one account, so only one of the two
  // rows is counted.
  BackendSql("INSERT INTO player_material VALUES (1, REPEAT('r', 30)), (2, REPEAT('r', 90))");
  Start();
  auto anonymous = Call("POST", "/api/gm/userRoles?emdstamp=100");
  // The refusal is a code in the JSON body. With a login the same route reports success as 200,
  // not the 0 used by the other routes here.
  EXPECT_EQ(Code(anonymous), 401) << anonymous;
  auto viewer = Call("POST", "/api/gm/userRoles?emdstamp=100", {Auth(TokenOf("viewer"))});
  EXPECT_EQ(boost::json::serialize(viewer), R"({"code":200,"data":[{"role_nums":1,"count":1}]})");
}

TEST_F(GmConsole, RoutesThatOnlyAnswer) {
  Start();
  std::string admin = Auth(TokenOf("admin"));
  // For update_el_rank the cases mark the limits: a roomCount of 0 passes and -1 does not, while a
  // playId of 0 is refused. The addExp answer has the message OK and no data key, unlike its
  // neighbours.
  struct Case {
    std::string path, body, answer;
  } cases[] = {
      {"/api/gm/update_el_rank", R"({"playId":5,"roomCount":-1})", R"({"code":1,"msg":"参数不可用","data":null})"},
      {"/api/gm/update_el_rank", R"({"playId":5,"roomCount":0})", R"({"code":0,"msg":"","data":null})"},
      {"/api/gm/update_el_rank", R"({"playId":0,"roomCount":0})", R"({"code":1,"msg":"参数不可用","data":null})"},
      {"/api/gm/addExp", R"({"user_id":1,"exp":5})", R"({"code":0,"msg":"OK"})"},
      {"/api/gm/addStamina", R"({"user_id":2,"stamina":5})", R"({"code":0,"msg":"","data":null})"},
      {"/api/gm/upgradeRole", R"({"user_id":1})", R"({"code":0,"msg":"","data":null})"},
      {"/api/gm/upgrade_role", "{}", R"({"code":0,"msg":"","data":null})"},
      {"/api/gm/updateSwitchers", R"({"serverId":1,"iosPay":1})", R"({"code":0,"msg":"","data":null})"},
  };
  // These bodies all bind, even the empty object for upgrade_role. The loops after this one send a
  // wrong type, plain text and a cut-off object; the wrong-type body sets both user_id and
  // serverId, so it fits routes that read either.
  for (const auto& k : cases)
    EXPECT_EQ(boost::json::serialize(Call("POST", k.path, {admin}, k.body)), k.answer) << k.path << " " << k.body;
  // A body that doesn't bind is the error answer, on the routes that otherwise only answer too.
  for (const char* path : {"/api/gm/addExp", "/api/gm/addStamina", "/api/gm/upgradeRole", "/api/gm/upgrade_role",
                           "/api/gm/updateSwitchers"})
    for (const char* body : {R"({"user_id":"x","serverId":"x"})", "abc", R"({"user_id":1)"})
      EXPECT_EQ(Code(Call("POST", path, {admin}, body)), 40001) << path << " " << body;
}

}  // namespace
}  // namespace admintest
