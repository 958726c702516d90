// Deploy targets and their batches as the server operations write them, and the loadout tables
// whose deleted rows drop out of every read.
#include "plindor/schema/deploy_targets.hpp"

#include "plindor/schema/model/retrofit.hpp"
#include "plindor/schema/model/retrofit_group.hpp"
#include "plindor/schema/model/server_deploy.hpp"
#include "plindor/schema/model/server_deploy_stat.hpp"
#include "plindor/schema/query/query.hpp"
#include "tests/support/tables.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

namespace plindor::schema {
namespace {

// Runs the deploy-target, deploy-batch and loadout operations against a temporary database and
// checks the rows they leave behind. gtest builds a new fixture for each test, so no test sees
// another's rows. A test writes through a schema function or a query object and then reads the row
// back through query::Use, which compares what was stored and not what the caller's record holds.
// The database member stands before the handle because members are built in declaration order and
// the handle is opened from it. The pool limit of 16 lies above the twelve threads that report
// batch results together.
class DeployTables : public ::testing::Test {
 protected:
  model::ServerDeploy Target(const std::string& name) {
    model::ServerDeploy t;
    t.Environment = "debug";
    t.AdminID = 3;
    t.ServerType = "morva";
    t.ContainerName = name;
    t.Name = name;
    t.DockerAddr = "https://10.0.0.5:2376";
    t.CaPem = "/etc/certs/ca.pem";
    t.CertPem = "/etc/certs/cert.pem";
    t.KeyPem = "/etc/certs/key.pem";
    t.Remark = "r";
    return t;
  }
  testsupport::TempDatabase db_{"deploy"};
  orm::DB db = testsupport::OpenWithTables<model::ServerDeploy, model::ServerDeployStat, model::RetrofitGroup,
                                           model::Retrofit>(db_, [] {
    orm::PoolOptions o;
    o.max_open = 16;
    return o;
  }());
};

TEST_F(DeployTables, ANewTargetStartsStoppedAndUndeployed) {
  auto t = Target("morva1");
  t.RunStatus = kContainerRunning;  // a new target is never taken as running
  // Set to a real time on purpose: the zero LastSyncAt read back below then shows that creation
  // clears it.
  t.LastSyncAt = orm::Time::Now();
  ASSERT_TRUE(CreateDeployTarget(db, t));
  EXPECT_GT(t.ID, 0);
  auto q = query::Use(db);
  auto row = q.ServerDeploy().Where(q.ServerDeploy().ID.Eq(t.ID)).First();
  ASSERT_TRUE(row) << row.error().message;
  EXPECT_EQ(row->RunStatus, kContainerStopped);
  EXPECT_EQ(row->DeployStatus, kDeployNone);
  EXPECT_TRUE(row->LastSyncAt.IsZero());
  EXPECT_EQ(row->GroupID, 1);
  EXPECT_EQ(row->AlarmSwitch, 1);
  EXPECT_EQ(row->IsMproom, 2);
  EXPECT_FALSE(row->CreatedAt.IsZero());
  std::vector<std::int64_t> unsynced;
  // Asks the server for NULL in SQL, since IsZero shows just what the record looks like once it
  // has been read.
  ASSERT_TRUE(db.Raw("SELECT COUNT(*) FROM server_deploy WHERE last_sync_at IS NULL").Scan(unsynced));
  EXPECT_EQ(unsynced, std::vector<std::int64_t>{1});

  // An edit writes only what it carries: it cannot empty a path or set is_mproom to 0.
  model::ServerDeploy edit;
  edit.ID = t.ID;
  edit.Name = "renamed";
  edit.IsMproom = 0;
  orm::Time at = orm::Time::FromWall(2025, 3, 1, 9);
  auto changed = UpdateDeployTarget(db, edit, at);
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_EQ(*changed, 1);
  row = q.ServerDeploy().Where(q.ServerDeploy().ID.Eq(t.ID)).First();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Name, "renamed");
  EXPECT_EQ(row->CaPem, "/etc/certs/ca.pem");
  EXPECT_EQ(row->IsMproom, 2);
  EXPECT_EQ(row->Environment, "debug");
  // The edit carried no CreatedAt, yet the column now holds the time passed to UpdateDeployTarget.
  EXPECT_EQ(row->CreatedAt, at);
  EXPECT_FALSE(UpdateDeployTarget(db, model::ServerDeploy{}, at));  // no id: no edit of every row
}

TEST_F(DeployTables, BatchResultsReportedTogetherAllCountAndNotifyOnce) {
  orm::Time now = orm::Time::FromWall(2025, 3, 1, 12, 30, 5);
  constexpr int kTargets = 12;
  auto batch = CreateDeployBatch(db, 3, "0123456789abcdef0123456789abcdef", kTargets, now);
  ASSERT_TRUE(batch) << batch.error().message;
  auto q = query::Use(db);
  auto stat = q.ServerDeployStat();
  auto row = stat.Where(stat.BatchID.Eq(batch->BatchID)).First();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Total, kTargets);
  EXPECT_EQ(row->Success + row->Fail + row->Timeout, 0);
  EXPECT_EQ(row->IsNotify, kBatchPending);
  // A pending batch carries a NotifyAt twenty years before its creation: 2025-03-01 12:30:05 gives
  // 2005-03-01 12:30:05. The mark later replaces it with the real time.
  EXPECT_EQ(row->NotifyAt, orm::Time::FromWall(2005, 3, 1, 12, 30, 5));
  EXPECT_EQ(row->CreatedAt, now);

  std::atomic<int> marks = 0;
  std::latch start(kTargets);
  std::vector<std::thread> callbacks;
  for (int i = 0; i < kTargets; ++i) {
    callbacks.emplace_back([&, i] {
      // Holds the threads until all twelve have arrived, so that their counts and marks overlap.
      start.arrive_and_wait();
      // i = 0, 3, 6 and 9 report a failure, which gives the 4 failures and 8 successes expected
      // below.
      EXPECT_TRUE(CountDeployResult(db, batch->BatchID, i % 3 != 0));
      // Asked after the thread's own result is counted, so the last thread to count asks as well.
      // Exactly one caller may get true.
      auto marked = MarkDeployBatchNotified(db, batch->BatchID, now);
      EXPECT_TRUE(marked);
      if (marked && *marked) ++marks;
    });
  }
  // The threads use locals of this test by reference, so they must end before the totals are read
  // and before the test returns.
  for (auto& t : callbacks) t.join();
  row = stat.Where(stat.BatchID.Eq(batch->BatchID)).First();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Success, 8);
  EXPECT_EQ(row->Fail, 4);
  EXPECT_EQ(row->Timeout, 0);
  EXPECT_EQ(row->IsNotify, kBatchNotified);
  EXPECT_EQ(row->NotifyAt, now);
  EXPECT_EQ(marks.load(), 1);
}

TEST_F(DeployTables, DeletedLoadoutsDropOutOfEveryRead) {
  auto q = query::Use(db);
  auto groups = q.RetrofitGroup();
  auto entries = q.Retrofit();
  model::RetrofitGroup g;
  g.Name = "starter";
  ASSERT_TRUE(groups.Create(g));
  // Create fills in g itself: this status was never set here, and g.ID links the entries below to
  // their group.
  EXPECT_EQ(g.Status, 1);
  std::vector<model::Retrofit> items(2);
  for (auto& e : items) {
    e.GroupID = g.ID;
    e.Type = 2;
    e.Mid = 1001;
    e.Nums = 1;
  }
  ASSERT_TRUE(entries.Create(items));

  // An update from a record leaves zero and empty fields as they were.
  model::RetrofitGroup edit;
  edit.Remark = "first loadout";
  ASSERT_TRUE(groups.Where(groups.ID.Eq(g.ID)).Updates(edit));
  auto kept = groups.Where(groups.ID.Eq(g.ID)).First();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->Name, "starter");
  EXPECT_EQ(kept->Status, 1);

  ASSERT_TRUE(entries.Where(entries.ID.Eq(items[0].ID)).Delete());
  auto left = entries.Where(entries.GroupID.Eq(g.ID), entries.Status.Eq(1)).Find();
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ((*left)[0].ID, items[1].ID);

  auto once = groups.Where(groups.ID.Eq(g.ID)).Delete();
  ASSERT_TRUE(once);
  EXPECT_EQ(*once, 1);
  auto twice = groups.Where(groups.ID.Eq(g.ID)).Delete();
  ASSERT_TRUE(twice);
  // A second delete finds no live row. That is a success with a count of 0, not an error.
  EXPECT_EQ(*twice, 0);
  auto gone = groups.Where(groups.ID.Eq(g.ID), groups.Status.Eq(1)).First();
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "record not found");
  EXPECT_EQ(*groups.Count(), 0);
  EXPECT_EQ(*groups.Where(groups.ID.Eq(g.ID)).Updates(edit), 0);
  // The group's live entry stays; the rows are marked, not removed.
  EXPECT_EQ(*entries.Where(entries.GroupID.Eq(g.ID)).Count(), 1);
  // Unscoped lifts the filter on deleted rows: one marked group, and two entries of which one is
  // marked.
  EXPECT_EQ(*groups.Unscoped().Count(), 1);
  EXPECT_EQ(*entries.Unscoped().Count(), 2);
}

}  // namespace
}  // namespace plindor::schema
