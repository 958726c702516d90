// Deploy targets, their run list and the login routing parameters through the real binary,
// against the Docker Engine double and the local etcd.
#include "plindor/platform/etcd/client.hpp"
#include "tests/server/admin_backend.hpp"
#include "tests/support/docker_double.hpp"
#include "tests/support/services.hpp"

#include <boost/json/serialize.hpp>

namespace admintest {
namespace {

// Drives the target and login-parameter routes and checks their effect in three places: the JSON
// answers, the back-end database and etcd. The fixture gives the back end an etcd prefix of its
// own, so tests that share the local etcd do not see each other's keys. The parameter test writes
// through a route, reads the stored text straight from etcd, then reads it again through the
// matching get route. The destructor removes the keys under that prefix.
class ServerOps : public AdminBackend {
 protected:
  ServerOps() {
    backend.Set("ADMIN_MODE", "debug");
    backend.Set("LOGIN_PARAMS_ETCD_PREFIX", prefix_);
  }
  // etcd outlives the test, unlike the process, so the keys have to be removed by hand. A new
  // parameter key must be added to this list or it stays behind. If etcd cannot be reached, the
  // cleanup is skipped.
  ~ServerOps() override {
    if (auto c = etcd::Client::Connect(testsupport::kEtcdUrl, 3s))
      for (const char* leaf : {"defaultGates", "newerServers", "maxOpendServerId", "maxDeployServerId", "serverWhiteList"})
        (*c)->Delete(prefix_ + leaf);
  }
  // Reads etcd directly, so a test sees the exact stored text and not what a get route makes of
  // it. A missing key gives nullopt.
  std::optional<std::string> Stored(const std::string& leaf) {
    auto c = etcd::Client::Connect(testsupport::kEtcdUrl, 3s);
    EXPECT_TRUE(c);
    auto kv = (*c)->Get(prefix_ + leaf);
    return kv && *kv ? std::optional<std::string>((*kv)->value) : std::nullopt;
  }
  static std::string Data(const boost::json::value& v) {
    EXPECT_EQ(Code(v), 0) << v;
    return v.is_object() && v.as_object().contains("data") ? boost::json::serialize(v.at("data")) : "<none>";
  }

  std::string prefix_ = testsupport::UniqueName("e2e_loginparams") + "/";
};

TEST_F(ServerOps, TargetsAreCreatedListedWithTheirContainerStateAndDeleted) {
  testsupport::DockerDouble host;
  // Docker reports container names with a leading slash, while the target is created as plain g1.
  // The state lookup has to match the two.
  host.SetContainers({{"/g1", "running"}});
  // Operator names of the deploy lists come from the back-end database's copy of the accounts.
  BackendSql("INSERT INTO admin_users (id, role_id, user_name, password_digest, nickname, status, created_at, "
             "updated_at) VALUES (1, 1, 'admin', '', 'admin', 1, NOW(), NOW())");
  Start();
  std::string token = TokenOf("admin");
  std::string create = R"({"container_name":"g1","name":"one","server_type":"morva","docker_addr":")" + host.addr() +
                       R"(","remark":"r","is_mproom":1})";
  // The container name is checked before anything is stored. The list below still holds exactly
  // one target after this refusal and the viewer's.
  auto bad = Call("POST", "/api/deploy/edit", {Auth(token)},
                  R"({"container_name":"g1/../x","name":"one","docker_addr":")" + host.addr() + R"("})");
  EXPECT_EQ(Code(bad), 40001);
  EXPECT_EQ(Code(Call("POST", "/api/deploy/edit", {Auth(TokenOf("viewer"))}, create)), 402) << "permission 7";
  ASSERT_EQ(Code(Call("POST", "/api/deploy/edit", {Auth(token)}, create)), 0);

  auto first = Call("GET", "/api/deploy/list?page=1&pageSize=5&server_type[]=morva", {Auth(token)});
  ASSERT_EQ(Code(first), 0) << first;
  const auto& rows = first.at("data").at("list").as_array();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("adminName").as_string(), "admin(1)");
  // The first listing still shows 2, the state from before the refresh. The second one filters on
  // 1 and finds the target, so the running state had been stored by then.
  EXPECT_EQ(rows[0].at("run_status").as_int64(), 2) << "the refresh shows in the next listing";
  // The target was created with is_mproom 1, and the listing answers 2.
  EXPECT_EQ(rows[0].at("is_mproom").as_int64(), 2);
  auto second = Call("GET", "/api/deploy/list?run_status[]=1", {Auth(token)});
  ASSERT_EQ(second.at("data").at("list").as_array().size(), 1u) << second;
  EXPECT_EQ(second.at("data").at("list").as_array()[0].at("run_status").as_int64(), 1);

  std::string id = std::to_string(rows[0].at("id").as_int64());
  // The run is inserted by hand, so the list can be tested without a deployment. Its admin_id of 1
  // matches the account inserted above, which gives "admin(1)".
  BackendSql("INSERT INTO server_deploy_log (admin_id, deploy_id, trace_id, batch_id, status, extra, end_at, "
             "created_at) VALUES (1, " + id + ", 't1', 'b', 3, '{}', NOW(), NOW())");
  auto runs = Call("GET", "/api/deployLog/list?deployId=" + id, {Auth(token)});
  ASSERT_EQ(Code(runs), 0) << runs;
  EXPECT_EQ(runs.at("data").at("list").as_array()[0].at("adminName").as_string(), "admin(1)");
  auto missing = Call("GET", "/api/deployLog/list", {Auth(token)});
  EXPECT_EQ(Code(missing), 40001);
  // This refusal carries its text under "error", where the delete refusal below uses "msg".
  EXPECT_EQ(missing.at("error").as_string(), "部署ID不能为空");

  EXPECT_EQ(Msg(Call("POST", "/api/deploy/delete", {Auth(token)}, R"({"id":0})")), "ID不能空，删除失败！");
  ASSERT_EQ(Code(Call("POST", "/api/deploy/delete", {Auth(token)}, R"({"id":)" + id + "}")), 0);
  // With no paging parameters the list falls back to page 1 and size 10.
  EXPECT_EQ(Data(Call("GET", "/api/deploy/list", {Auth(token)})), R"({"page":1,"pageSize":10,"pageCount":0,"list":[]})");
}

TEST_F(ServerOps, LoginRoutingParametersAreSetAndReadThroughTheConsole) {
  BackendSql("INSERT INTO server_option (name, server_id, db_id) VALUES ('a', 3, 1), ('b', 5, 1)");
  Start();
  std::string token = TokenOf("admin");
  auto post = [&](const std::string& path, const std::string& body) {
    return Call("POST", "/api/drainageServer/" + path, {Auth(token)}, body);
  };
  auto get = [&](const std::string& path) { return Call("GET", "/api/drainageServer/" + path, {Auth(token)}); };

  // Before the first edit the key does not exist in etcd, and the route answers an empty list.
  EXPECT_EQ(Data(get("get")), "[]");
  auto empty = post("edit", R"({"server_ids":[]})");
  EXPECT_EQ(Code(empty), 40001);
  EXPECT_EQ(empty.at("error").as_string(), "请选择有效的服务器");
  ASSERT_EQ(Code(post("edit", R"({"server_ids":[3,5]})")), 0);
  EXPECT_EQ(Stored("defaultGates"), "[3,5]");
  EXPECT_EQ(Data(get("get")), "[3,5]");

  auto zero = post("editDisplay", R"({"maxOpendServerId":0})");
  EXPECT_EQ(zero.at("error").as_string(), "最大开放服务器ID必须大于0");
  // Only one of the three values is sent. The other two are still written with their defaults, so
  // an edit that leaves a field out resets it.
  ASSERT_EQ(Code(post("editDisplay", R"({"maxOpendServerId":12})")), 0);
  EXPECT_EQ(Stored("newerServers"), "[]");
  EXPECT_EQ(Stored("maxDeployServerId"), "0");
  EXPECT_EQ(Data(get("getDisplay")), R"({"server_ids":[],"maxOpendServerId":12,"maxDeployServerId":0})");

  // The server named twice gives one key, and player ids made of spaces count as none: [3,3] is
  // stored as {"3":[]}.
  ASSERT_EQ(Code(post("editWhiteList", R"({"server_ids":[3,3],"player_ids":"   "})")), 0);
  EXPECT_EQ(Stored("serverWhiteList"), R"({"3":[]})");
  // Player ids read as the login servers read numbers: 0x10 is 16 and 010 is 8.
  ASSERT_EQ(Code(post("editWhiteList", R"({"server_ids":[5,3],"player_ids":"10,0x10,010"})")), 0);
  // Once player ids are given, the entry goes under "all" and servers 5 and 3 are not stored. The
  // get route then answers server 0 in place of "all", and the ids in decimal.
  EXPECT_EQ(Stored("serverWhiteList"), R"({"all":[10,16,8]})");
  EXPECT_EQ(Data(get("getWhiteList")), R"({"server_ids":[0],"player_ids":"10,16,8"})");
  EXPECT_EQ(Code(Call("POST", "/api/drainageServer/editWhiteList", {Auth(TokenOf("viewer"))},
                      R"({"server_ids":[3]})")), 402);
}

}  // namespace
}  // namespace admintest
