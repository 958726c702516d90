/*
 * Exercises the deploy service's target list, target editing and deleting, and run list against a
 * database, with DockerDouble objects standing in for the container engines. A test stores targets
 * and runs through the fixture, calls Deploy, then checks both the answer and the rows read back
 * through Backend(). The two can differ: a list answers with the run state it read, while the
 * state the engines report goes to the table for the next call. The schema and ADMIN_MODE are
 * shared by what runs inside a test, so a test that alters a table puts it back before it judges
 * the results.
 */
#include "plindor/service/deploy/deploy.hpp"

#include "plindor/forms/paging.hpp"
#include "plindor/schema/model/server_deploy.hpp"
#include "plindor/schema/model/server_deploy_log.hpp"
#include "tests/service/admin_databases.hpp"
#include "tests/support/docker_double.hpp"

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <tuple>

#include <cstdlib>

namespace plindor::service {
namespace {

using testsupport::DockerDouble;

class DeployTargets : public AdminDatabases {
 protected:
  void SetUp() override {
    // The base set-up has to come first, because the insert below needs the database it prepares.
    AdminDatabases::SetUp();
    ::setenv("ADMIN_MODE", "debug", 1);
    // This administrator is the default creator in AddTarget and AddRun, and is what the lists
    // show as "ops(7)". Nickname and user name are equal, so these tests do not tell which of them
    // is shown.
    Sql("INSERT INTO {db}.admin_users (id, role_id, user_name, password_digest, nickname, status, created_at, "
        "updated_at) VALUES (7, 1, 'ops', '', 'ops', 1, NOW(), NOW())");
  }
  void TearDown() override {
    ::unsetenv("ADMIN_MODE");
    // The base is torn down last, the reverse of SetUp.
    AdminDatabases::TearDown();
  }

  // A target with a state seen long ago.
  std::int64_t AddTarget(const std::string& container, const std::string& addr, std::int32_t run_status = 2,
                         std::int64_t admin = 7, const std::string& env = "debug") {
    // The 2020 sync time lies far outside the three-second window in which a list does not write
    // again, so the first list after this call may store a new state. The environment must equal
    // ADMIN_MODE for the target to be listed.
    model::ServerDeploy t;
    t.Environment = env;
    t.AdminID = admin;
    t.ServerType = "morva";
    t.ContainerName = container;
    t.Name = "n-" + container;
    t.DockerAddr = addr;
    t.RunStatus = run_status;
    t.LastSyncAt = orm::Time::FromWall(2020, 1, 2, 3, 4, 5, 0);
    t.DeployStatus = 1;
    t.CreatedAt = orm::Time::Now();
    // EXPECT and not ASSERT, since an ASSERT can only be used in a function returning void. Create
    // fills in t.ID, which is returned as the handle for the later checks.
    EXPECT_TRUE(Backend().ServerDeploy().Create(t));
    return t.ID;
  }
  model::ServerDeploy Target(std::int64_t id) {
    auto t = Backend().ServerDeploy();
    // Dereferenced without a check, so the id must belong to a stored target.
    return *t.Where(t.ID.Eq(id)).First();
  }
  // Adds a run without touching the target's own deploy_status, so a test can tell the newest
  // run's status from the stored one.
  void AddRun(std::int64_t target, std::int32_t status, std::int64_t admin = 7) {
    model::ServerDeployLog r;
    r.AdminID = admin;
    r.DeployID = target;
    r.TraceID = "t";
    r.Status = status;
    r.Extra = "{}";
    r.CreatedAt = r.EndAt = orm::Time::Now();
    ASSERT_TRUE(Backend().ServerDeployLog().Create(r));
  }
  static utility::Response List(std::int64_t page = 1, std::int64_t size = 10, std::vector<std::string> run = {},
                                std::vector<std::string> deploy = {}, std::vector<std::string> types = {}) {
    // Mind the order: this helper takes run states, deploy states and types, while Deploy.List
    // takes the types first. An empty vector means no filter on that field.
    return Deploy.List({}, page, size, 0, "", "", types, run, deploy);
  }
  static std::vector<std::int64_t> Ids(const utility::Response& r, const char* field = "id") {
    std::vector<std::int64_t> out;
    // as_array throws on null, so this suits Deploy.List, which answers an empty array, but not
    // the run list of a target without runs, which answers null.
    for (const auto& row : r.data->at("list").as_array()) out.push_back(row.at(field).as_int64());
    return out;
  }
};

TEST_F(DeployTargets, ListJudgesEachTargetByItsOwnHostAndMarksTheTargetsOfAnUnlistedHostMissing) {
  DockerDouble a, b, failing;
  // The same container name is running on one host and exited on the other, so a lookup by name
  // alone would give one of the two targets the wrong state.
  a.SetContainers({{"/g1", "running"}});
  b.SetContainers({{"/g1", "exited"}});
  failing.SetListStatus(500);
  // A host nothing listens on: the address of a double that has stopped.
  const std::string dead = std::make_unique<DockerDouble>()->addr();
  // The stored states are chosen to differ from the expected ones, so a row that is not refreshed
  // fails its check: on_a goes from 2 to 1, on_b from 1 to 2, and the other three from 1 to 4.
  auto on_a = AddTarget("g1", a.addr());
  auto on_b = AddTarget("g1", b.addr(), 1);
  auto gone = AddTarget("gone", a.addr(), 1);
  auto refused = AddTarget("g1", failing.addr(), 1);
  auto unreachable = AddTarget("g1", dead, 1);
  // Two runs in this order: the newest, 4, must win over both the older 3 and the stored 1.
  AddRun(on_a, 3);
  AddRun(on_a, 4);

  auto first = List();
  ASSERT_EQ(first.code, 0) << first.msg;
  // Newest run status and the admin name; the state shown is the one read before the refresh.
  for (const auto& row : first.data->at("list").as_array()) {
    EXPECT_EQ(row.at("adminName").as_string(), "ops(7)");
    if (row.at("id").as_int64() == on_a) {
      EXPECT_EQ(row.at("deploy_status").as_int64(), 4);
      EXPECT_EQ(row.at("run_status").as_int64(), 2);
    } else {
      // Without a run the row falls back to the target's stored deploy_status, which AddTarget
      // sets to 1.
      EXPECT_EQ(row.at("deploy_status").as_int64(), 1) << "no run";
    }
  }
  // The table already holds the fresh state although the answer above still showed 2.
  EXPECT_EQ(Target(on_a).RunStatus, 1);
  EXPECT_EQ(Target(on_b).RunStatus, 2);
  EXPECT_EQ(Target(gone).RunStatus, 4);
  EXPECT_FALSE(Target(on_a).LastSyncAt.IsZero());
  // A host that answers with an error and one that cannot be reached: their running targets read
  // 4 from now on, and keep every other value.
  for (std::int64_t id : {refused, unreachable}) {
    model::ServerDeploy was = Target(id);
    EXPECT_EQ(was.RunStatus, 4) << id;
    // The sync time moves on even when the host gave no usable answer, so a failed read counts as
    // a sync.
    EXPECT_GT(was.LastSyncAt, orm::Time::FromWall(2020, 1, 2, 3, 4, 5, 0)) << id;
    EXPECT_EQ(was.ContainerName, "g1");
    EXPECT_EQ(was.Name, "n-g1");
    EXPECT_EQ(was.DeployStatus, 1);
  }
  for (const auto& row : first.data->at("list").as_array()) {
    if (row.at("id").as_int64() == unreachable) {
      EXPECT_EQ(row.at("run_status").as_int64(), 1) << "shown as read";
    }
  }

  // Within three seconds nothing is written again, though every host is listed again.
  a.SetContainers({});
  // Host a now lists no container, so a write would turn on_a into 4. The growing request count
  // shows that the host was asked, and the unchanged 1 that the result was not stored.
  size_t listed = a.Requests().size();
  ASSERT_EQ(List().code, 0);
  EXPECT_GT(a.Requests().size(), listed);
  EXPECT_EQ(Target(on_a).RunStatus, 1);
}

// Hosts that take the connection and never answer: asked side by side, each costs the list its
// deadline of a few seconds once, and its targets read as missing.
TEST_F(DeployTargets, ListReadsItsHostsSideBySideAndShowsASilentHostsTargetsMissing) {
  DockerDouble good;
  good.SetContainers({{"/g1", "running"}});
  // Stored as missing, so the expected 1 also shows that a target recovers once its container is
  // seen running.
  auto on_good = AddTarget("g1", good.addr(), 4);
  constexpr int kSilent = 6;
  std::vector<std::unique_ptr<DockerDouble>> silent;
  std::vector<std::int64_t> on_silent;
  for (int i = 0; i < kSilent; ++i) {
    // Held by pointer, so the doubles stay where they are while the vector grows.
    silent.push_back(std::make_unique<DockerDouble>());
    silent.back()->SetSilent(true);
    on_silent.push_back(AddTarget("g1", silent.back()->addr()));
  }
  auto began = std::chrono::steady_clock::now();
  auto answer = List(1, 100);
  auto took = std::chrono::steady_clock::now() - began;
  ASSERT_EQ(answer.code, 0) << answer.msg;
  // One after another they would take six deadlines of five seconds.
  EXPECT_LT(took, std::chrono::seconds(25));
  for (const auto& d : silent) EXPECT_FALSE(d->Requests().empty()) << "every host is asked";
  EXPECT_EQ(Target(on_good).RunStatus, 1) << "running";
  for (auto id : on_silent) EXPECT_EQ(Target(id).RunStatus, 4) << id;
}

TEST_F(DeployTargets, ListFiltersOrdersAndPagesInMemory) {
  // No target: no host is asked, an empty array.
  auto none = List();
  ASSERT_EQ(none.code, 0);
  // The list is [] here and not null, unlike the run list in
  // LogListPagesTheRunsOfOneTargetNewestFirst.
  EXPECT_EQ(boost::json::serialize(*none.data), R"({"page":1,"pageSize":10,"pageCount":0,"list":[]})");

  DockerDouble host;
  // These states agree with the stored ones below, so the refreshes done by the many List calls in
  // this test do not change what the filters match. A container given without a state counts as
  // running.
  host.SetContainers({{"/c1"}, {"/c2", "exited"}, {"/c3"}});
  auto c1 = AddTarget("c1", host.addr(), 1);
  auto c2 = AddTarget("c2", host.addr(), 2);
  auto c3 = AddTarget("c3", host.addr(), 1, /*admin*/ 99);  // creator gone: not refreshed, stored deploy_status
  AddTarget("other", host.addr(), 1, 7, "release");
  AddTarget("look-alike", host.addr(), 1, 7, "DEBUG");  // another environment, whatever the collation says
  AddRun(c1, 3);
  AddRun(c3, 3);
  // The stored 4 now contradicts c3's run, whose status is 3, so the check below can tell which of
  // the two is shown.
  Sql("UPDATE {db}.server_deploy SET server_type='login', deploy_status=4 WHERE id=" + std::to_string(c3));

  // A page of 0 and a size of 0 are replaced by the defaults, page 1 and size 10.
  auto all = List(0, 0);
  ASSERT_EQ(all.code, 0) << all.msg;
  EXPECT_EQ(all.data->at("pageSize").as_int64(), 10);
  EXPECT_EQ(all.data->at("page").as_int64(), 1);
  // "login" sorts before "morva", which puts c3 first, and the two morva targets follow with the
  // higher id ahead.
  EXPECT_EQ(Ids(all), (std::vector<std::int64_t>{c3, c2, c1})) << "server type, then newest id";
  const auto& gone_admin = all.data->at("list").as_array()[0];
  EXPECT_EQ(gone_admin.at("adminName").as_string(), "");
  EXPECT_EQ(gone_admin.at("deploy_status").as_int64(), 4);
  // The old sync time is still there, so the target whose creator is gone was skipped by the
  // refresh.
  EXPECT_EQ(Target(c3).LastSyncAt, orm::Time::FromWall(2020, 1, 2, 3, 4, 5, 0));

  EXPECT_EQ(Ids(List(1, 10, {"1"})), (std::vector<std::int64_t>{c3, c1}));
  // The filter compares text and not numbers: "01" does not match state 1.
  EXPECT_TRUE(Ids(List(1, 10, {"01"})).empty());
  // Values within a filter are alternatives, and the filters are combined. The deploy filter looks
  // at the status as shown: c1 matches through its run's 3 although its stored value is 1, while
  // c3 shows 4 and c2 shows 1.
  EXPECT_EQ(Ids(List(1, 10, {"1", "2"}, {"3"})), (std::vector<std::int64_t>{c1}));
  EXPECT_EQ(Ids(List(1, 10, {}, {}, {"morva"})), (std::vector<std::int64_t>{c2, c1}));
  // Three targets in pages of two make two pages, the second holding the one left over.
  auto second = List(2, 2);
  EXPECT_EQ(Ids(second), (std::vector<std::int64_t>{c1}));
  EXPECT_EQ(second.data->at("pageCount").as_int64(), 2);
  // The page count follows the filtered rows: two matches in pages of two give 1, even when the
  // page asked for lies beyond it.
  auto beyond = List(5, 2, {"1"});
  EXPECT_TRUE(Ids(beyond).empty());
  EXPECT_EQ(beyond.data->at("pageCount").as_int64(), 1);
  // The two texts must both match: % acts as a wildcard, so "c%" fits c1, c2 and c3, and "n-c2"
  // leaves c2.
  auto like = Deploy.List({}, 1, 10, 0, "c%", "n-c2", {}, {}, {});
  EXPECT_EQ(Ids(like), (std::vector<std::int64_t>{c2}));

  // Pages whose offset does not fit 64 bits: an empty page, the page count still right.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // The offset is (page - 1) * size, which overflows in the first two cases. The third has an
  // ordinary offset of one full page, past the three rows.
  for (auto [page, size, want_count] : {std::tuple{kMax, std::int64_t{10}, std::int64_t{1}},
                                        {kMax, forms::kMaxPageSize, 1}, {2, forms::kMaxPageSize, 1}}) {
    auto huge = List(page, size);
    ASSERT_EQ(huge.code, 0) << page << "/" << size;
    EXPECT_TRUE(Ids(huge).empty()) << page << "/" << size;
    EXPECT_EQ(huge.data->at("pageCount").as_int64(), want_count) << page << "/" << size;
  }
  // The limit itself is still accepted as a page size.
  EXPECT_EQ(Ids(List(1, forms::kMaxPageSize)), (std::vector<std::int64_t>{c3, c2, c1}));
  // A page size above the limit is refused, whatever the page.
  for (std::int64_t page : {std::int64_t{1}, kMax})
    EXPECT_EQ(List(page, kMax).msg, "pageSize超出范围：一次最多10000条") << page;
}

// A read that fails is the list's error: an administrator who is merely gone still reads as an
// empty name (above), but one that could not be read is not shown as gone, nor a run status that
// could not be read as no run.
TEST_F(DeployTargets, ListsAnswerAFailedAdministratorOrRunStatusReadAsTheError) {
  DockerDouble host;
  host.SetContainers({{"/c1"}});
  auto c1 = AddTarget("c1", host.addr(), 1);
  AddRun(c1, 3);
  // A case breaks the schema with away and restores it with back, in the order written. The column
  // is widened before 5000000000 is stored, as INT ends at 2147483647, and the value goes back to
  // 3 before the column is narrowed.
  struct Away {
    std::vector<std::string> away, back;
    std::string msg, column;
    bool run_list;  // whether the run list reads it too
  } aways[] = {
      {{"RENAME TABLE {db}.admin_users TO {db}.admin_users_away"},
       {"RENAME TABLE {db}.admin_users_away TO {db}.admin_users"}, "查询出错 admin", "admin_users", true},
      // A status that does not fit its field: the newest run is there, but cannot be read.
      {{"ALTER TABLE {db}.server_deploy_log MODIFY status BIGINT", "UPDATE {db}.server_deploy_log SET status = 5000000000"},
       {"UPDATE {db}.server_deploy_log SET status = 3", "ALTER TABLE {db}.server_deploy_log MODIFY status INT"},
       "查询出错 deploy_status", "status", false},
  };
  for (const Away& a : aways) {
    for (const auto& sql : a.away) Sql(sql);
    auto list = List();
    auto runs = Deploy.LogList({}, 1, 10, c1);
    // Restored before the expectations, so the checks and the next case run on an intact schema.
    for (const auto& sql : a.back) Sql(sql);
    EXPECT_EQ(list.code, 40001) << a.away[0];
    EXPECT_EQ(list.msg, a.msg) << a.away[0];
    // The message says which read failed, while the detail naming the table or column goes into
    // the error field.
    EXPECT_NE(list.error.find(a.column), std::string::npos) << a.away[0] << ": " << list.error;
    if (a.run_list) {
      EXPECT_EQ(runs.code, 40001) << a.away[0];
      EXPECT_EQ(runs.msg, "查询出错 admin") << a.away[0];
      EXPECT_NE(runs.error.find(a.column), std::string::npos) << a.away[0] << ": " << runs.error;
    }
  }
  auto back = List();
  ASSERT_EQ(back.code, 0) << back.msg;
  EXPECT_EQ(back.data->at("list").as_array()[0].at("adminName").as_string(), "ops(7)");
  EXPECT_EQ(back.data->at("list").as_array()[0].at("deploy_status").as_int64(), 3);
}

TEST_F(DeployTargets, EditChecksNameAndAddressAndWritesOnlyWhatItCarries) {
  forms::DeployEditReq req;
  req.ContainerName = "game-1";
  req.Name = "one";
  req.ServerType = "morva";
  req.DockerAddr = "tcp://10.0.0.1:2376";
  req.CaPem = "/ca.pem";
  req.KeyPem = "/key.pem";
  req.IsMproom = 1;
  // With no Id set, Edit creates a target. The second member of the caller is the administrator
  // stored as its creator.
  ASSERT_EQ(Deploy.Edit({{}, 7}, req).code, 0);
  auto rows = *Backend().ServerDeploy().Find();
  ASSERT_EQ(rows.size(), 1u);
  auto row = rows[0];
  EXPECT_EQ(row.Environment, "debug");
  EXPECT_EQ(row.AdminID, 7);
  EXPECT_EQ(row.GroupID, 1);
  EXPECT_EQ(row.IsMproom, 2) << "the form's value counts only on edits";
  EXPECT_EQ(row.RunStatus, 2);
  EXPECT_EQ(row.DeployStatus, 1);
  // No sync time yet, because creating a target does not ask its host.
  EXPECT_TRUE(row.LastSyncAt.IsZero());

  // An id of 0 tries to create, row.ID tries to change the stored target. An empty field is tested
  // with 0, since on an edit it means "keep the stored value".
  struct Bad {
    std::string name, addr;
    std::int64_t id;
    std::string type = "morva";
  };
  for (const auto& b : std::vector<Bad>{{"", "tcp://h:1", 0},
                                         {"/game", "tcp://h:1", 0},
                                         {"g", "tcp://h:1", 0},
                                         {"a b", "tcp://h:1", row.ID},
                                         {"x/../y", "tcp://h:1", row.ID},
                                         {"game", "", 0},
                                         {"game", "h:2376", row.ID},
                                         {"game", "ftp://h:1", row.ID},
                                         {"game", "tcp://h:port", row.ID},
                                         // each of these changes the script URL curl fetches
                                         {"game", "tcp://h:1", 0, ""},
                                         {"game", "tcp://h:1", 0, "{morva,login}"},
                                         {"game", "tcp://h:1", row.ID, "../x"},
                                         {"game", "tcp://h:1", row.ID, "x#"},
                                         {"game", "tcp://h:1", row.ID, "@host"},
                                         {"game", "tcp://h:1", row.ID, "a b"}}) {
    // Starts from the accepted request, so the field under test is what gets it refused.
    forms::DeployEditReq e = req;
    e.Id = b.id;
    e.ContainerName = b.name;
    e.DockerAddr = b.addr;
    e.ServerType = b.type;
    auto r = Deploy.Edit({{}, 7}, e);
    EXPECT_EQ(r.code, 40001) << b.name << " " << b.addr << " " << b.type;
  }
  // Neither a new row nor a changed one may be left behind by the refusals.
  EXPECT_EQ(Backend().ServerDeploy().Find()->size(), 1u);
  EXPECT_EQ(Target(row.ID).ContainerName, "game-1");

  // Carries a few fields only, and comes from administrator 8: the fields left empty and the
  // creator, 7, must stay as stored. The address also covers an IPv6 host in brackets.
  forms::DeployEditReq change;
  change.Id = row.ID;
  change.Remark = "moved";
  change.IsMproom = 1;
  change.DockerAddr = "https://[::1]:2376";
  ASSERT_EQ(Deploy.Edit({{}, 8}, change).code, 0);
  auto after = Target(row.ID);
  EXPECT_EQ(after.Remark, "moved");
  EXPECT_EQ(after.IsMproom, 1);
  EXPECT_EQ(after.DockerAddr, "https://[::1]:2376");
  EXPECT_EQ(after.KeyPem, "/key.pem") << "an empty field keeps the stored one";
  EXPECT_EQ(after.ContainerName, "game-1");
  EXPECT_EQ(after.AdminID, 7);

  EXPECT_EQ(Deploy.Delete({}, 0).msg, "ID不能空，删除失败！");
  // Deleting an id that matches no row is a success, while the id 0 is refused.
  EXPECT_EQ(Deploy.Delete({}, 999).code, 0);
  AddRun(row.ID, 3);
  EXPECT_EQ(Deploy.Delete({}, row.ID).code, 0);
  EXPECT_TRUE(Backend().ServerDeploy().Find()->empty());
  EXPECT_EQ(Backend().ServerDeployLog().Find()->size(), 1u) << "runs stay";
}

TEST_F(DeployTargets, LogListPagesTheRunsOfOneTargetNewestFirst) {
  // No target has been stored, and none is needed: runs are selected by the target id they carry.
  auto none = Deploy.LogList({}, 1, 10, 5);
  ASSERT_EQ(none.code, 0);
  EXPECT_EQ(boost::json::serialize(*none.data), R"({"page":1,"pageSize":10,"pageCount":0,"list":null})");
  AddRun(5, 3);
  AddRun(5, 4, 99);
  AddRun(5, 2);
  AddRun(6, 2);
  // Page 0 reads as page 1. Three runs of target 5 in pages of two make two pages, and the run of
  // target 6 is not counted.
  auto first = Deploy.LogList({}, 0, 2, 5);
  ASSERT_EQ(first.code, 0) << first.msg;
  EXPECT_EQ(first.data->at("pageCount").as_int64(), 2);
  const auto& list = first.data->at("list").as_array();
  ASSERT_EQ(list.size(), 2u);
  // Status 2 belongs to the run added last for target 5, and the run of administrator 99 comes
  // second.
  EXPECT_EQ(list[0].at("status").as_int64(), 2);
  EXPECT_EQ(list[0].at("adminName").as_string(), "ops(7)");
  EXPECT_EQ(list[1].at("adminName").as_string(), "") << "an administrator no longer found";
  EXPECT_TRUE(list[1].as_object().contains("trace_id"));
  auto beyond = Deploy.LogList({}, 3, 2, 5);
  // Past the last page the list is an empty array, whereas a target without runs gets null.
  EXPECT_EQ(beyond.data->at("list").as_array().size(), 0u);
  EXPECT_EQ(beyond.data->at("pageCount").as_int64(), 2);
  auto huge = Deploy.LogList({}, std::numeric_limits<std::int64_t>::max(), 2, 5);
  ASSERT_EQ(huge.code, 0) << huge.msg;
  EXPECT_EQ(huge.data->at("list").as_array().size(), 0u);
  auto whole = Deploy.LogList({}, 1, forms::kMaxPageSize, 5);
  EXPECT_EQ(whole.data->at("list").as_array().size(), 3u);
  EXPECT_EQ(whole.data->at("pageCount").as_int64(), 1);
  auto oversized = Deploy.LogList({}, 1, std::numeric_limits<std::int64_t>::max(), 5);
  EXPECT_EQ(oversized.code, 40001);
  EXPECT_EQ(oversized.msg, "pageSize超出范围：一次最多10000条");
}

}  // namespace
}  // namespace plindor::service
