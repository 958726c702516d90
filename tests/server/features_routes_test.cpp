// The feature dashboard routes on the real binary: the answer forms of an empty build (no design
// lists) and the refusals the handlers give before any read.
#include "tests/server/admin_backend.hpp"

#include <boost/json/serialize.hpp>

namespace admintest {
namespace {

class FeatureRoutes : public AdminBackend {};

TEST_F(FeatureRoutes, EmptyFormsAndRefusals) {
  Start();
  const std::string root = Auth(TokenOf("admin"));
  auto dis = Call("GET", "/api/dash/disconnectList?day=2024-03-01&endDay=2024-03-03&page=2&pageSize=5", {root});
  EXPECT_EQ(boost::json::serialize(dis),
            R"({"code":0,"data":{"page":2,"pageSize":5,"pageCount":0,"list":[]},"msg":"OK"})");
  EXPECT_EQ(boost::json::serialize(Call("GET", "/api/treasure_chest/list?day=2024-03-01&endDay=2024-03-01", {root})),
            R"({"code":0,"data":[]})");
  EXPECT_EQ(boost::json::serialize(Call("GET", "/api/treasure_chest/list?server_id=x", {root})).substr(0, 9),
            R"({"code":1)");
  for (const char* target : {"/api/dash/bossInfo?server_id=0", "/api/gem/partStat"})
    EXPECT_EQ(boost::json::serialize(Call("GET", target, {root})), R"({"code":1,"msg":"请选择一个有效的服务器"})")
        << target;
  // A design folder of items only: no chapters, tasks or roles, empty pages and lists.
  auto reconnect = Call("GET", "/api/chapter/reconnect?page=1&pageSize=10&day=2024-03-01&endDay=2024-03-02", {root});
  EXPECT_EQ(boost::json::serialize(reconnect.at("data")), R"({"page":1,"pageSize":10,"pageCount":0,"list":null})");
  auto tasks = Call("GET", "/api/dash/sevenTask?day=2024-03-01&endDay=2024-03-01&page=1&pageSize=10", {root});
  EXPECT_EQ(boost::json::serialize(tasks.at("data")), R"({"page":1,"pageSize":10,"pageCount":0,"list":null})");
  EXPECT_EQ(boost::json::serialize(Call("GET", "/api/treasure/roleWear", {root})), R"({"data":null,"code":0})");
  EXPECT_EQ(Code(Call("GET", "/api/chapter/ordinaryList", {root})), 40001);  // player_id is required
  EXPECT_EQ(Code(Call("GET", "/api/gem/stat", {root})), 0);
}

}  // namespace
}  // namespace admintest
