// The menu tree read from admin_menu: disabled rows never, local rows only with ADMIN_IS_LOCAL
// exactly "1", the columns the tree shows; and the pages of a role.
#include "plindor/service/core/menu.hpp"

#include "tests/service/admin_databases.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>

#include <cstdlib>

namespace plindor::service {
namespace {

// Reads the menu tree and a role's pages from five seeded menu rows and compares the tree as JSON
// text. The rows are chosen so that each filter removes something: row 2 is disabled but has an
// enabled child, and row 12 is for local use. The local setting is a process-wide environment
// variable, so tests set it themselves and TearDown clears it for whatever runs next.
class MenuService : public AdminDatabases {
 protected:
  void SetUp() override {
    AdminDatabases::SetUp();
    Sql("INSERT INTO {db}.admin_menu (id, path, name, component, redirect, icon, title, sort, active_menu, is_root, "
        "parent_id, hidden, disable, is_super, local_show) VALUES "
        "(1, '/players', 'Players', 'Layout', '/players/list', 'user', '玩家', 2, '', 1, 0, 0, 0, 0, 0), "
        "(11, 'list', 'PlayerList', 'players/list', '', '', '列表', 1, '/players', 0, 1, 1, 0, 0, 0), "
        "(12, 'dev', 'Dev', 'players/dev', '', '', '调试', 2, '', 0, 1, 0, 0, 0, 1), "
        "(2, '/off', 'Off', 'Layout', '', '', '停用', 1, '', 0, 0, 0, 1, 0, 0), "
        "(21, 'child', 'Child', 'off/child', '', '', '子页', 1, '', 0, 2, 0, 0, 1, 0)");
  }
  void TearDown() override {
    unsetenv("ADMIN_IS_LOCAL");
    AdminDatabases::TearDown();
  }
};

TEST_F(MenuService, TreeFollowsDisableAndLocalSetting) {
  unsetenv("ADMIN_IS_LOCAL");
  auto tree = Menu.GetMenuList();
  ASSERT_TRUE(tree) << tree.error().message;
  // Row 2 is filtered out, yet its child 21 stays under an empty placeholder with id 2. The
  // placeholder has sort 0, so it comes before row 1 with sort 2. The hidden, isRoot and
  // activeMenu keys appear only where they are set.
  EXPECT_EQ(boost::json::serialize(boost::json::value_from(*tree)),
            R"([{"id":2,"component":"","meta":{"icon":"","sort":0,"title":""},"name":"","path":"","redirect":"",)"
            R"("children":[{"id":21,"component":"off/child","meta":{"icon":"","sort":1,"title":"子页"},"name":"Child",)"
            R"("path":"child","redirect":"","children":[]}]},)"
            R"({"id":1,"component":"Layout","meta":{"icon":"user","sort":2,"title":"玩家","isRoot":true},)"
            R"("name":"Players","path":"/players","redirect":"/players/list","children":[{"id":11,)"
            R"("component":"players/list","meta":{"icon":"","sort":1,"title":"列表","hidden":true,"activeMenu":"/players"},)"
            R"("name":"PlayerList","path":"list","redirect":"","children":[]}]}])");

  for (const auto& [value, with_local] : std::vector<std::pair<const char*, bool>>{{"1", true}, {"true", false}, {"0", false}}) {
    setenv("ADMIN_IS_LOCAL", value, 1);
    auto t = Menu.GetMenuList();
    ASSERT_TRUE(t);
    // Players sorts last, so back() finds it; row 12 is the child that comes and goes.
    const forms::Menu& players = t->back();
    EXPECT_EQ(players.Children->size(), with_local ? 2u : 1u) << value;
  }
}

TEST_F(MenuService, RolePagesAndReadFailures) {
  Sql("INSERT INTO {db}.admin_role_menu (role_id, page_id) VALUES (5, 11), (5, 1), (6, 2)");
  auto pages = Menu.RolePages(5);
  ASSERT_TRUE(pages);
  EXPECT_EQ(pages->size(), 2u);
  // A role without pages is a successful, empty read.
  EXPECT_TRUE(Menu.RolePages(7)->empty());

  Sql("DROP TABLE {db}.admin_menu");
  EXPECT_FALSE(Menu.GetMenuList());
}

}  // namespace
}  // namespace plindor::service
