// The administrator accounts over MariaDB: login outcomes and the failure counter, account
// creation and editing, password reset and change with their limits, the account list and the
// console's view of the logged-in administrator.
#include "plindor/service/core/user.hpp"

#include "plindor/config/permissions.hpp"
#include "plindor/platform/http/context.hpp"
#include "plindor/utility/token.hpp"

#include "tests/service/admin_databases.hpp"
#include "tests/support/services.hpp"
#include "tests/support/wait.hpp"

#include <boost/json/parse.hpp>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace plindor::service {
namespace {

// The part of a response these tests compare. A response's data and error text fall outside it, so
// tests that care about those read the response or its JSON directly.
struct Answer {
  int code;
  std::string msg;
};

Answer Of(const utility::Response& r) { return {r.code, r.msg}; }
bool operator==(const Answer& a, const Answer& b) { return a.code == b.code && a.msg == b.msg; }
// GoogleTest finds this overload through the argument's namespace and prints the code and message
// of a mismatch instead of the raw bytes of the struct.
void PrintTo(const Answer& a, std::ostream* os) { *os << a.code << " " << a.msg; }

constexpr const char* kWrong = "密码不正确，如忘记了密码请联系管理员！";

// Four roles and five accounts on a fresh administrator database, with a service whose clock the
// test moves by hand.
class UserService : public AdminDatabases {
 protected:
  // The base class must have set up the databases before the first statement here. The rows carry
  // fixed ids because the tests name accounts and roles by number.
  void SetUp() override {
    AdminDatabases::SetUp();
    // The role super has an empty permission list and still gets the whole menu in the Me test,
    // while broken holds a text where an integer id belongs.
    Sql("INSERT INTO {admin}.admin_role (id, name, `key`, permissions, sort, status) VALUES "
        "(1, 'super', 'super', '[]', 0, 1), (2, 'gm', 'gm', '[1,10]', 1, 1), (3, 'one', 'one', '[1]', 2, 1), "
        "(4, 'broken', 'broken', '[\"x\"]', 3, 1)");
    // Two live accounts share the name twin so that a login has to choose between them. Account 4
    // is disabled by status 2, and account 5 is soft-deleted through its last column and points to
    // role 9, which has no row.
    Sql("INSERT INTO {admin}.admin_users (id, role_id, user_name, password_digest, status, created_at, updated_at, "
        "deleted_at) VALUES "
        "(1, 1, 'admin', '" + Digest("root-pw") + "', 1, NOW(3), NOW(3), NULL), "
        "(2, 2, 'twin', '" + Digest("first-pw") + "', 1, NOW(3), NOW(3), NULL), "
        "(3, 2, 'twin', '" + Digest("second-pw") + "', 1, NOW(3), NOW(3), NULL), "
        "(4, 3, 'off', '" + Digest("off-pw") + "', 2, NOW(3), NOW(3), NULL), "
        "(5, 9, 'gone', '" + Digest("gone-pw") + "', 1, NOW(3), NOW(3), NOW(3))");
  }

  // Unscoped lets this find soft-deleted rows too. The result of First is dereferenced without a
  // check, so the id must belong to a row that exists.
  model::AdminUser Row(std::int64_t id) {
    auto q = Admin();
    return *q.AdminUser().Unscoped().Where(q.AdminUser().ID.Eq(id)).First();
  }

  // Unix seconds. The service reads this member through the lambda on each call of its clock, so
  // adding to it moves time for the ban without any waiting. It is declared before the service so
  // that it has its value when the service is constructed.
  std::int64_t now = 1'700'000'000;
  sUser user{[this] { return now; }};
};

TEST_F(UserService, LoginRefusalsAndWhichOnesCount) {
  struct Case {
    std::string name, password;
    Answer answer;
    std::int64_t counted;  // the address's count afterwards
  };
  // All rows log in from one address and the count carries over, so their order matters: 1, 2,
  // still 2 for the disabled account, then 3 and 4.
  for (const Case& c : std::vector<Case>{
           {"nobody", "x", {40001, "账号错误或不存在，请检查"}, 1},
           {"gone", "gone-pw", {40001, "账号错误或不存在，请检查"}, 2},  // soft-deleted
           {"off", "off-pw", {40001, "账号已被禁用"}, 2},               // not counted
           {"twin", "second-pw", {40001, kWrong}, 3},                    // only the lower id is tried
           {"admin", "root-pw-", {40001, kWrong}, 4},
       }) {
    EXPECT_EQ(Of(user.Login(c.name, c.password, "10.1.1.1")), c.answer) << c.name;
    // Get can be dereferenced here because the very first row already counts a failure for the
    // address.
    EXPECT_EQ(user.BanIps.Get("10.1.1.1")->FailNum, c.counted) << c.name;
  }
}

// The twelfth wrong password is still answered as a wrong password; it is the thirteenth attempt
// that meets the ban.
TEST_F(UserService, TwelfthFailureBansTheAddressForAnHour) {
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(Of(user.Login("admin", "bad", "10.2.2.2")), (Answer{40001, kWrong})) << i;
  // Refused before any account is read, even with the right password.
  EXPECT_EQ(Of(user.Login("admin", "root-pw", "10.2.2.2")), (Answer{40001, "账号已被禁止登录"}));
  EXPECT_EQ(Of(user.Login("nobody", "x", "10.2.2.2")), (Answer{40001, "账号已被禁止登录"}));
  // After twelve failures the count reads 11: the twelfth brings the ban instead of a further
  // count, and the refused attempts since then have added nothing.
  EXPECT_EQ(user.BanIps.Get("10.2.2.2")->FailNum, 11);
  // The ban belongs to the address alone, so a login from another address still gets the answer
  // about its account.
  EXPECT_EQ(Of(user.Login("off", "off-pw", "10.3.3.3")), (Answer{40001, "账号已被禁用"}));

  // The clock has stood still since the ban began, so this lands exactly on its end, where logins
  // are accepted again. The next failure starts a new count at 1 instead of going on from the old
  // one.
  now += kLoginBanSeconds;
  EXPECT_EQ(Of(user.Login("admin", "bad", "10.2.2.2")), (Answer{40001, kWrong}));
  EXPECT_EQ(user.BanIps.Get("10.2.2.2")->FailNum, 1);
}

// If any successful login cleared the address's count, someone with an account of their own could
// log in between guesses and go on guessing another's password for good. The successes of twin
// must leave admin's failures standing.
TEST_F(UserService, LoggingInToOnesOwnAccountBetweenGuessesEarnsNoGuess) {
  for (int i = 1; i <= 11; ++i) {
    EXPECT_EQ(Of(user.Login("admin", "bad", "10.6.6.6")), (Answer{40001, kWrong})) << i;
    EXPECT_EQ(user.Login("twin", "first-pw", "10.6.6.6").code, 0) << i;
  }
  // The twelfth failure, after eleven wrong passwords. An unknown name counts like a wrong
  // password, so this one sets off the ban that the next login meets.
  EXPECT_EQ(Of(user.Login("nobody", "x", "10.6.6.6")), (Answer{40001, "账号错误或不存在，请检查"}));
  EXPECT_EQ(Of(user.Login("twin", "first-pw", "10.6.6.6")), (Answer{40001, "账号已被禁止登录"}));
}

TEST_F(UserService, ConcurrentWrongLoginsFromANewAddressRunAtMostTwelveChecks) {
  // Hashes may have run before this point, so the test compares the growth of the counter and not
  // its value.
  const std::uint64_t before = PasswordHashes().Ran();
  std::atomic<int> wrong{0};
  std::vector<std::thread> guesses;
  // Far more logins than the twelve checks allowed. If the count were only looked at before a
  // check and raised after it, many of these threads could pass together.
  for (int i = 0; i < 100; ++i) {
    guesses.emplace_back([&] {
      // Logins refused as busy or banned have other messages, so this counts those whose password
      // was really compared. It is atomic because the threads raise it at the same time.
      if (Of(user.Login("admin", "bad", "10.4.4.4")) == Answer{40001, kWrong}) ++wrong;
    });
  }
  for (auto& g : guesses) g.join();
  // An upper bound only, since how many of the hundred are turned away as busy depends on the
  // scheduling. The loop below uses up whatever is left: even if none had been counted, twelve
  // more guesses would fail and the thirteenth would meet the ban.
  EXPECT_LE(wrong.load(), 12);
  // Those refused as busy took no place: guessing on, one at a time, reaches the ban at twelve.
  for (int i = 0; i < 13 && user.Login("admin", "bad", "10.4.4.4").msg != "账号已被禁止登录"; ++i) {
  }
  // Exactly twelve, however the threads interleaved: a banned or busy login is refused before it
  // costs a hash.
  EXPECT_EQ(PasswordHashes().Ran() - before, 12u);
  EXPECT_EQ(Of(user.Login("admin", "root-pw", "10.4.4.4")), (Answer{40001, "账号已被禁止登录"}));
}

// The administrator database behind a lock wait of a second, and a session of its own that holds
// admin_users locked as another client's LOCK TABLES would.
class LoginBesideALockedTable : public UserService {
 protected:
  // The base class runs first because the address of its administrator database is needed here.
  // The login deadline of three seconds is longer than the lock wait of one second, so a blocked
  // read fails by itself before the login runs out of time.
  void SetUp() override {
    UserService::SetUp();
    dsn_ = testsupport::MysqlDsn(config::AdminDB()->dsn().database);
    orm::PoolOptions one;
    one.max_open = 1;  // UNLOCK TABLES reaches the session that locked
    auto locker = orm::Open(dsn_, one);
    ASSERT_TRUE(locker);
    locker_ = *locker;
    Install(std::chrono::seconds(3));
  }
  // Unlocks first, so that a test which ended early between Lock and Unlock leaves no locked table
  // for the base class's teardown to wait on. Unlocking twice is harmless, as UNLOCK TABLES
  // without a lock does nothing.
  void TearDown() override {
    Unlock();
    UserService::TearDown();
  }

  // Replaces the administrator pool and the login deadline and carries the other databases over
  // from the present configuration. The new pool is separate from the locker's, so its sessions
  // really are blocked by the lock.
  void Install(std::chrono::seconds login_deadline) {
    orm::PoolOptions quick;
    // Without this a read of the locked table would wait for the server's own, much longer limit.
    quick.lock_wait_timeout = std::chrono::seconds(1);
    auto admin = orm::Open(dsn_, quick);
    ASSERT_TRUE(admin);
    config::Databases d;
    d.db = config::DB();
    d.login = config::LDB();
    d.games[1] = config::GDB1();
    d.admin = *admin;
    d.login_deadline = login_deadline;
    config::InstallDatabases(std::move(d));
  }
  void Lock() {
    // A WRITE lock also keeps other sessions from reading the table, which is what makes the
    // account lookup of a login fail.
    auto locked = orm::DB(locker_).Exec("LOCK TABLES admin_users WRITE");
    ASSERT_TRUE(locked) << locked.error().message;
  }
  void Unlock() {
    // There is no locker if SetUp stopped before opening it, and TearDown still comes through
    // here.
    if (!locker_) return;
    ASSERT_TRUE(orm::DB(locker_).Exec("UNLOCK TABLES"));
  }
  // An address without an entry counts as 0, as happens when none of its logins has been counted.
  std::int64_t Counted(const std::string& ip) const {
    auto stats = user.BanIps.Get(ip);
    return stats ? stats->FailNum : 0;
  }

  std::string dsn_;
  orm::HandlePtr locker_;
};

// A login holds no token: the lock wait's text stays in the log, and the login is told the server is
// busy, never that its name is wrong.
constexpr const char* kReadFailed = "服务器繁忙，请稍后重试";

TEST_F(LoginBesideALockedTable, AFailedAccountReadIsNoFailedLogin) {
  struct Case {
    const char* what;
    bool locked;
    std::chrono::seconds deadline;
    std::string name, password;
    Answer answer;
    std::int64_t counted;  // the address's count afterwards
  };
  // The message names the deadline, and the one second in it is that of the third row below.
  const Answer busy{40001, "服务器繁忙：登录等待数据库已超过1秒，请稍后重试"};
  // The rows share one address, so the counts build on each other. The last row drops from 2 to 1:
  // logging in as admin takes back the failure counted for admin and leaves the one for nobody.
  for (const Case& c : std::vector<Case>{
           {"right password, table locked", true, std::chrono::seconds(3), "admin", "root-pw", {40001, kReadFailed}, 0},
           {"missing account, table locked", true, std::chrono::seconds(3), "nobody", "x", {40001, kReadFailed}, 0},
           // The lock wait ends past the login's deadline.
           {"deadline passed in the read", true, std::chrono::seconds(1), "admin", "root-pw", busy, 0},
           {"missing account", false, std::chrono::seconds(3), "nobody", "x", {40001, "账号错误或不存在，请检查"}, 1},
           {"wrong password", false, std::chrono::seconds(3), "admin", "bad", {40001, kWrong}, 2},
           {"right password", false, std::chrono::seconds(3), "admin", "root-pw", {0, "OK"}, 1},
       }) {
    // Each row gets its own pool and deadline, while the counts live in the service and survive
    // the change.
    Install(c.deadline);
    if (c.locked) Lock();
    EXPECT_EQ(Of(user.Login(c.name, c.password, "10.7.7.7")), c.answer) << c.what;
    if (c.locked) Unlock();
    EXPECT_EQ(Counted("10.7.7.7"), c.counted) << c.what;
  }
}

// As many logins at once as an address may have under way, each answered by the failed read:
// before, they reached the ban, and the right password was then refused for an hour.
TEST_F(LoginBesideALockedTable, TheRightPasswordWorksOnceTheLockEnds) {
  Lock();
  std::atomic<int> faults{0};
  std::vector<std::thread> logins;
  for (int i = 0; i < 12; ++i) {
    logins.emplace_back([&] {
      if (Of(user.Login("admin", "root-pw", "10.8.8.8")) == Answer{40001, kReadFailed}) ++faults;
    });
  }
  // The lock must outlast every login. Unlocking before the join would let a late read succeed,
  // and fewer than twelve would report the fault.
  for (auto& l : logins) l.join();
  Unlock();
  EXPECT_EQ(faults.load(), 12);
  EXPECT_EQ(Counted("10.8.8.8"), 0);
  EXPECT_EQ(Of(user.Login("admin", "root-pw", "10.8.8.8")), (Answer{0, "OK"}));
}

// A login that waited out its deadline before its chain ran (in the password queue) sends
// nothing, counts nothing, and says it waited for the password check, not the database.
TEST_F(LoginBesideALockedTable, ALoginPastItsDeadlineSendsNoStatement) {
  Install(std::chrono::seconds(1));
  // Begins the attempt by hand, as is done for a login that waits in a queue. Its start time, not
  // the later call of Login, is what the deadline is measured from.
  auto attempt = user.BanIps.Begin("10.9.9.9", "admin");
  ASSERT_TRUE(attempt);
  const auto deadline = attempt->Began() + std::chrono::seconds(1);
  // The deadline runs on the real steady clock and not on the fixture's clock, so the test has to
  // wait the second out.
  ASSERT_TRUE(testsupport::WaitFor([&] { return std::chrono::steady_clock::now() >= deadline; }));
  // Read after Install, so it is the counter of the pool this login would use.
  const std::uint64_t sent = config::AdminDB()->statements_sent();
  EXPECT_EQ(Of(user.Login("admin", "root-pw", "10.9.9.9", std::move(attempt))),
            (Answer{40001, "服务器繁忙：登录等待密码校验已超过1秒，请稍后重试"}));
  EXPECT_EQ(config::AdminDB()->statements_sent(), sent);
  EXPECT_EQ(Counted("10.9.9.9"), 0);

  // Left in the queue: busy for want of room before the deadline, for the wait past it.
  Install(std::chrono::seconds(60));
  // With a deadline of sixty seconds this attempt is certainly in time, so the answer speaks of
  // the full queue. The same call on an overdue attempt, below, speaks of the wait.
  EXPECT_EQ(Of(user.LoginTurnedAway(user.BanIps.Begin("10.9.9.9", "admin"))),
            (Answer{40001, "服务器繁忙：正在校验的密码已达上限，请稍后重试"}));
  Install(std::chrono::seconds(1));
  auto late = user.BanIps.Begin("10.9.9.9", "admin");
  ASSERT_TRUE(late);
  const auto late_deadline = late->Began() + std::chrono::seconds(1);
  ASSERT_TRUE(testsupport::WaitFor([&] { return std::chrono::steady_clock::now() >= late_deadline; }));
  EXPECT_EQ(Of(user.LoginTurnedAway(std::move(late))), (Answer{40001, "服务器繁忙：登录等待密码校验已超过1秒，请稍后重试"}));
}

TEST_F(UserService, CreateAndEditAnAccount) {
  // An ID of 0 asks for a new account. The digest sent in the form must be ignored in favour of a
  // hash of Password, or a caller could choose the stored digest; a Status of 0 is stored as 1.
  forms::AdminUserEditReq create{.ID = 0, .RoleID = 3, .UserName = "newbie", .PasswordDigest = "$2a$forged",
                                 .Password = "start-pw", .Nickname = "New", .Avatar = "a.png", .Status = 0};
  ASSERT_EQ(Of(user.Edit(create)), (Answer{0, "OK"}));
  auto q = Admin();
  auto made = q.AdminUser().Where(q.AdminUser().UserName.Eq("newbie")).First();
  ASSERT_TRUE(made);
  EXPECT_EQ(made->Status, 1);
  EXPECT_EQ(made->RoleID, 3);
  EXPECT_EQ(made->Nickname, "New");
  EXPECT_EQ(made->Avatar, "");  // not stored
  EXPECT_EQ(made->PasswordDigest.substr(0, 7), "$2b$12$");
  EXPECT_TRUE(CheckPasswordDigest("start-pw", made->PasswordDigest));
  EXPECT_FALSE(made->CreatedAt.IsZero());

  // Zero and empty fields leave their columns alone; the password fields are ignored.
  forms::AdminUserEditReq edit{.ID = static_cast<std::int64_t>(made->ID), .RoleID = 2, .UserName = "renamed",
                               .PasswordDigest = "x", .Password = "ignored", .Nickname = "", .Avatar = "b.png",
                               .Status = 0};
  ASSERT_EQ(Of(user.Edit(edit)), (Answer{0, "OK"}));
  auto edited = Row(made->ID);
  EXPECT_EQ(edited.UserName, "renamed");
  EXPECT_EQ(edited.RoleID, 2);
  EXPECT_EQ(edited.Nickname, "New");
  EXPECT_EQ(edited.Status, 1);
  EXPECT_EQ(edited.PasswordDigest, made->PasswordDigest);

  // An update that matches no row is still answered with OK.
  edit.ID = 999;
  EXPECT_EQ(Of(user.Edit(edit)), (Answer{0, "OK"}));
}

TEST_F(UserService, PasswordsThatCannotBeSet) {
  const std::string forty_one(41, 'p');
  std::string wide;  // 25 characters of 3 bytes: within the form's 40, over bcrypt's 72 bytes
  for (int i = 0; i < 25; ++i) wide += "密";
  struct Case {
    forms::AdminUserEditReq req;
    Answer answer;
  };
  // Each row fails a different check. The last one passes the form's limit on characters, with 25,
  // and fails only when hashed, because its 75 bytes are more than bcrypt takes.
  for (const Case& c : std::vector<Case>{
           {{.ID = 0, .RoleID = 0, .UserName = "u", .Password = "p"}, {40001, "角色不能为空"}},
           {{.ID = 0, .RoleID = 2, .UserName = "", .Password = "p"}, {40001, "用户名不能为空"}},
           {{.ID = 0, .RoleID = 2, .UserName = "u", .Password = ""}, {40001, "密码不能为空"}},
           {{.ID = 0, .RoleID = 2, .UserName = "u", .Password = forty_one}, {40001, "密码不能超过40个字符"}},
           {{.ID = 0, .RoleID = 2, .UserName = "u", .Password = wide}, {50002, "密码加密失败"}},
       }) {
    EXPECT_EQ(Of(user.Edit(c.req)), c.answer) << c.req.Password;
  }
  // None of the refused forms may leave an account behind.
  EXPECT_EQ(*Admin().AdminUser().Where(Admin().AdminUser().UserName.Eq("u")).Count(), 0);

  EXPECT_EQ(Of(user.ResetPassword({.ID = 0, .Password = "p"})), (Answer{40001, "用于ID不能为空"}));
  EXPECT_EQ(Of(user.ResetPassword({.ID = 2, .Password = ""})), (Answer{40001, "密码不能为空"}));
  EXPECT_EQ(Of(user.ResetPassword({.ID = 2, .Password = forty_one})), (Answer{40001, "密码不能超过40个字符"}));
  EXPECT_EQ(Of(user.ResetPassword({.ID = 2, .Password = wide})), (Answer{50002, "密码加密失败"}));
  // Resetting keeps the same limits, and after all the refusals the old password still works.
  EXPECT_TRUE(CheckPasswordDigest("first-pw", Row(2).PasswordDigest));

  // Forty characters is what the login form accepts, so it may be set.
  const std::string forty(40, 'q');
  EXPECT_EQ(Of(user.ResetPassword({.ID = 2, .Password = forty})), (Answer{0, "OK"}));
  EXPECT_TRUE(CheckPasswordDigest(forty, Row(2).PasswordDigest));
  EXPECT_EQ(Of(user.ResetPassword({.ID = 999, .Password = "p"})), (Answer{0, "OK"}));
}

TEST_F(UserService, ChangeOwnPassword) {
  utility::UserClaims me;
  me.ID = 1;
  // Null claims stand for a request without a logged-in user and are answered before any password
  // is looked at.
  EXPECT_EQ(Of(user.UpdatePassword(nullptr, {.NewPassword = "n", .OldPassword = "o"})),
            (Answer{40001, "用户信息获取失败"}));
  EXPECT_EQ(Of(user.UpdatePassword(&me, {.NewPassword = "new-pw", .OldPassword = "not-it"})),
            (Answer{40001, "老密码不正确"}));
  EXPECT_EQ(user.BanIps.Size(), 0u) << "a wrong old password is no login failure";
  // The old password is right here, so the refusal is due to the length of the new one alone.
  EXPECT_EQ(Of(user.UpdatePassword(&me, {.NewPassword = std::string(41, 'n'), .OldPassword = "root-pw"})),
            (Answer{40001, "密码不能超过40个字符"}));
  EXPECT_TRUE(CheckPasswordDigest("root-pw", Row(1).PasswordDigest));

  EXPECT_EQ(Of(user.UpdatePassword(&me, {.NewPassword = "new-pw", .OldPassword = "root-pw"})), (Answer{0, "OK"}));
  EXPECT_TRUE(CheckPasswordDigest("new-pw", Row(1).PasswordDigest));

  utility::UserClaims ghost;
  ghost.ID = 5;  // soft-deleted
  EXPECT_EQ(Of(user.UpdatePassword(&ghost, {.NewPassword = "a", .OldPassword = "b"})),
            (Answer{40001, "record not found"}));
}

TEST_F(UserService, ListPagesNewestFirstWithRoleNames) {
  // No role has id 77, so account 4 must be listed with the placeholder text for an unbound role
  // instead of dropping out of the list.
  Sql("UPDATE {admin}.admin_users SET role_id = 77 WHERE id = 4");
  auto r = user.List({{.Page = 1, .PerPage = 3}});
  ASSERT_EQ(r.code, 0);
  const auto& data = r.data->as_object();
  EXPECT_EQ(data.at("page").as_int64(), 1);
  EXPECT_EQ(data.at("pageSize").as_int64(), 3);
  // Four accounts at three a page make two pages; the soft-deleted fifth would not change this
  // number, but it would head the list.
  EXPECT_EQ(data.at("pageCount").as_int64(), 2);  // four live accounts
  const auto& list = data.at("list").as_array();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].at("id").to_number<std::int64_t>(), 4);
  EXPECT_EQ(list[0].at("roleName").as_string(), "未绑定角色");
  EXPECT_EQ(list[1].at("roleName").as_string(), "gm");
  EXPECT_EQ(list[2].at("id").to_number<std::int64_t>(), 2);
  EXPECT_FALSE(list[0].as_object().contains("password_digest"));
  // Searches the whole answer, so a digest would be found under whatever field name it was sent.
  EXPECT_EQ(utility::ToJson(r).find("$2b$"), std::string::npos);

  auto defaults = user.List({{.Page = 0, .PerPage = 0}});
  EXPECT_EQ(defaults.data->at("pageSize").as_int64(), 10);
  EXPECT_EQ(defaults.data->at("list").as_array().size(), 4u);

  Sql("DELETE FROM {admin}.admin_users");
  auto empty = user.List({});
  // With no rows the list is null and not an empty array, and page and page size still show their
  // defaults.
  EXPECT_EQ(utility::ToJson(empty), R"({"code":0,"data":{"page":1,"pageSize":10,"pageCount":0,"list":null},"msg":"OK"})");
}

// The caller's role: 0 for an account no longer found (soft-deleted included); a read that fails
// is the error, not role 0, which would narrow what the caller may see.
TEST_F(UserService, TheCallersRoleIsZeroWithoutARowAndTheErrorOfAFailedRead) {
  // Puts claims into a request context under the key where the service looks up the caller.
  auto role_of = [&](std::int64_t id) {
    http::Request req;
    http::Context ctx(req);
    utility::UserClaims claims;
    claims.ID = id;
    ctx.Set(utility::kUserKey, claims);
    return user.GetUserRoleId(ctx);
  };
  EXPECT_EQ(role_of(2), 2);
  EXPECT_EQ(role_of(5), 0) << "soft-deleted";
  EXPECT_EQ(role_of(99), 0);
  Sql("RENAME TABLE {admin}.admin_users TO {admin}.admin_users_away");
  // Holds the result until the table has its name back, so that a failing assertion can't leave
  // the table renamed. 1146 is the server's error for a missing table.
  auto failed = role_of(2);
  Sql("RENAME TABLE {admin}.admin_users_away TO {admin}.admin_users");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, 1146) << failed.error().message;
}

TEST_F(UserService, MeListsTheRolesMenuPermissions) {
  struct Case {
    std::string user_name;
    std::int64_t role;
    std::string answer;
  };
  const std::string console = R"({"label":"控制台","value":"value"})";
  const std::string chat = R"({"label":"客服聊天记录","value":"ChatLog"})";
  for (const Case& c : std::vector<Case>{
           {"admin", 1, R"({"code":0,"data":{"user_id":7,"user_name":"admin","role_id":1,"avatar":"a","nickname":"n",)"
                        R"("permissions":[)" + console + "," + chat + R"(],"isSuper":true},"msg":"获取成功"})"},
           {"gm", 2, R"({"code":0,"data":{"user_id":7,"user_name":"gm","role_id":2,"avatar":"a","nickname":"n",)"
                     R"("permissions":[)" + console + "," + chat + R"(],"isSuper":false},"msg":"获取成功"})"},
           {"Admin", 3, R"({"code":0,"data":{"user_id":7,"user_name":"Admin","role_id":3,"avatar":"a","nickname":"n",)"
                        R"("permissions":[)" + console + R"(],"isSuper":false},"msg":"获取成功"})"},
           {"x", 4, R"({"code":40001,"msg":"参数错误","error":"permission id \"x\" is not an integer"})"},
           {"x", 99, R"({"code":40001,"msg":"参数错误","error":"record not found"})"},
       }) {
    // No account has id 7, so the user fields of the answer can only come from the claims.
    utility::UserClaims claims;
    claims.ID = 7;
    claims.UserName = c.user_name;
    claims.RoleId = c.role;
    claims.Avatar = "a";
    claims.Nickname = "n";
    EXPECT_EQ(utility::ToJson(user.Me(claims)), c.answer);
  }

  // A role read that fails is the database's error, not bad input.
  {
    Sql("RENAME TABLE {admin}.admin_role TO {admin}.admin_role_away");
    utility::UserClaims claims;
    claims.RoleId = 2;
    const utility::Response failed = user.Me(claims);
    Sql("RENAME TABLE {admin}.admin_role_away TO {admin}.admin_role");
    EXPECT_EQ(failed.code, 40001);
    // Only the start of the message is fixed; the rest depends on the name of the test's database.
    EXPECT_TRUE(failed.msg.starts_with("Error 1146 (42S02): ")) << failed.msg;
  }

  // A role row the request has already read is used as it is: role 99 has no row here.
  utility::UserClaims claims;
  claims.ID = 7;
  claims.UserName = "gm";
  claims.RoleId = 99;
  // This row's key is super, so the whole menu is listed despite the empty permission list.
  // isSuper stays false all the same, as the row passed in does not decide it.
  config::RoleGrant grant{1, "[]", "super"};
  EXPECT_EQ(utility::ToJson(user.Me(claims, &grant)),
            R"({"code":0,"data":{"user_id":7,"user_name":"gm","role_id":99,"avatar":"","nickname":"",)"
            R"("permissions":[)" + console + "," + chat + R"(],"isSuper":false},"msg":"获取成功"})");
  grant = {1, "[\"x\"]", "gm"};
  EXPECT_EQ(utility::ToJson(user.Me(claims, &grant)),
            R"({"code":40001,"msg":"参数错误","error":"permission id \"x\" is not an integer"})");
}

}  // namespace
}  // namespace plindor::service
