// Roles over MariaDB: list order and decoding, creating and editing with the pages written in one
// transaction, the look-up of one role and the option lists.
#include "plindor/service/core/admin_role.hpp"

#include "tests/service/admin_databases.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>
#include <fmt/format.h>

namespace plindor::service {
namespace {

// Runs the role service against seeded admin and back-end databases and compares its replies with
// the stored rows. SetUp gives each test the same four roles and three page links; a test then
// calls AdminRole and checks the reply, or reads the tables back through StoredPermissions and
// Pages. Roles sit in the admin database and their page links in the back-end one, so the edit
// tests look at both.
class RoleService : public AdminDatabases {
 protected:
  void SetUp() override {
    AdminDatabases::SetUp();
    // The seed holds an empty list, a filled list, SQL NULL and the JSON text null, and puts roles
    // 2 and 3 on the same sort so that the tie-break shows.
    Sql("INSERT INTO {admin}.admin_role (id, name, `key`, permissions, remark, sort, status) VALUES "
        "(1, 'super', 'super', '[]', '', 0, 1), (2, 'gm', 'gm', '[1, 4]', 'r', 5, 1), "
        "(3, 'viewer', 'viewer', NULL, '', 5, 2), (4, 'nulls', 'nulls', 'null', '', 1, 1)");
    Sql("INSERT INTO {db}.admin_role_menu (role_id, page_id) VALUES (2, 10), (2, 11), (3, 12)");
  }

  // Returns the raw column text, which keeps null and [] apart. The id must name an existing role,
  // because the row is dereferenced unchecked.
  std::string StoredPermissions(std::int64_t id) {
    auto q = Admin();
    return q.AdminRole().Where(q.AdminRole().ID.Eq(id)).First()->Permissions;
  }
  std::vector<std::int32_t> Pages(std::int32_t role) {
    auto q = Backend();
    std::vector<std::int32_t> ids;
    // Ordering by the link row's own id gives the pages in insertion order, so tests can compare
    // sequences.
    EXPECT_TRUE(q.AdminRoleMenu().Where(q.AdminRoleMenu().RoleID.Eq(role)).Order(q.AdminRoleMenu().ID).Pluck(q.AdminRoleMenu().PageID, ids));
    return ids;
  }
};

TEST_F(RoleService, ListBySortThenNewestWithPermissionsAndPages) {
  auto r = AdminRole.List({});
  ASSERT_EQ(r.code, 0) << r.error;
  const auto& data = r.data->as_object();
  EXPECT_EQ(data.at("pageCount").as_int64(), 1);
  std::vector<std::string> rows;
  for (const auto& row : data.at("list").as_array()) {
    rows.push_back(fmt::format("{} {} {}", row.at("id").as_int64(), boost::json::serialize(row.at("permissions")),
                               boost::json::serialize(row.at("pages"))));
  }
  // Sorts 0, 1, 5, 5 with the tie going to the higher id give 1, 4, 3, 2. SQL NULL and stored null
  // both read as JSON null, while [] stays an empty list.
  EXPECT_EQ(rows, (std::vector<std::string>{"1 [] []", "4 null []", "3 null [12]", "2 [1,4] [10,11]"}));

  auto second = AdminRole.List({{.Page = 2, .PerPage = 3}});
  ASSERT_EQ(second.data->at("list").as_array().size(), 1u);
  EXPECT_EQ(second.data->at("pageCount").as_int64(), 2);

  Sql("DELETE FROM {admin}.admin_role");
  EXPECT_EQ(utility::ToJson(AdminRole.List({})),
            R"({"code":0,"data":{"page":1,"pageSize":10,"pageCount":0,"list":null},"msg":"OK"})");
}

TEST_F(RoleService, CreateStoresDefaultsPermissionTextAndPages) {
  ASSERT_EQ(AdminRole.Edit({.ID = 0, .Name = "ops", .Key = "ops", .Sort = 3, .Status = 0,
                            .Permissions = std::vector<std::int64_t>{7, 2}, .Pages = {30, 31}})
                .code,
            0);
  auto q = Admin();
  auto made = q.AdminRole().Where(q.AdminRole().Key.Eq("ops")).First();
  ASSERT_TRUE(made);
  EXPECT_EQ(made->Status, 1);
  EXPECT_EQ(made->Permissions, "[7,2]");
  EXPECT_EQ(Pages(static_cast<std::int32_t>(made->ID)), (std::vector<std::int32_t>{30, 31}));

  ASSERT_EQ(AdminRole.Edit({.ID = 0, .Name = "none", .Key = "none", .Permissions = std::nullopt}).code, 0);
  // The offsets +1 and +2 hold only while these are the next inserts after ops; another one placed
  // between them would shift the ids.
  EXPECT_EQ(StoredPermissions(made->ID + 1), "null");
  ASSERT_EQ(AdminRole.Edit({.ID = 0, .Name = "empty", .Key = "empty", .Permissions = std::vector<std::int64_t>{}}).code, 0);
  EXPECT_EQ(StoredPermissions(made->ID + 2), "[]");

  auto dup = AdminRole.Edit({.ID = 0, .Name = "again", .Key = "gm"});
  EXPECT_EQ(dup.code, 50001);
  EXPECT_NE(dup.msg.find("Duplicate entry"), std::string::npos) << dup.msg;
  EXPECT_EQ(dup.msg, dup.error);
}

TEST_F(RoleService, UpdateKeepsZeroColumnsAndReplacesPages) {
  // On an update an empty Name and a zero Sort or Status mean keep the stored value, so gm, 5 and
  // 1 remain while Key changes.
  ASSERT_EQ(AdminRole.Edit({.ID = 2, .Name = "", .Key = "gm2", .Sort = 0, .Status = 0,
                            .Permissions = std::vector<std::int64_t>{}, .Pages = {12, 10}})
                .code,
            0);
  auto q = Admin();
  auto row = q.AdminRole().Where(q.AdminRole().ID.Eq(2)).First();
  EXPECT_EQ(row->Name, "gm");
  EXPECT_EQ(row->Key, "gm2");
  EXPECT_EQ(row->Sort, 5);
  EXPECT_EQ(row->Status, 1);
  EXPECT_EQ(row->Permissions, "[]");  // always written
  EXPECT_EQ(Pages(2), (std::vector<std::int32_t>{12, 10}));
  EXPECT_EQ(Pages(3), (std::vector<std::int32_t>{12}));

  // Pages has no such keep value: an empty list removes both links, and permissions left out are
  // overwritten with null.
  ASSERT_EQ(AdminRole.Edit({.ID = 2, .Pages = {}}).code, 0);
  EXPECT_TRUE(Pages(2).empty());
  EXPECT_EQ(StoredPermissions(2), "null");
}

TEST_F(RoleService, AFailedPageInsertLeavesTheOldPages) {
  Sql("ALTER TABLE {db}.admin_role_menu ADD CONSTRAINT no_page_666 CHECK (page_id <> 666)");
  // Only 666 breaks the constraint, so the edit fails while its pages are being written, and links
  // 10 and 11 must survive that.
  auto r = AdminRole.Edit({.ID = 2, .Name = "gm", .Key = "gm", .Pages = {20, 666}});
  EXPECT_EQ(r.code, 50001);
  EXPECT_NE(r.msg.find("no_page_666"), std::string::npos) << r.msg;
  EXPECT_EQ(Pages(2), (std::vector<std::int32_t>{10, 11}));

  // A page id that no column can hold is refused before anything is written.
  auto wide = AdminRole.Edit({.ID = 2, .Name = "renamed", .Pages = {std::int64_t{1} << 40}});
  EXPECT_EQ(wide.code, 40001);
  EXPECT_EQ(Pages(2), (std::vector<std::int32_t>{10, 11}));
  // The new name was sent along with the refused page id; finding gm shows that the role row was
  // not written either.
  EXPECT_EQ(Admin().AdminRole().Where(Admin().AdminRole().ID.Eq(2)).First()->Name, "gm");
}

TEST_F(RoleService, LookUpAndOptions) {
  auto found = AdminRole.GetRole(3);
  // The outer value says whether the read worked, the inner one whether the role exists; id 42
  // gives a good read with nothing inside.
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->Name, "viewer");
  auto missing = AdminRole.GetRole(42);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);

  auto roles = AdminRole.RoleOptions();
  ASSERT_TRUE(roles);
  ASSERT_EQ(roles->size(), 4u);  // the disabled role too
  EXPECT_EQ(boost::json::serialize(boost::json::value_from((*roles)[2])), R"({"value":3,"label":"viewer","name":"viewer"})");

  auto auth = AdminRole.AuthOptions();
  const auto& list = auth.data->as_array();
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(boost::json::serialize(list.front()), R"({"value":1,"label":"GM玩家属性修改","name":"GM玩家属性修改"})");
  EXPECT_EQ(list.back().at("value").as_int64(), 10);
}

}  // namespace
}  // namespace plindor::service
