// The menu tree from rows, the part of it a role sees, the token in entry names and the page
// options: placeholders for missing parents, ordering by sort, copies of parents for children.
#include "plindor/service/core/menu_tree.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>
#include <gtest/gtest.h>

namespace plindor::service {
namespace {

MenuEntry Row(std::int32_t id, std::int32_t parent, std::int32_t sort, std::string title = {}) {
  MenuEntry e;
  e.parent_id = parent;
  e.menu.Id = id;
  e.menu.Name = "n" + std::to_string(id);
  e.menu.Path = "/p" + std::to_string(id);
  e.menu.Component = "c" + std::to_string(id);
  e.menu.Meta = forms::MenuMeta{.Icon = "i", .Sort = sort, .Title = title.empty() ? "t" + std::to_string(id) : title};
  return e;
}

// "id(child,child) id() id ..." for comparing shapes at a glance: "()" an empty children list,
// a bare id an entry without one.
std::string Shape(const std::vector<forms::Menu>& tree) {
  std::string out;
  for (const auto& m : tree) {
    if (!out.empty()) out += ' ';
    out += std::to_string(m.Id);
    if (m.Children) {
      out += '(';
      for (std::size_t i = 0; i < m.Children->size(); ++i) {
        if (i) out += ',';
        out += std::to_string((*m.Children)[i].Id);
      }
      out += ')';
    }
  }
  return out;
}

TEST(MenuTree, ChildrenInRowOrderTopLevelBySort) {
  auto tree = BuildMenuTree({Row(1, 0, 20), Row(11, 1, 9), Row(12, 1, 1), Row(2, 0, 10), Row(21, 2, 0)});
  EXPECT_EQ(Shape(tree), "2(21) 1(11,12)");
  EXPECT_EQ(tree[1].Path, "/p1");
  EXPECT_EQ(tree[1].Children->at(0).Meta->Title, "t11");
  EXPECT_EQ(Shape(*tree[1].Children), "11() 12()");
}

TEST(MenuTree, MissingOrLateParentsUsePlaceholders) {
  // Children before their parent row: the parent takes over the placeholder and keeps them.
  auto late = BuildMenuTree({Row(11, 1, 0), Row(12, 1, 0), Row(1, 0, 5)});
  ASSERT_EQ(Shape(late), "1(11,12)");
  EXPECT_EQ(late[0].Path, "/p1");
  EXPECT_EQ(late[0].Meta->Title, "t1");
  EXPECT_EQ(late[0].Meta->Sort, 5);

  // A parent that is not among the rows, and a grandchild: both end under empty placeholders.
  auto orphan = BuildMenuTree({Row(1, 0, 3), Row(11, 1, 0), Row(111, 11, 0), Row(91, 9, 0)});
  EXPECT_EQ(Shape(orphan), "11(111) 9(91) 1(11)");
  const forms::Menu& placeholder = orphan[1];
  EXPECT_EQ(placeholder.Id, 9);
  EXPECT_TRUE(placeholder.Path.empty());
  EXPECT_TRUE(placeholder.Name.empty());
  ASSERT_TRUE(placeholder.Meta);
  EXPECT_EQ(placeholder.Meta->Sort, 0);
  EXPECT_TRUE(placeholder.Meta->Title.empty());

  EXPECT_TRUE(BuildMenuTree({}).empty());
}

TEST(RoleMenuTest, PagesPickEntriesAndChildren) {
  const auto tree = BuildMenuTree({Row(1, 0, 2), Row(11, 1, 5), Row(12, 1, 1), Row(13, 1, 3),
                                   Row(2, 0, 1), Row(21, 2, 0), Row(3, 0, 3)});
  ASSERT_EQ(Shape(tree), "2(21) 1(11,12,13) 3()");
  struct Case {
    std::vector<std::int32_t> pages;
    std::string shape;
  };
  for (const Case& c : std::vector<Case>{
           {{}, "2(21) 1(11,12,13) 3()"},    // no pages: everything
           {{1}, "1"},                        // a listed parent alone: no children list
           {{11, 13, 12}, "1(12,13,11)"},     // children sorted by sort, parent copied
           {{3, 21, 11}, "2(21) 1(11) 3"},
           {{99}, ""},                        // ids that name nothing
       }) {
    EXPECT_EQ(Shape(RoleMenu(tree, c.pages)), c.shape) << ::testing::PrintToString(c.pages);
  }
  // The copied parent carries its own fields.
  auto only_child = RoleMenu(tree, {21});
  ASSERT_EQ(only_child.size(), 1u);
  EXPECT_EQ(only_child[0].Path, "/p2");
  EXPECT_EQ(only_child[0].Meta->Title, "t2");
  EXPECT_EQ(only_child[0].Component, "c2");
  // A listed child keeps its empty list under the copy; a copy without children has none.
  EXPECT_EQ(Shape(*only_child[0].Children), "21()");
  EXPECT_EQ(boost::json::serialize(boost::json::value_from(RoleMenu(tree, {3}))),
            R"([{"id":3,"component":"c3","meta":{"icon":"i","sort":3,"title":"t3"},"name":"n3","path":"/p3",)"
            R"("redirect":"","children":null}])");
}

TEST(MenuTokenAndOptions, TokenReplacesEveryPlaceholder) {
  auto tree = BuildMenuTree({Row(1, 0, 0), Row(11, 1, 0)});
  tree[0].Name = "http://x/?t={access-token}&again={access-token}";
  tree[0].Children->at(0).Name = "{access-token}";
  auto copy = tree;
  PutAccessToken(tree, "abc.def");
  EXPECT_EQ(tree[0].Name, "http://x/?t=abc.def&again=abc.def");
  EXPECT_EQ(tree[0].Children->at(0).Name, "abc.def");
  PutAccessToken(copy, "");
  EXPECT_EQ(copy[0].Name, "http://x/?t=&again=");
  // A token that itself holds the placeholder is not expanded again.
  auto twice = BuildMenuTree({Row(1, 0, 0)});
  twice[0].Name = "{access-token}";
  PutAccessToken(twice, "{access-token}x");
  EXPECT_EQ(twice[0].Name, "{access-token}x");
}

TEST(MenuTokenAndOptions, PageOptionsFollowTheTree) {
  auto tree = BuildMenuTree({Row(1, 0, 0, "Players"), Row(11, 1, 0, "Bans"), Row(2, 0, 1, "Logs")});
  auto options = MenuPageOptions(tree);
  EXPECT_EQ(boost::json::serialize(boost::json::value_from(options)),
            R"([{"key":1,"label":"Players","children":[{"key":11,"label":"Bans"}]},{"key":2,"label":"Logs"}])");
}

}  // namespace
}  // namespace plindor::service
