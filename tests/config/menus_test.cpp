/*
 * Checks the table that names API paths: its entries, the look-up by path, and the check that
 * panics on a POST route without a name.
 */
#include "plindor/config/menus.hpp"

#include "plindor/platform/log/log.hpp"

#include <gtest/gtest.h>

#include <set>

namespace plindor::config {
namespace {

TEST(Menus, PathsAreUniqueFullApiPaths) {
  std::set<std::string_view> paths;
  for (const auto& m : menus) {
    EXPECT_TRUE(m.path.starts_with("/api/")) << m.path;
    EXPECT_FALSE(m.name.empty()) << m.path;
    EXPECT_TRUE(paths.insert(m.path).second) << "twice: " << m.path;
  }
  EXPECT_EQ(MenuName("/api/gm/addMaterial"), "更新玩家材料2");
  EXPECT_EQ(MenuName("/api/gm/add_gift"), "赠送礼包");
  // Only the whole path matches: with a trailing slash it is another path, and an unknown path
  // gives the empty name.
  EXPECT_EQ(MenuName("/api/gm/addMaterial/"), "");
  EXPECT_EQ(MenuName("/api/ping"), "");
}

TEST(Menus, CheckStopsAtTheFirstUnnamedPostRoute) {
  std::vector<http::RouteInfo> routes = {
      {"GET", "/api/no/name/needed"},
      {"POST", "/api/user/login"},
      {"GET", "/tarvok/*filepath"},
  };
  EXPECT_NO_THROW(CheckMenus(routes));

  // With two unnamed routes, the message naming just the first shows that the check stops there.
  routes.push_back({"POST", "/api/first/missing"});
  routes.push_back({"POST", "/api/second/missing"});
  try {
    CheckMenus(routes);
    FAIL() << "no panic";
  } catch (const log::Panic& p) {
    EXPECT_STREQ(p.what(), "菜单未绑定名称:/api/first/missing");
  }
}

}  // namespace
}  // namespace plindor::config
