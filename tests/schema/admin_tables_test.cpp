// The administrator tables through their typed queries, as the account, role, ban and notice
// features use them.
#include "plindor/platform/orm/ddl.hpp"
#include "plindor/schema/apply.hpp"
#include "plindor/schema/model/admin_ban_user_log.hpp"
#include "plindor/schema/model/admin_menu.hpp"
#include "plindor/schema/model/admin_notice.hpp"
#include "plindor/schema/model/admin_role_menu.hpp"
#include "plindor/schema/model/admin_user.hpp"
#include "plindor/schema/query/query.hpp"
#include "tests/support/services.hpp"

#include <gtest/gtest.h>

namespace plindor::query {
namespace {

// Each test starts from its own database holding the back-end and administrator tables. Members
// are destroyed in reverse order, so db goes before the TempDatabase it talks to; keep db_
// declared first.
class AdminTables : public ::testing::Test {
 protected:
  void SetUp() override {
    auto h = orm::Open(db_.dsn());
    ASSERT_TRUE(h) << h.error().message;
    db = orm::DB(*h);
    // The two homes are bits of one mask, so one list covers both. A statement that fails ends
    // SetUp, and googletest then skips the test body.
    for (const std::string& ddl : schema::SchemaFor(kBackend | kAdmin)) ASSERT_TRUE(db.Exec(ddl));
  }
  testsupport::TempDatabase db_;
  orm::DB db;
};

TEST_F(AdminTables, ASoftDeletedAccountIsInvisible) {
  auto q = Use(db);
  auto u = q.AdminUser();
  model::AdminUser a;
  a.UserName = "alice";
  a.RoleID = 2;
  ASSERT_TRUE(u.Create(a));
  EXPECT_EQ(a.Status, 1);  // the column default, taken by the record
  EXPECT_FALSE(a.CreatedAt.IsZero());
  auto found = u.Where(u.UserName.Eq("alice")).First();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Status, 1);

  // Delete only hides the row: First, Count and the untyped look-up all miss it afterwards, while
  // Unscoped still counts 1.
  ASSERT_TRUE(u.Where(u.ID.Eq(a.ID)).Delete());
  auto gone = u.Where(u.UserName.Eq("alice")).First();
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "record not found");
  EXPECT_EQ(*u.Count(), 0);
  model::AdminUser direct;
  EXPECT_FALSE(db.Model(model::AdminUser::Meta()).Where("user_name = ?", "alice").First(direct));
  EXPECT_EQ(*u.Unscoped().Count(), 1);
}

TEST_F(AdminTables, DescriptorsOutliveTheirRoot) {
  auto users = Use(db).AdminUser();  // the root is gone after this line
  model::AdminUser a;
  a.UserName = "bob";
  ASSERT_TRUE(users.Create(a));
  // The root is copied and the copy is used; one descriptor serves for the query and another for
  // the column, so a condition may not depend on both being the same object.
  Query copy = Use(db);
  Query second = copy;
  auto n = second.AdminUser().Where(second.AdminUser().UserName.Eq("bob")).Count();
  ASSERT_TRUE(n) << n.error().message;
  EXPECT_EQ(*n, 1);
  EXPECT_EQ(*users.Count(), 1);
}

TEST_F(AdminTables, ASecondBanOfAKindUpdatesTheRow) {
  auto q = Use(db);
  auto b = q.AdminBanUserLog();
  // Player 42 and type 1 are fixed, so the second call meets the row of the first on the conflict
  // key.
  auto ban = [&](std::int32_t admin, const char* ip, const char* reason, std::int32_t at) {
    model::AdminBanUserLog row;
    row.AdminID = admin;
    row.IP = ip;
    row.PlayerID = 42;
    row.Type = 1;
    row.Reason = reason;
    row.CreateAt = at;
    row.UpdateAt = at;
    // The first list names the key that may collide, the second the columns then taken from the
    // new row. create_at is in neither, which is why it keeps 100 while update_at becomes 200.
    return b.Clauses(orm::OnConflict{{"player_id", "type"}, {"admin_id", "ip", "reason", "update_at"}}).Create(row);
  };
  ASSERT_TRUE(ban(1, "10.0.0.1", "spam", 100));
  ASSERT_TRUE(ban(2, "10.0.0.2", "cheat", 200));
  auto rows = b.Where(b.PlayerID.Eq(42)).Find();
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  const auto& r = rows->front();
  EXPECT_EQ(r.AdminID, 2);
  EXPECT_EQ(r.IP, "10.0.0.2");
  EXPECT_EQ(r.Reason, "cheat");
  EXPECT_EQ(r.UpdateAt, 200);
  EXPECT_EQ(r.CreateAt, 100);
}

TEST_F(AdminTables, ARoleSavedWithoutPagesKeepsNone) {
  auto q = Use(db);
  std::vector<model::AdminRoleMenu> pages{{0, 3, 10}, {0, 3, 11}};
  ASSERT_TRUE(q.AdminRoleMenu().Create(pages));
  auto saved = q.Transaction([](Query& tx) -> Result<void> {
    auto m = tx.AdminRoleMenu();
    if (auto r = m.Where(m.RoleID.Eq(3)).Delete(); !r) return std::unexpected(r.error());
    std::vector<model::AdminRoleMenu> none;
    // Creating from an empty vector has to succeed: its result is the transaction's result, so an
    // error would make saved false.
    return m.Create(none);
  });
  ASSERT_TRUE(saved);
  std::vector<std::int32_t> ids;
  ASSERT_TRUE(q.AdminRoleMenu().Where(q.AdminRoleMenu().RoleID.Eq(3)).Pluck(q.AdminRoleMenu().PageID, ids));
  EXPECT_TRUE(ids.empty());
}

TEST_F(AdminTables, MenuRowsArriveWithEveryColumn) {
  // Plain SQL writes the row, so only the reading is under test. disable is 0 to pass the filter;
  // the flags checked later are 1.
  ASSERT_TRUE(db.Exec("INSERT INTO admin_menu (path, sort, active_menu, is_root, hidden, disable, is_super, local_show) "
                      "VALUES ('/a', 2, 'act', 1, 1, 0, 0, 1)"));
  auto q = Use(db);
  auto rows = q.AdminMenu().Where(q.AdminMenu().Disable.Eq(0)).Order(q.AdminMenu().Sort).Find();
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].ActiveMenu, "act");
  EXPECT_EQ((*rows)[0].IsRoot, 1);
  EXPECT_EQ((*rows)[0].Hidden, 1);
  EXPECT_EQ((*rows)[0].LocalShow, 1);
}

TEST_F(AdminTables, NoticesAndLogsListByEnvironment) {
  auto q = Use(db);
  auto n = q.AdminNotice();
  std::vector<model::AdminNotice> notices(3);
  const char* envs[] = {"release", "debug", "release"};
  for (int i = 0; i < 3; ++i) {
    notices[i].Environment = envs[i];
    notices[i].Content = "c" + std::to_string(i);
    notices[i].MsgID = "m";
  }
  ASSERT_TRUE(n.Create(notices));
  EXPECT_EQ(notices[0].Status, 1);
  EXPECT_EQ(notices[0].SendInterval, 1);
  EXPECT_GT(notices[0].CreatedAt, 0);  // Unix seconds in an integer field
  // Rows 0 and 2 match. The same query gives the total of 2 and then, cut to one row with the
  // highest id first, the page with c2.
  auto list = n.Where(n.Environment.Eq("release")).Order(n.ID.Desc());
  auto total = list.Count();
  ASSERT_TRUE(total);
  EXPECT_EQ(*total, 2);
  std::vector<model::AdminNotice> page;
  ASSERT_TRUE(list.Limit(1).Offset(0).Scan(page));
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].Content, "c2");
  model::AdminNotice stop;
  stop.Status = 3;
  // The notice still has its default status 1, which is in {1, 4}, so one row changes; with status
  // 3 it would no longer match.
  auto stopped = n.Where(n.ID.Eq(page[0].ID), n.Status.In({1, 4})).Updates(stop);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(*stopped, 1);
}

}  // namespace
}  // namespace plindor::query
