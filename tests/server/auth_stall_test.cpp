// A locked administrator table costs the real binary only the reads that wait on it: pings and
// tokens whose account was read lately answer at once, the cheap lane holds no more than its bound
// of reads in the database, the rest are answered busy once the pool has answered nothing for the
// stall time, and each read in the database ends by the lock wait.
#include "plindor/config/db.hpp"
#include "tests/server/auth_backend.hpp"
#include "tests/support/wait.hpp"

#include "plindor/platform/orm/exec.hpp"

#include <mysql.h>

#include <algorithm>
#include <future>
#include <thread>

namespace authtest {
namespace {

class AuthStall : public AuthBackend {
 protected:
  // `LOCK TABLES admin_users WRITE` from a session of the test's own, held until Unlock.
  void Lock() {
    lock_ = mysql_init(nullptr);
    bool ok = mysql_real_connect(lock_, std::string(testsupport::kMysqlHost).c_str(),
                                 std::string(testsupport::kMysqlUser).c_str(),
                                 std::string(testsupport::kMysqlPassword).c_str(), admin_db_name().c_str(),
                                 testsupport::kMysqlPort, nullptr, 0) != nullptr;
    ASSERT_TRUE(ok && mysql_query(lock_, "LOCK TABLES admin_users WRITE") == 0) << mysql_error(lock_);
  }
  void Unlock() {
    if (lock_) mysql_close(lock_);
    lock_ = nullptr;
  }
  void TearDown() override {
    Unlock();
    AuthBackend::TearDown();
  }

  // Sessions waiting for a table lock in the administrator database, as the server lists them.
  std::int64_t Waiting() {
    if (!watch_) watch_ = *plindor::orm::Open(testsupport::MysqlDsn(""));
    plindor::orm::Request r;
    std::string sql = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" + admin_db_name() +
                      "' AND STATE LIKE 'Waiting for table%'";
    r.sql = sql;
    auto out = watch_->Run(r);
    if (!out) return -1;
    const plindor::orm::Cell& c = out->rows.at(0, 0);
    if (auto u = std::get_if<std::uint64_t>(&c)) return static_cast<std::int64_t>(*u);
    return std::get<std::int64_t>(c);
  }

 private:
  MYSQL* lock_ = nullptr;
  plindor::orm::HandlePtr watch_;
};

TEST_F(AuthStall, ALockedAccountTableCostsOnlyTheReadsThatWaitOnIt) {
  backend.Set("MYSQL_LOCK_WAIT_TIMEOUT", "2");  // the test client waits 5 s for an answer
  backend.Set("ADMIN_STALL_TIMEOUT", "1");      // stalled before the lock wait ends the reads
  Start();
  const std::string kept = "authorization: " + TokenOf(kGm);
  // More reads than the pool lets cheap chains hold: some wait out the lock, the rest are busy.
  const int bound = plindor::config::CheapChainsPerPool(plindor::config::kSmallPoolConnections);
  std::vector<std::string> fresh;  // tokens whose account the back end has not read yet
  for (int i = 0; i < bound + 8; ++i) fresh.push_back("authorization: " + TokenOf(kViewer));
  ASSERT_EQ(Body("GET", "/api/user/me", {kept}), Passed(kGm, 2));
  Lock();
  EXPECT_EQ(Body("GET", "/api/user/me", {kept}), Passed(kGm, 2)) << "read lately: the lock does not reach it";

  std::vector<std::future<std::string>> reads;
  for (const std::string& token : fresh)
    reads.push_back(std::async(std::launch::async, [this, token] { return Body("GET", "/api/user/me", {token}); }));
  testsupport::WaitFor([&] { return Waiting() >= 1; }, 30s);
  ASSERT_GE(Waiting(), 1);
  EXPECT_EQ(Body("GET", "/api/ping"), R"({"code":0,"msg":"Pong"})");
  EXPECT_GE(Waiting(), 1) << "the ping was answered while reads waited";

  // No more cheap chains wait on the pool at once than its bound, however many reads come.
  std::int64_t most = 0;
  for (auto& r : reads)
    while (r.wait_for(10ms) != std::future_status::ready) most = std::max(most, Waiting());
  EXPECT_LE(most, bound);

  const std::string failed = Refusal(402, "Error 1205 (HY000): Lock wait timeout exceeded; try restarting transaction");
  const std::string stalled = Refusal(402, "服务器繁忙：数据库已1秒没有应答，请稍后重试");
  const std::string busy =
      Refusal(402, "服务器繁忙：等待数据库的请求已达上限" + std::to_string(bound) + "个，请稍后重试");
  int waited = 0, refused = 0;
  for (auto& r : reads) {
    std::string body = r.get();
    if (body == failed) ++waited;
    else if (body == stalled || body == busy) ++refused;
    else ADD_FAILURE() << body;
  }
  EXPECT_GE(waited, 1);
  EXPECT_GE(refused, 1);
  EXPECT_EQ(waited + refused, bound + 8);

  Unlock();
  EXPECT_EQ(Body("GET", "/api/user/me", {fresh.front()}), Passed(kViewer, 3));
}

}  // namespace
}  // namespace authtest
