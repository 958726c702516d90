// Seeds the dashboard benchmark's databases on the local MariaDB: a back-end database (with the
// administrator and login tables, one administrator "bench" / "bench-pw" and the operators' own,
// seed_plan.hpp) and two game
// databases, at a scale given on the command line (1 = the production-sized data set). Tables
// come from the schema's own declarations, so they carry the production indexes; rows go in as
// multi-row INSERTs, one connection per job, jobs in parallel.
//   bench_dash_seed -scale 0.1 -db plindor_dash [-port 33061]
#include "bench/dash/design.hpp"
#include "bench/dash/orders_seed.hpp"
#include "bench/dash/seed_plan.hpp"
#include "plindor/platform/orm/handle.hpp"
#include "plindor/schema/apply.hpp"
#include "plindor/schema/model/chapter_log_table.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/user_password.hpp"

#include <fmt/format.h>
#include <mysql.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace plindor;

// Reached over TCP, for the C client and for the ORM handles of the orders job alike.
constexpr const char* kHost = "127.0.0.1";
// The database server's port (-port).
unsigned g_port = 33061;
// Report loops run from 0 to kChannels inclusive, so a report day has 101 channel ids: "0" and
// c001 to c100.
constexpr int kChannels = 100;
// Server ids start at 1, so loops over them run 1 to kServers inclusive.
constexpr int kServers = 5;
// The live logs a server's operators watch (logins, online time, spending, cached players) span
// more servers, so that every operator of the benchmark can watch one of its own.
constexpr int kLiveServers = 21;
// Numbers 0 to 39. It sets how many chapter_logs tables exist and how many chapters a chapter pass
// row lists.
constexpr int kChapterTables = 40;
constexpr std::int64_t kDay = 86400;
// Added to a unix time before gmtime_r, so that the UTC breakdown reads as +08:00 wall time
// whatever zone the machine is in. It has to agree with the session time_zone set in Connect.
constexpr std::int64_t kZone = 8 * 3600;

// Opens a connection that the caller must close. An empty name selects no default database, which
// Schema needs before the databases exist. A failed connection ends the whole program, so callers
// get a usable handle or none.
MYSQL* Connect(const std::string& db) {
  MYSQL* m = mysql_init(nullptr);
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  // The init command runs as part of connecting, so these session settings hold from the first
  // statement. NOW() then agrees with the +08:00 dates built here, and rows can go in without
  // their foreign key parents being there first.
  mysql_options(m, MYSQL_INIT_COMMAND, "SET time_zone = '+08:00', unique_checks = 0, foreign_key_checks = 0");
  if (!mysql_real_connect(m, kHost, "plindor", "plindor", db.empty() ? nullptr : db.c_str(), g_port, nullptr, 0)) {
    std::fprintf(stderr, "connect %s: %s\n", db.c_str(), mysql_error(m));
    std::exit(1);
  }
  return m;
}

// Sends one statement and returns only on success. A result set is left unread on the connection,
// so a caller that runs a SELECT must fetch it before the next statement. Failure exits the
// process from whichever thread hits it, leaving the databases partly filled; the next run drops
// them and starts over.
void Exec(MYSQL* m, const std::string& sql) {
  // Jobs filling one table side by side can deadlock on its keys; the server rolled the
  // statement back whole, so it is sent again.
  for (int attempt = 0;; ++attempt) {
    if (mysql_real_query(m, sql.data(), sql.size()) == 0) return;
    const unsigned code = mysql_errno(m);
    // 1213 is a deadlock and 1205 a lock wait timeout; other errors would come back the same, so
    // they leave the loop at once. Attempts count from 0 to 4, which makes five sends at most.
    if ((code != 1213 && code != 1205) || attempt == 4) break;
  }
  // The statement is cut to 200 characters because a bulk INSERT can be megabytes long.
  std::fprintf(stderr, "%.200s: %s\n", sql.c_str(), mysql_error(m));
  std::exit(1);
}

// Rows of one table gathered into INSERTs of a few thousand rows each.
class Bulk {
 public:
  // The head is the statement up to and including "VALUES ", and rows are finished tuples in
  // parentheses, with strings already quoted. The connection is borrowed and must stay open until
  // the destructor has run.
  Bulk(MYSQL* m, std::string head) : m_(m), head_(std::move(head)) {}
  // Sends the rows left below the limits. In a Split job this happens when the fill function
  // returns, just before the connection is closed.
  ~Bulk() { Flush(); }
  void Add(const std::string& row) {
    // An empty buffer starts with the head, later rows with a comma, so the buffer is a complete
    // statement after each Add.
    buf_ += rows_ ? "," : head_;
    buf_ += row;
    // Whichever limit comes first: 5000 short rows, or 4 MiB for rows with long JSON. The size is
    // tested after the row is added, so a statement can pass 4 MiB by up to one row, and the
    // server's max_allowed_packet must leave room for that.
    if (++rows_ >= 5000 || buf_.size() > (4u << 20)) Flush();
  }
  void Flush() {
    // An INSERT without rows is a syntax error, and a job with an empty range or a just flushed
    // buffer ends up here.
    if (!rows_) return;
    Exec(m_, buf_);
    buf_.clear();
    rows_ = 0;
  }

 private:
  MYSQL* m_;
  std::string head_, buf_;
  int rows_ = 0;
};

// Rows go in faster without the secondary indexes; they are built in one pass afterwards. Drops
// the table's secondary indexes and gives the ALTER TABLE that adds them back as they were.
std::string DeferIndexes(MYSQL* m, const std::string& table) {
  // Gives one result row per index. The columns are joined in index order and keep their prefix
  // lengths, so an index on a and the first 10 characters of b comes out as `a`,`b`(10). The
  // primary key is left in place.
  std::string sql = "SELECT INDEX_NAME, NON_UNIQUE, GROUP_CONCAT(CONCAT('`', COLUMN_NAME, '`', "
                    "IF(SUB_PART IS NULL, '', CONCAT('(', SUB_PART, ')'))) ORDER BY SEQ_IN_INDEX) "
                    "FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" + table +
                    "' AND INDEX_NAME <> 'PRIMARY' GROUP BY INDEX_NAME, NON_UNIQUE";
  Exec(m, sql);
  // Reads the whole result to the client, which frees the connection for the ALTER below.
  MYSQL_RES* res = mysql_store_result(m);
  std::string drop, add;
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    drop += fmt::format("{}DROP INDEX `{}`", drop.empty() ? "" : ", ", row[0]);
    // NON_UNIQUE is "0" for a unique index. While such an index is gone duplicates go in
    // unnoticed, and adding it back then fails and ends the run, so a table whose random rows may
    // collide must not be deferred.
    add += fmt::format("{}ADD {}INDEX `{}` ({})", add.empty() ? "" : ", ", std::string(row[1]) == "0" ? "UNIQUE " : "",
                       row[0], row[2]);
  }
  mysql_free_result(res);
  // An empty string tells the caller there is nothing to rebuild; an ALTER TABLE without clauses
  // is not sent.
  if (drop.empty()) return {};
  // One ALTER for the drops and one for the adds, so that the table is altered once on each side
  // of the load.
  Exec(m, "ALTER TABLE `" + table + "` " + drop);
  return "ALTER TABLE `" + table + "` " + add;
}

// The +08:00 calendar date of a unix time. For example 57600, which is 16:00 UTC on 1970-01-01,
// becomes 86400 after the shift and gives "1970-01-02".
std::string DateOf(std::int64_t unix) {
  std::time_t t = unix + kZone;
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}
// Same shift as DateOf, with the time of day, in the form a DATETIME column takes.
std::string DateTimeOf(std::int64_t unix) {
  std::time_t t = unix + kZone;
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}
// 0 gives "0", 7 gives "c007" and 100 gives "c100". The rows of the channel table use the same
// function, so ids match across tables.
std::string Channel(int c) { return c == 0 ? "0" : fmt::format("c{:03}", c); }
// "yyyymm" of the month `back` months before the one of `unix`, at +8.
std::string MonthOf(std::int64_t unix, int back = 0) {
  std::time_t t = unix + kZone;
  std::tm tm{};
  gmtime_r(&t, &tm);
  // Counting months from year 0 lets the subtraction cross a year by itself. January 2025 with
  // back = 1 is 24300 - 1 = 24299, which splits into year 2024 and remainder 11, so "202412".
  int m = (tm.tm_year + 1900) * 12 + tm.tm_mon - back;
  return fmt::format("{:04}{:02}", m / 12, m % 12 + 1);
}
// Rows of a month-table family, each into the table of its month: "<base>_yyyymm".
class MonthBulks {
 public:
  // `columns`: " (a, b, …) VALUES " after the table name.
  MonthBulks(MYSQL* m, std::string base, std::string columns)
      : m_(m), base_(std::move(base)), columns_(std::move(columns)) {}
  // The time picks the table and must be the row's own event time. The month's Bulk is made on its
  // first row, and the table must already exist: Schema creates those that MonthsSince lists, so a
  // time outside that span makes the INSERT fail.
  void Add(std::int64_t unix, const std::string& row) {
    std::string month = MonthOf(unix);
    auto it = bulks_.find(month);
    if (it == bulks_.end())
      it = bulks_.emplace(month, std::make_unique<Bulk>(m_, "INSERT INTO " + base_ + "_" + month + columns_)).first;
    it->second->Add(row);
  }

 private:
  MYSQL* m_;
  std::string base_, columns_;
  // Held by pointer so that a Bulk stays in one place; a copy would carry the buffered rows and
  // send them a second time from its destructor.
  std::map<std::string, std::unique_ptr<Bulk>> bulks_;
};

// The chapter log tables: the guide and story chapters of the reports, and the design's activity
// chapters.
std::vector<int> ChapterTables() {
  // Schema creates a table for each number in this list and Jobs fills the same list, so a chapter
  // added here gets both.
  std::vector<int> out;
  for (int c = 0; c < kChapterTables; ++c) out.push_back(c);
  out.insert(out.end(), benchdash::kActivityChapters.begin(), benchdash::kActivityChapters.end());
  return out;
}

// The month tables' spans, in days back from now: each row lies in the table of its month, as
// the back end routes a period to the months it covers.
constexpr int kLoginDays = 30;
// These spans are used twice, by Schema to decide which month tables exist and by Jobs to draw the
// row times. Both sides must take the same constant, or rows would go to a table that was not
// created.
constexpr int kRankedDays = 30;
constexpr int kChangeDays = 90;
constexpr int kBattleDays = 45;
using benchdash::kReportDaysAtLeast;
// The newest days that get extra battle events when the scale leaves fewer than 100 k a day.
constexpr int kDenseDays = 3;
// The months from `days` back to now, oldest first.
std::vector<std::string> MonthsSince(std::int64_t now, int days) {
  std::vector<std::string> out;
  for (int back = 0;; ++back) {
    std::string m = MonthOf(now, back);
    // Fixed-width "yyyymm" strings compare in time order. For 10 March 2025 and 45 days the span
    // starts on 24 January, so 202503, 202502 and 202501 are taken and the loop stops at 202412.
    if (MonthOf(now - days * kDay) > m) break;
    out.insert(out.begin(), m);
  }
  return out;
}
// Battle events spread evenly over the load whose payload keys the payload route asks for:
// "fight/<yyyymm>/m<n>.json", even n in this month and odd n in the month before.
constexpr int kBattleMarkers = 64;

// The settings of one run. main fills in the scale, the name and the three day boundaries before
// Schema and Jobs read them. The jobs keep copies of it, so a change made after Jobs has returned
// does not reach the row jobs.
struct Plan {
  double scale = 1;
  std::string db = "plindor_dash";
  // Read once for the whole run, so that the month tables, the report dates and the row times of
  // parallel jobs count back from the same moment even if the load runs past midnight.
  std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::int64_t today = 0;        // 00:00 of today, +08:00
  std::int64_t month_start = 0;       // 00:00 of the 1st of this month
  std::int64_t last_month_start = 0;  // and of the month before
  // The row count for a table whose production size is `full`, at this run's scale.
  std::int64_t N(double full) const { return benchdash::Scaled(scale, full); }
  // Game(1) of plindor_dash is "plindor_dash_g1".
  std::string Game(int n) const { return fmt::format("{}_g{}", db, n); }
};

using Job = std::function<void()>;

// The back-end tables whose indexes are built after the load, with the statements that add them.
std::vector<std::string> Schema(const Plan& p) {
  std::vector<std::string> rebuild;
  // Connects without a default database, as the three databases may not exist yet.
  MYSQL* m = Connect("");
  for (const std::string& db : {p.db, p.Game(1), p.Game(2)}) {
    // Whatever the three databases held before is lost here, so the name given with -db must not
    // be one whose data is still wanted.
    Exec(m, "DROP DATABASE IF EXISTS `" + db + "`");
    Exec(m, "CREATE DATABASE `" + db + "` CHARACTER SET utf8mb4");
  }
  mysql_close(m);
  MYSQL* b = Connect(p.db);
  for (const std::string& ddl : schema::SchemaFor(query::kBackend | query::kAdmin | query::kLoginShards)) Exec(b, ddl);
  // Only tables whose rows cannot collide on a unique index belong in this list. Their indexes are
  // dropped while they are still empty and come back after the load; the month and chapter tables
  // join the list below.
  std::vector<std::string> big{"orders", "player_channel", "online_duration_logs", "changed_player"};
  for (int c : ChapterTables()) {
    Exec(b, model::ChapterLogTableSql(fmt::format("chapter_logs_{}", c)));
    big.push_back(fmt::format("chapter_logs_{}", c));
  }
  // The ranked log keeps its indexes during the load.
  for (const std::string& month : MonthsSince(p.now, kRankedDays))
    Exec(b, "CREATE TABLE grandmaster_logs_" + month + " LIKE grandmaster_logs");
  // LIKE copies the columns and indexes of the base table, so each month table has the base's
  // indexes for DeferIndexes to find. The base name must exist first, which the schema statements
  // above see to.
  for (auto [base, days] : std::initializer_list<std::pair<const char*, int>>{
           {"login_logs", kLoginDays}, {"changed_logs", kChangeDays}, {"chapter_logs_user_details", kBattleDays}}) {
    for (const std::string& month : MonthsSince(p.now, days)) {
      Exec(b, fmt::format("CREATE TABLE {0}_{1} LIKE {0}", base, month));
      big.push_back(fmt::format("{}_{}", base, month));
    }
  }
  // Done before any row is loaded, when dropping an index costs next to nothing. The returned
  // statements run on the back-end database, so this list must not name a game table.
  for (const std::string& table : big) {
    if (std::string add = DeferIndexes(b, table); !add.empty()) rebuild.push_back(add);
  }
  // Role 1 is the role given to the administrator and to the operators below.
  Exec(b, "INSERT INTO admin_role (id, name, `key`, permissions, sort, status) VALUES (1, 'super', 'super', '[]', 0, 1)");
  Exec(b, "INSERT INTO admin_users (id, role_id, user_name, nickname, password_digest, status, created_at, updated_at) "
          "VALUES (1, 1, 'bench', 'bench', '" + *service::MakePasswordDigest("bench-pw", 4) + "', 1, NOW(3), NOW(3))");
  {
    // The operators share one password, so its digest is computed once and reused in each row.
    // Their ids are left to the table, since id 1 is taken by the administrator.
    const std::string digest = *service::MakePasswordDigest(benchdash::kOperatorPassword, 4);
    std::string operators;
    for (int n = 1; n <= benchdash::kOperatorAccounts; ++n)
      operators += fmt::format("{}(1, '{}', '{}', '{}', 1, NOW(3), NOW(3))", n > 1 ? "," : "", benchdash::OperatorName(n),
                               benchdash::OperatorName(n), digest);
    Exec(b, "INSERT INTO admin_users (role_id, user_name, nickname, password_digest, status, created_at, updated_at) "
            "VALUES " + operators);
  }
  std::string channels;
  // Channels 1 to 60 get type 1 and 61 to 100 type 4. Channel "0", which the report rows also use,
  // gets no row here.
  for (int c = 1; c <= kChannels; ++c) {
    channels += fmt::format("{}({}, '{}', 'channel {}', NOW(), NOW())", c > 1 ? "," : "", c <= 60 ? 1 : 4, Channel(c), c);
  }
  Exec(b, "INSERT INTO channel (type, channel_id, name, updated_at, created_at) VALUES " + channels);
  mysql_close(b);
  for (int g : {1, 2}) {
    MYSQL* m2 = Connect(p.Game(g));
    // Both game databases get the same tables; they differ in the player ids that Jobs writes into
    // them.
    for (const std::string& ddl : schema::SchemaFor(query::kGame)) Exec(m2, ddl);
    // The game's own keys on its player table.
    Exec(m2, "ALTER TABLE player_attr ADD UNIQUE KEY playerid (playerid), ADD KEY accId (accId)");
    mysql_close(m2);
  }
  // The caller must run these after the row jobs are done; until then the tables listed in `big`
  // lack their secondary indexes.
  return rebuild;
}

// Splits rows [0, total) into `parts` jobs that each get their own connection and generator.
void Split(std::vector<Job>& jobs, const std::string& db, std::int64_t total, int parts,
           std::function<void(MYSQL*, std::mt19937_64&, std::int64_t, std::int64_t)> fill) {
  for (int i = 0; i < parts; ++i) {
    // Multiplying before dividing spreads the remainder and leaves no gap or overlap: 10 rows in 3
    // parts are [0,3), [3,6) and [6,10). With fewer rows than parts some ranges are empty and
    // their jobs insert nothing.
    std::int64_t from = total * i / parts, to = total * (i + 1) / parts;
    // Captures by value, because the job runs long after Split and its arguments are gone.
    jobs.emplace_back([=] {
      MYSQL* m = Connect(db);
      // The seed depends on the start of the range alone, so a run with the same scale and number
      // of parts draws the same sequence again. Jobs that start at the same row, in whatever
      // table, share a seed too.
      std::mt19937_64 rng(static_cast<std::uint64_t>(from) * 7919 + 17);
      // The fill function owns its Bulks, so their last rows are sent before it returns and the
      // connection can be closed on the next line.
      fill(m, rng, from, to);
      mysql_close(m);
    });
  }
}

// Builds the list of row jobs without running any of them. The jobs are independent: none reads
// what another wrote, and they agree on ids and dates through the plan and shared formulas, so
// they can run in any order once Schema has made the tables.
std::vector<Job> Jobs(const Plan& p) {
  std::vector<Job> jobs;
  // Log rows draw their user ids from 1 to this count, the same ids that player_channel covers.
  const std::int64_t players = p.N(500000);
  // Both ends are inclusive, and lo must not exceed hi. Each call advances the job's generator, so
  // adding or removing one shifts the values drawn after it in the same job.
  auto pick = [](std::mt19937_64& r, std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(r);
  };

  // A year of report_day_basic for 100 channels x 5 servers (flag 0); a month of the hero and
  // owned-roles reports.
  const std::int64_t days = benchdash::BasicReportDays(p.scale);
  Split(jobs, p.db, days, 2, [=](MYSQL* m, std::mt19937_64& r, std::int64_t from, std::int64_t to) {
    // Both JSON reports and the basic report are filled side by side over one connection. That
    // works because each Bulk sends its statement whole, so they never interleave within a
    // statement.
    Bulk basic(m, "INSERT INTO report_day_basic (date, channel_id, server_id, flag, new_count, valid_count, active_count, "
                  "old_count, new_duration, valid_duration, active_duration, active_1_day, active_2_day, active_3_day, "
                  "active_4_day, active_5_day, active_6_day, active_7_day, active_14_day, active_30_day, created_at, "
                  "updated_at) VALUES ");
    Bulk have(m, "INSERT INTO report_day_have_roles (date, channel_id, server_id, data) VALUES ");
    Bulk roles(m, "INSERT INTO roles_logs (date, channel_id, server_id, collect) VALUES ");
    for (std::int64_t d = from; d < to; ++d) {
      // Row 0 is yesterday: this report holds finished days and has no row for today.
      std::string date = DateOf(p.today - (d + 1) * kDay);
      for (int c = 0; c <= kChannels; ++c) {
        for (int s = 1; s <= kServers; ++s) {
          // The other columns follow from these two numbers, so a row is consistent in itself:
          // active is new plus old, valid is 80 % of new, and the retention counts shrink from a
          // half to a twentieth of the new players.
          std::int64_t fresh = pick(r, 0, 200), old = pick(r, 0, 800);
          basic.Add(fmt::format("('{}','{}',{},0,{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},0,0)", date, Channel(c), s,
                                fresh, fresh * 8 / 10, fresh + old, old, fresh * 600, fresh * 500, (fresh + old) * 900,
                                fresh / 2, fresh / 3, fresh / 4, fresh / 5, fresh / 6, fresh / 7, fresh / 8, fresh / 12,
                                fresh / 20));
          // The two JSON reports cover just the newest 31 days of the longer basic report.
          if (d < 31) {
            std::string counts;
            for (int k = 1; k <= 14; ++k) counts += fmt::format("{}\"{}\": {}", k > 1 ? ", " : "", k, pick(r, 0, 50));
            // Doubled braces are literal in a format string, so '{{{}}}' writes the counts between
            // one pair of braces as a JSON object.
            have.Add(fmt::format("('{}','{}',{},'{{{}}}')", date, Channel(c), s, counts));
            std::string collect;
            for (int h = 0; h < 20; ++h)
              // A hero id: type (first digit), then level in digits 6 to 8.
              collect += fmt::format("{}\"{}\": {}", h ? ", " : "", (h % 9 + 1) * 100000000LL + pick(r, 1, 30) * 10,
                                     pick(r, 1, 40));
            roles.Add(fmt::format("('{}','{}',{},'{{{}}}')", date, Channel(c), s, collect));
          }
        }
      }
    }
  });

  Split(jobs, p.db, players, 2, [=](MYSQL* m, std::mt19937_64& r, std::int64_t from, std::int64_t to) {
    Bulk b(m, "INSERT INTO player_channel (playerid, channel_id) VALUES ");
    // One row per player, with ids from 1 because i starts at 0.
    for (std::int64_t i = from; i < to; ++i) b.Add(fmt::format("({},'{}')", i + 1, Channel(pick(r, 0, kChannels))));
  });

  // About 2 M orders over 180 days, their players' channels and nicknames.
  jobs.emplace_back([=] {
    // The order seeder works through ORM handles rather than the C client, so this job opens its
    // own three instead of taking a connection from Split. A failure ends the program, as in
    // Connect.
    auto open = [&](const std::string& db) {
      auto handle = orm::Open(fmt::format("plindor:plindor@tcp({}:{})/{}?charset=utf8mb4&parseTime=True&loc=Local", kHost,
                                          g_port, db));
      if (!handle) {
        std::fprintf(stderr, "open %s: %s\n", db.c_str(), handle.error().message.c_str());
        std::exit(1);
      }
      return orm::DB(*handle);
    };
    // Keyed by the game number, as in Game(n).
    std::map<int, orm::DB> games{{1, open(p.Game(1))}, {2, open(p.Game(2))}};
    benchdash::OrdersSeedOptions o;
    o.orders = p.N(2000000);
    o.players = p.N(200000);
    o.end_unix = p.now;
    // The result is checked here because the seeder reports errors by value, where Exec would have
    // exited by itself.
    auto seeded = benchdash::SeedOrders(open(p.db), games, o);
    if (!seeded) {
      std::fprintf(stderr, "orders: %s\n", seeded.error().message.c_str());
      std::exit(1);
    }
  });

  // 10 M login log rows over the last 30 days, in their months' tables.
  Split(jobs, p.db, p.N(10000000), 6, [=](MYSQL* m, std::mt19937_64& r, std::int64_t from, std::int64_t to) {
    MonthBulks b(m, "login_logs", " (user_id, server_id, event_id, user_created_at, event_at, cost_time, channel_id, "
                                  "flag) VALUES ");
    for (std::int64_t i = from; i < to; ++i) {
      // The "- 1" keeps the oldest row strictly inside the span, so that its month is one
      // MonthsSince listed.
      std::int64_t at = p.now - pick(r, 0, kLoginDays * kDay - 1);
      // Two rows in three get event 5 outright and the rest an even draw from 1 to 13, so event 5
      // makes up about 69 % of the log. The account was created up to 180 days before the login,
      // never after it.
      b.Add(at, fmt::format("({},{},{},{},{},{},'{}',0)", pick(r, 1, players), pick(r, 1, kLiveServers),
                            pick(r, 0, 2) ? 5 : pick(r, 1, 13), at - pick(r, 0, 180 * kDay), at, pick(r, 10, 5000),
                            Channel(pick(r, 0, kChannels))));
    }
  });

  // 40 chapter log tables and the activity chapters' of 250 k rows.
  for (int c : ChapterTables()) {
    // One job per table, so no two jobs load the same chapter table.
    Split(jobs, p.db, p.N(250000), 1, [=](MYSQL* m, std::mt19937_64& r, std::int64_t from, std::int64_t to) {
      Bulk b(m, fmt::format("INSERT INTO chapter_logs_{} (channel_id, flag, user_id, server_id, event_id, chapter_id, "
                            "difficulty, room_id, user_created_at, event_at, event_at_ns, token, extra) VALUES ", c));
      for (std::int64_t i = from; i < to; ++i) {
        std::int64_t at = p.now - pick(r, 0, 30 * kDay);
        // The last number before the token is event_at_ns. It gets the row number here, which
        // differs for each row of the table even when many share a second.
        b.Add(fmt::format("('{}',0,{},{},{},{},{},{},{},{},{},'tok','0')", Channel(pick(r, 0, kChannels)),
                          pick(r, 1, players), pick(r, 1, kServers), std::array{2, 6, 11, 1, 3}[pick(r, 0, 4)], c,
                          pick(r, 0, 2), pick(r, 1, 30), at - pick(r, 0, 30 * kDay), at, i));
      }
    });
  }

  // Currency changes: 6 M rows over the last 90 days, in their months' tables.
  Split(jobs, p.db, p.N(6000000), 6, [=](MYSQL* c, std::mt19937_64& r, std::int64_t from, std::int64_t to) {
    MonthBulks b(c, "changed_logs", " (channel_id, user_id, server_id, source, coin, diamond, coin_sum, "
                                    "diamond_sum, times, time, date) VALUES ");
    for (std::int64_t i = from; i < to; ++i) {
      // One time decides the month table, the time column and the date column, so the three agree.
      std::int64_t at = p.now - pick(r, 0, kChangeDays * kDay - 1);
      // The changes are zero or negative, that is spending, while the two sums are balances and
      // not negative.
      b.Add(at, fmt::format("('{}',{},{},{},{},{},{},{},1,{},'{}')", Channel(pick(r, 0, kChannels)), pick(r, 1, players),
                            pick(r, 1, kServers), pick(r, 1, 60), -pick(r, 0, 500), -pick(r, 0, 50), pick(r, 0, 100000),
                            pick(r, 0, 5000), at, DateOf(at)));
    }
  });
  // Spending totals of 300 k players, a quarter of the daily statistics per source and channel.
  Split(jobs, p.db, p.N(300000), 1, [=](MYSQL* c, std::mt19937_64& r, std::int64_t from, std::int64_t to) {
    // One row per player id, with negative totals in line with the signs in the change log.
    Bulk b(c, "INSERT INTO changed_player (playerid, server_id, expend_coin, expend_diamond, last_cid, created_at, "
              "updated_at) VALUES ");
    for (std::int64_t i = from; i < to; ++i)
      b.Add(fmt::format("({},{},{},{},0,NOW(),NOW())", i + 1, pick(r, 1, kLiveServers), -pick(r, 0, 2000000),
                        -pick(r, 0, 90000)));
  });
  // A day makes 20 channels x 2 types x 40 sources = 1600 rows, and day 0 is today.
  Split(jobs, p.db, p.N(90), 1, [=](MYSQL* c, std::mt19937_64& r, std::int64_t from, std::int64_t to) {
    Bulk b(c, "INSERT INTO changed_statistics (channel_id, server_id, type, source, amount, players, counts, date) VALUES ");
    for (std::int64_t d = from; d < to; ++d) {
      for (int ch = 0; ch < 20; ++ch) {
        for (int type = 1; type <= 2; ++type) {
          for (int source = 1; source <= 40; ++source) {
            std::string ids;
            // Builds a list of 1 to 60 player ids for the JSON array; the same id may be drawn
            // twice.
            for (int k = 0, n = static_cast<int>(pick(r, 1, 60)); k < n; ++k) ids += (k ? "," : "") + std::to_string(pick(r, 1, players));
            // The sign follows the type: type 2 amounts are negative, type 1 positive.
            b.Add(fmt::format("('{}',{},{},{},{},'[{}]',{},'{}')", Channel(ch), pick(r, 1, kServers), type, source,
                              (type == 2 ? -1 : 1) * pick(r, 1, 90000), ids, pick(r, 1, 500), DateOf(p.today - d * kDay)));
          }
        }
      }
    }
  });
  // A month of the novice and chapter pass reports for 100 channels x 5 servers; the chapter pass
  // lists 40 chapters at 3 difficulties a row. The conditions, their day rows and the first-ad
  // funnel are seeded with the advertising reports below.
  const std::int64_t month = std::max<std::int64_t>(p.N(30), std::min(30, kReportDaysAtLeast));
  // At small scales the number of days is held up by the lower bound above, so the reports still
  // have a period to show.
  Split(jobs, p.db, month, 2, [=](MYSQL* m, std::mt19937_64& r, std::int64_t from, std::int64_t to) {
    Bulk conv(m, "INSERT INTO report_day_new_conv (date, channel_id, server_id, wear1_users, wear2_users, wear3_users, "
                 "first_chapter_users, intensify1_users, intensify2_users, intensify3_users, intensify4_users, "
                 "wear1_count, wear2_count, wear3_count, first_chapter_count, intensify1_count, intensify2_count, "
                 "intensify3_count, intensify4_count) VALUES ");
    Bulk pass(m, "INSERT INTO report_day_chapter_pass (date, channel_id, server_id, flag, data) VALUES ");
    for (std::int64_t d = from; d < to; ++d) {
      // Counts from today, where the basic report above starts at yesterday.
      std::string date = DateOf(p.today - d * kDay);
      for (int c = 0; c <= kChannels; ++c) {
        for (int s = 1; s <= kServers; ++s) {
          std::string v;
          // Sixteen values for the sixteen count columns, each with its comma in front, so they
          // follow server_id directly in the tuple. A column added to the list needs this count
          // raised.
          for (int k = 0; k < 16; ++k) v += fmt::format(",{}", pick(r, 0, 50));
          conv.Add(fmt::format("('{}','{}',{}{})", date, Channel(c), s, v));
          std::string items;
          // 40 chapters x 3 difficulties make 120 objects, roughly 12 KB of JSON a row. These
          // INSERTs therefore go out on the size limit of Bulk, after a few hundred rows rather
          // than 5000.
          for (int ch = 0; ch < kChapterTables; ++ch) {
            for (int diff = 0; diff < 3; ++diff) {
              // The six figures of an object are falling shares of one draw, so passes do not
              // outnumber attempts, nor users the times.
              std::int64_t n = pick(r, 0, 60);
              items += fmt::format("{}{{\"id\":{},\"diff\":{},\"nums\":{},\"users\":{},\"passNums\":{},"
                                   "\"passUsers\":{},\"settleNums\":{},\"settleUsers\":{}}}",
                                   items.empty() ? "" : ",", ch, diff, n, n / 2, n / 3, n / 4, n / 5, n / 6);
            }
          }
          pass.Add(fmt::format("('{}','{}',{},0,'[{}]')", date, Channel(c), s, items));
        }
      }
    }
  });
  // The raw advertising log, older part: 3 M rows over the two months before the last 30 days
  // (the newest 30 days are seeded below), so the three-month rankings walk 9 M rows.
  Split(jobs, p.db, p.N(3000000), 2, [=](MYSQL* c, std::mt19937_64& r, std::int64_t from, std::int64_t to) {
    // IGNORE skips a row that happens to repeat a unique key, so slightly fewer rows than asked
    // for may arrive.
    Bulk b(c, "INSERT IGNORE INTO advertisement_logs (user_id, server_id, position_id, chapter_id, event_id, event_at, "
              "user_created_at, channel_id) VALUES ");
    for (std::int64_t i = from; i < to; ++i) {
      // Ends where the newer part begins, 30 days back, so the two loads together cover 90 days.
      std::int64_t at = p.now - pick(r, 30 * kDay, 90 * kDay);
      // Listing 4 twice gives it half the rows, and events 1 and 2 a quarter each.
      b.Add(fmt::format("({},{},{},{},{},{},{},'{}')", pick(r, 1, players), pick(r, 1, kServers), pick(r, 1, 20),
                        pick(r, 1, 40), std::array{1, 2, 4, 4}[pick(r, 0, 3)], at, at - pick(r, 0, 90 * kDay),
                        Channel(pick(r, 0, kChannels))));
    }
  });
  // Battle events: 100 k a day over the last 45 days in their months' tables, one payload in ten
  // stored as a key, and the marker keys. The export reads one day at most, which must hold 100 k
  // events at any scale: below scale 1 the last kDenseDays days get the events they lack.
  const std::int64_t battles = p.N(100000) * kBattleDays, stride = std::max<std::int64_t>(1, battles / kBattleMarkers);
  // If N(100000) gives 10000, each day lacks 90000 events, so 3 days need 270000 more rows on top
  // of the 450000 spread ones. At full scale nothing is missing and this is 0.
  const std::int64_t dense = std::max<std::int64_t>(0, 100000 - p.N(100000)) * kDenseDays;
  // Rows below `battles` are the even spread and rows from there on the extra ones, so one index
  // range serves both and the parts stay balanced.
  Split(jobs, p.db, battles + dense, 4, [=](MYSQL* c, std::mt19937_64& r, std::int64_t from, std::int64_t to) {
    MonthBulks b(c, "chapter_logs_user_details", " (user_id, server_id, event_id, chapter_id, room_id, user_created_at, "
                                                 "event_at, extra, token, difficulty, event_at_ns) VALUES ");
    // The oldest second a spread row can have. Markers are held to it as well, so they too land in
    // a month table that exists.
    const std::int64_t first = p.now - kBattleDays * kDay + 1;
    for (std::int64_t i = from; i < to; ++i) {
      std::int64_t at = p.now - pick(r, 0, (i < battles ? kBattleDays : kDenseDays) * kDay - 1);
      std::string extra;
      // Stride is rounded down, so a 65th multiple can occur: 450000 / 64 gives 7031, and 64 x
      // 7031 = 449984 is still in range. The second test stops the numbering at marker 63.
      if (i % stride == 0 && i / stride < kBattleMarkers) {
        const std::int64_t marker = i / stride;
        // Even markers fall in this month and odd ones in the month before. Forty-five days reach
        // back past the start of this month on any date, so the range for the odd ones is not
        // empty.
        at = marker % 2 == 0 ? pick(r, std::max(first, p.month_start), p.now)
                             : pick(r, std::max(first, p.last_month_start), p.month_start - 1);
        // The month in the key comes from the row's own time, so the key, the event time and the
        // table agree.
        extra = fmt::format("fight/{}/m{}.json", MonthOf(at), marker);
      } else {
        // Rows whose number is a multiple of ten store a key and the others an inline JSON
        // payload. The row number in the key keeps these keys apart.
        extra = i % 10 ? fmt::format("{{\"hp\":{},\"wave\":{},\"skills\":[1,2,3]}}", pick(r, 1, 9999), pick(r, 1, 30))
                       : fmt::format("fight/{}/{}.json", MonthOf(at), i);
      }
      // The last value is the event time in nanoseconds with the row number as its fraction, so
      // events of the same second still differ and have an order.
      b.Add(at, fmt::format("({},{},{},{},{},{},{},'{}','tok',{},{})", pick(r, 1, players), pick(r, 1, kServers),
                            pick(r, 10, 20), pick(r, 1, 40), pick(r, 1, 30), at - pick(r, 0, 90 * kDay), at, extra,
                            pick(r, 0, 1), at * 1000000000LL + i % 1000000000));
    }
  });

  // Online time of the last week and the online samples of the last month, every 5 minutes.
  Split(jobs, p.db, p.N(500000), 1, [=](MYSQL* m, std::mt19937_64& r, std::int64_t from, std::int64_t to) {
    Bulk b(m, "INSERT INTO online_duration_logs (channel_id, flag, user_id, server_id, login_at, logout_at, duration, "
              "user_created_at) VALUES ");
    for (std::int64_t i = from; i < to; ++i) {
      // The logout time and the length are drawn and the login time is worked out from them, so
      // duration is exactly logout minus login.
      std::int64_t out = p.now - pick(r, 0, 7 * kDay), d = pick(r, 10, 7200);
      b.Add(fmt::format("('{}',0,{},{},{},{},{},{})", Channel(pick(r, 0, kChannels)), pick(r, 1, players),
                        pick(r, 1, kLiveServers), out - d, out, d, out - pick(r, 0, 180 * kDay)));
    }
  });
  // 288 samples of 5 minutes make a day. The count does not depend on the scale: 8640 samples for
  // 21 servers are 181440 rows.
  Split(jobs, p.db, 30 * 288, 1, [=](MYSQL* m, std::mt19937_64& r, std::int64_t from, std::int64_t to) {
    Bulk b(m, "INSERT INTO online_nums_logs (stamp, nums, server_id) VALUES ");
    for (std::int64_t i = from; i < to; ++i)
      for (int s = 1; s <= kLiveServers; ++s) b.Add(fmt::format("({},{},{})", p.now - i * 300, pick(r, 100, 3000), s));
  });

  // Half a year of the condition, goods and advertising reports for 100 channels x 5 servers:
  // ten conditions, fifteen goods and fifteen ad positions, the summary with flags 0 and 1.
  const std::int64_t report_days = benchdash::ReportDays(p.scale);
  Split(jobs, p.db, report_days, 3, [=](MYSQL* m, std::mt19937_64& r, std::int64_t from, std::int64_t to) {
    // Five reports share the loops below, each with its own Bulk. The order of values in the
    // format strings must follow these column lists, which differ in where position_id and name
    // stand.
    Bulk event(m, "INSERT INTO report_day_event_basic (date, channel_id, server_id, condition_id, name, count, "
                  "active_1_day, active_2_day, active_3_day, active_4_day, active_5_day, active_6_day, active_7_day, "
                  "active_14_day, active_30_day, created_at, updated_at, flag) VALUES ");
    Bulk goods(m, "INSERT INTO report_day_goods_basic (date, position_id, channel_id, server_id, name, show_times, "
                  "click_times, success_times, show_users, click_users, success_users, created_at, updated_at) VALUES ");
    Bulk adv(m, "INSERT INTO report_day_adv_basic (date, position_id, channel_id, server_id, flag, name, show_times, "
                "click_times, reward_times, show_users, click_users, reward_users, created_at, updated_at) VALUES ");
    Bulk summ(m, "INSERT INTO report_day_adv_summ (date, channel_id, server_id, flag, reward_times, reward_users, "
                 "new_times, new_users, old_times, old_users) VALUES ");
    Bulk first(m, "INSERT INTO report_day_first_adv (date, channel_id, server_id, goto, a, b, c, waive, equip_now) "
                  "VALUES ");
    for (std::int64_t d = from; d < to; ++d) {
      // Yesterday is the newest day, as in the basic report.
      std::string date = DateOf(p.today - (d + 1) * kDay);
      for (int c = 0; c <= kChannels; ++c) {
        for (int s = 1; s <= kServers; ++s) {
          const std::string ch = Channel(c);
          for (int k = 1; k <= 10; ++k) {
            // One draw per condition; the retention columns are falling shares of it, down to a
            // twentieth after 30 days.
            std::int64_t n = pick(r, 0, 100);
            event.Add(fmt::format("('{}','{}',{},{},'c{}',{},{},{},{},{},{},{},{},{},{},0,0,0)", date, ch, s, k, k, n,
                                  n / 2, n / 3, n / 4, n / 5, n / 6, n / 7, n / 8, n / 12, n / 20));
          }
          for (int g = 0; g < 15; ++g) {
            // The code varies its leading digits with g and ends in g + 1, which keeps the fifteen
            // codes distinct: g = 3 gives 20000 + 2000 + 4 = 22004 and g = 4 gives 10005.
            std::int64_t code = (g % 2 + 1) * 10000 + (g % 3 == 0 ? 2000 : 0) + g + 1, shows = pick(r, 0, 500);
            goods.Add(fmt::format("('{}',{},'{}',{},'',{},{},{},{},{},{},0,0)", date, code, ch, s, shows, shows / 3,
                                  shows / 20, shows / 2, shows / 6, shows / 30));
          }
          for (int a = 1; a <= 15; ++a) {
            // Clicks, rewards and the three user counts are fixed shares of the shows, so none of
            // them exceeds the shows.
            std::int64_t shows = pick(r, 0, 800);
            adv.Add(fmt::format("('{}',{},'{}',{},0,'',{},{},{},{},{},{},0,0)", date, a, ch, s, shows, shows / 4,
                                shows / 2, shows / 3, shows / 8, shows / 5));
          }
          for (int flag = 0; flag <= 1; ++flag) {
            std::int64_t fresh = pick(r, 0, 300), old = pick(r, 0, 900);
            // The total is the sum of the new and old figures, so a check of the summary against
            // its parts holds for the times; the user counts are each rounded down and may differ
            // by one.
            summ.Add(fmt::format("('{}','{}',{},{},{},{},{},{},{},{})", date, ch, s, flag, fresh + old,
                                 (fresh + old) / 3, fresh, fresh / 3, old, old / 3));
          }
          // A funnel: each step is a smaller share of the same start value, so no step has more
          // players than the one before.
          std::int64_t go = pick(r, 0, 200);
          first.Add(fmt::format("('{}','{}',{},{},{},{},{},{},{})", date, ch, s, go, go / 2, go / 3, go / 4, go / 5,
                                go / 6));
        }
      }
    }
  });

  // Half a year of the feature reports for 100 channels x 5 servers, with their JSON detail
  // columns; the level output of 200 levels; 30 limited gift packs a day.
  Split(jobs, p.db, report_days, 3, [=](MYSQL* m, std::mt19937_64& r, std::int64_t from, std::int64_t to) {
    Bulk duel(m, "INSERT INTO report_day_duel (date, channel_id, server_id, player_count, refresh_count, duel_count, "
                 "duel_free_count, duel_battle_count, duel_revenge_count, battle_adv_count, battle_drill_count, "
                 "adjustment_count, revenge_count, ranking_count, award_count) VALUES ");
    Bulk idiom(m, "INSERT INTO report_day_idiom (date, channel_id, server_id, player_count, break_count, tips_count, "
                  "integral_count, gear_data, receive_count, ink_adv_count, ink_drill_count, ranking_count, "
                  "award_count) VALUES ");
    Bulk expedition(m, "INSERT INTO report_day_expedition (date, channel_id, server_id, player_count, break_count, "
                       "fail_data, sweep_count, stars_adv_count, stars_drill_count, output_data) VALUES ");
    Bulk gudong(m, "INSERT INTO report_day_gudong (date, channel_id, server_id, player_count, jingli_count, ad_jingli, "
                   "diamond_jingli, ad_diamond, rmb_diamond, speed_up_box, speed_up_box_detail, identify_goods, "
                   "upgrade_goods, show_revenue, ranking, ranking_benifit, exchange_goods, sell_goods, get_goods, "
                   "get_goods_detail) VALUES ");
    Bulk ranked(m, "INSERT INTO report_day_grandmaster (date, channel_id, server_id, player_count, open_player_count, "
                   "part_count, all_match_seconds, leave_users, battle_waves_count, all_battle_seconds) VALUES ");
    Bulk gift(m, "INSERT INTO report_day_limitgift (date, channel_id, server_id, goods_id, show_count, pay_count) VALUES ");
    for (std::int64_t d = from; d < to; ++d) {
      std::string date = DateOf(p.today - (d + 1) * kDay);
      for (int c = 0; c <= kChannels; ++c) {
        for (int s = 1; s <= kServers; ++s) {
          const std::string ch = Channel(c);
          // One draw feeds the five per-channel reports of this date, channel and server. It
          // starts at 1, so player_count is not zero, though the smaller shares can be.
          std::int64_t n = pick(r, 1, 300);
          duel.Add(fmt::format("('{}','{}',{},{},{},{},{},{},{},{},{},{},{},{},{})", date, ch, s, n, n * 2, n * 3, n,
                               n, n / 2, n / 3, n / 4, n / 5, n / 6, n / 7, n / 8));
          // In the raw string the doubled braces are literal, and the plain {} take the counts.
          std::string gears = fmt::format(R"([{{"GearId":1,"Count":{}}},{{"GearId":2,"Count":{}}},{{"GearId":3,"Count":{}}}])",
                                          n, n / 2, n / 3);
          idiom.Add(fmt::format("('{}','{}',{},{},{},{},{},'{}',{},{},{},{},{})", date, ch, s, n, n * 2, n, n / 2, gears,
                                n / 3, n / 4, n / 5, n / 6, n / 7));
          std::string fails = fmt::format(R"([{{"floor":{},"count":{}}},{{"floor":{},"count":{}}}])", pick(r, 1, 30),
                                          n / 3, pick(r, 1, 30), n / 4);
          std::string output = fmt::format(R"({{"1":{},"2":{},"10":{}}})", n, n / 2, n / 3);
          expedition.Add(fmt::format("('{}','{}',{},{},{},'{}',{},{},{},'{}')", date, ch, s, n, n / 2, fails, n / 3,
                                     n / 4, n / 5, output));
          std::string goods = fmt::format(R"({{"Event1":{},"Event2":{}}})", n / 2, n / 3);
          // The same JSON object fills the three detail columns: speed_up_box_detail,
          // exchange_goods and get_goods_detail.
          gudong.Add(fmt::format("('{}','{}',{},{},{},{},{},{},{},{},'{}',{},{},{},{},{},'{}',{},{},'{}')", date, ch, s,
                                 n, n * 3, n, n / 2, n / 3, n / 4, n / 5, goods, n / 6, n / 7, n / 8, n / 9, n / 10,
                                 goods, n / 11, n / 12, goods));
          ranked.Add(fmt::format("('{}','{}',{},{},{},{},{},{},{},{})", date, ch, s, n, n / 2, n * 3, n * 60, n / 10,
                                 n * 20, n * 90));
          // Every tenth channel, 0 to 100, is 11 channels; with 5 servers and 30 packs, ids 1001
          // to 1030, a day has 1650 rows.
          if (c % 10 == 0) {
            for (int g = 1; g <= 30; ++g) {
              std::int64_t shows = pick(r, 0, 200);
              gift.Add(fmt::format("('{}','{}',{},{},{},{})", date, ch, s, 1000 + g, shows, shows / 10));
            }
          }
        }
      }
    }
  });
  // A total of 1 in one part makes a single job that runs once. Split is used for the connection
  // and generator, and the range is ignored.
  Split(jobs, p.db, 1, 1, [=](MYSQL* m, std::mt19937_64& r, std::int64_t, std::int64_t) {
    Bulk level(m, "INSERT INTO report_level_output (level, channel_id, server_id, coin, diamond) VALUES ");
    for (int l = 1; l <= 200; ++l) {
      // Channel and server follow from the level, one row for each level: level 101 goes to
      // channel "0" on server 2.
      level.Add(fmt::format("({},'{}',{},{},{})", l, Channel(l % (kChannels + 1)), 1 + l % kServers, pick(r, 0, 1000000),
                            pick(r, 0, 10000)));
    }
    Bulk match(m, "INSERT INTO grandmaster_match (type, seconds, times) VALUES ");
    // A full table of 3 types x 600 seconds, 1800 rows, with no second left out even when its
    // count is 0.
    for (int type = 1; type <= 3; ++type)
      for (int sec = 1; sec <= 600; ++sec) match.Add(fmt::format("({},{},{})", type, sec, pick(r, 0, 5000)));
  });
  // Ranked battle log rows, 100 k a day over the last 30 days in their months' tables, with their
  // indexes in place.
  Split(jobs, p.db, p.N(100000) * kRankedDays, 4, [=](MYSQL* m, std::mt19937_64& r, std::int64_t from, std::int64_t to) {
    MonthBulks b(m, "grandmaster_logs", " (user_id, server_id, channel_id, event_id, match_seconds, dan_score, "
                                        "battle_waves, battle_seconds, date, event_at) VALUES ");
    for (std::int64_t i = from; i < to; ++i) {
      // Stays strictly inside kRankedDays, so the row's month is among the grandmaster_logs tables
      // that Schema made.
      std::int64_t at = p.now - pick(r, 0, kRankedDays * kDay - 1);
      b.Add(at, fmt::format("({},{},'{}',{},{},{},{},{},'{}',{})", pick(r, 1, players), pick(r, 1, kServers),
                            Channel(pick(r, 0, kChannels)), std::array{3, 4, 5}[pick(r, 0, 2)], pick(r, 5, 120),
                            pick(r, 0, 3000), pick(r, 1, 100), pick(r, 1, 600), DateOf(at), at));
    }
  });

  // The raw advertising log, newest part: 6 M rows over the last 30 days, with its indexes in place (its
  // unique key would not come back over a chance duplicate, which is skipped instead).
  Split(jobs, p.db, p.N(6000000), 4, [=](MYSQL* m, std::mt19937_64& r, std::int64_t from, std::int64_t to) {
    Bulk b(m, "INSERT IGNORE INTO advertisement_logs (user_id, server_id, position_id, chapter_id, event_id, event_at, "
              "user_created_at, extra, flag, channel_id) VALUES ");
    for (std::int64_t i = from; i < to; ++i) {
      std::int64_t at = p.now - pick(r, 0, 30 * kDay);
      // Repeats in the list act as weights: event 1 gets three rows in seven, event 4 two, and
      // events 2 and 3 one each.
      b.Add(fmt::format("({},{},{},{},{},{},{},'',0,'{}')", pick(r, 1, players), pick(r, 1, kServers), pick(r, 1, 15),
                        pick(r, 0, 40), std::array{1, 1, 1, 2, 4, 4, 3}[pick(r, 0, 6)], at, at - pick(r, 0, 60 * kDay),
                        Channel(pick(r, 0, kChannels))));
    }
  });
  Split(jobs, p.db, 1, 1, [](MYSQL* m, std::mt19937_64&, std::int64_t, std::int64_t) {
    Bulk b(m, "INSERT INTO report_events (event_id, event_name, chapter_id, extra, room_id, difficulty) VALUES ");
    // Ten fixed rows that draw nothing at random, the same at any scale.
    for (int k = 1; k <= 10; ++k) b.Add(fmt::format("({},'event {}',{},'',{},{})", k, k, k % 4, k, k % 3));
  });

  // Half a year of the feature reports: disconnects, boss, treasures and gems per channel and
  // server (gems, chests and the seven-day event per server), and 500 k cached players holding
  // treasures (kind 1-20, star 0-9, level 1-200), the set the treasure scans walk.
  Split(jobs, p.db, report_days, 3, [=](MYSQL* m, std::mt19937_64& r, std::int64_t from, std::int64_t to) {
    // Six reports filled together. The gem and chest tables have no channel column, so their rows
    // are added outside the channel loop, one per server and day.
    Bulk dis(m, "INSERT INTO report_day_disconnect (date, channel_id, server_id, dis_count, dis_users, re_count, "
                "re_users, new_dis_count, new_dis_users, new_re_count, new_re_users, mobile_dis_count, "
                "mobile_dis_users, mobile_re_count, mobile_re_users, wifi_dis_count, wifi_dis_users, wifi_re_count, "
                "wifi_re_users) VALUES ");
    Bulk boss(m, "INSERT INTO report_day_boss (date, channel_id, server_id, player_count, challenge_count, max_stage, "
                 "revive_count, exchange_data, repel_count, award_count, minute_mix1, minute_mix2, minute_mix3, "
                 "total_minute) VALUES ");
    Bulk treasure(m, "INSERT INTO report_day_treasure (date, channel_id, server_id, player_count, output) VALUES ");
    Bulk chest(m, "INSERT INTO report_day_treasure_chest (date, server_id, player_count_huangjin, player_count_baiyin, "
                  "open_count_huangjin, open_count_baiyin) VALUES ");
    Bulk gem(m, "INSERT INTO report_day_gem (date, server_id, player_count, output, part1, part2, part3, part4, part5, "
                "part6, part_output1, part_output2, part_output3, part_output4, part_output5, part_output6) VALUES ");
    Bulk seven(m, "INSERT INTO report_day_seven (date, channel_id, server_id, org, player_count, new_player_count, "
                  "open_count, all_task_suc_count, unlock1, unlock2, unlock3, unlock4, unlock5, unlock6, unlock7, "
                  "task_id, task_suc_count, adv_suc_day) VALUES ");
    for (std::int64_t d = from; d < to; ++d) {
      std::string date = DateOf(p.today - (d + 1) * kDay);
      // The gem reports name only a server: one of their own for each operator.
      for (int s = 1; s <= kLiveServers; ++s) {
        std::int64_t n = pick(r, 100, 5000);
        std::string levels = fmt::format("{{\"0\":{},\"1\":{},\"2\":{},\"3\":{},\"6\":{}}}", n, n / 2, n / 3,
                                         n / 4, n / 9);
        // Numbered arguments let one count fill the player count and the six parts, and one JSON
        // object the six part outputs.
        gem.Add(fmt::format("('{0}',{1},{2},0,{2},{2},{2},{2},{2},{2},'{3}','{3}','{3}','{3}','{3}','{3}')", date, s, n,
                            levels));
      }
      // The server loop is the outer one here, so that the chest row can be added once per server
      // after the channels are done.
      for (int s = 1; s <= kServers; ++s) {
        for (int c = 0; c <= kChannels; ++c) {
          const std::string ch = Channel(c);
          std::int64_t n = pick(r, 0, 100);
          dis.Add(fmt::format("('{}','{}',{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{})", date, ch, s, n, n / 2, n,
                              n / 2, n / 3, n / 4, n / 3, n / 4, n / 2, n / 3, n / 2, n / 3, n / 2, n / 3, n / 2, n / 3));
          // The figures all follow from n except the highest stage, which is drawn on its own. The
          // doubled braces write exchange_data as a JSON object with keys 1 and 2.
          boss.Add(fmt::format("('{}','{}',{},{},{},{},{},'{{\"1\":{},\"2\":{}}}',{},{},{},{},{},{})", date, ch, s, n,
                               n * 3, pick(r, 1, 40), n / 2, n, n / 3, n / 4, n / 2, n * 3, n * 2, n * 6, n * 11));
          treasure.Add(fmt::format("('{}','{}',{},{},'[{{\"item_id\":1,\"total_count\":{}}},"
                                   "{{\"item_id\":{},\"total_count\":{}}}]')",
                                   date, ch, s, n, n * 2, pick(r, 2, 30), n));
        }
        std::int64_t n = pick(r, 100, 5000);
        chest.Add(fmt::format("('{}',{},{},{},{},{})", date, s, n, n * 2, n * 3, n * 4));
        for (int c = 0; c <= kChannels; c += 10) {
          // The org 1 row carries the player counts and the seven unlock counts and leaves its
          // three task columns at 0.
          seven.Add(fmt::format("('{}','{}',{},1,{},{},{},{},{},{},{},{},{},{},{},0,0,0)", date, Channel(c), s, n, n / 2,
                                n / 3, n / 4, n, n / 2, n / 3, n / 4, n / 5, n / 6, n / 7));
          // Tasks 1 to 20 go in with org 2 and 21 to 30 with org 3. These rows are the reverse of
          // the org 1 row: zero counts and filled task columns, with adv_suc_day from 0 to 7 in
          // hundredths.
          for (int task = 1; task <= 30; ++task)
            seven.Add(fmt::format("('{}','{}',{},{},0,0,0,0,0,0,0,0,0,0,0,{},{},{})", date, Channel(c), s,
                                  task <= 20 ? 2 : 3, task, pick(r, 0, 300), pick(r, 0, 700) / 100.0));
        }
      }
    }
  });
  Split(jobs, p.db, p.N(500000), 4, [=](MYSQL* m, std::mt19937_64& r, std::int64_t from, std::int64_t to) {
    Bulk b(m, "INSERT INTO player_cache (id, playerid, acc_id, server_id, level, treasures, last_sync_time) VALUES ");
    for (std::int64_t i = from; i < to; ++i) {
      std::string held;
      // Zero to twelve treasures; a player with none gets the empty array '[]'.
      for (std::int64_t k = 0, n = pick(r, 0, 12); k < n; ++k) {
        // Kind, star and level sit in separate digits and cannot run into each other, since a
        // level of at most 200 stays below 1000. Kind 7, star 3 and level 45 give 10070003045.
        const std::int64_t tid = 10000000000 + pick(r, 1, 20) * 10000000 + pick(r, 0, 9) * 1000 + pick(r, 1, 200);
        held += fmt::format("{}{{\"roleId\":{},\"tId\":{},\"luckyValue\":0}}", k ? "," : "", pick(r, 0, 14), tid);
      }
      // The row id, the player id and the account id are the same number, so a cached player can
      // be found by any of them.
      b.Add(fmt::format("({0},{0},{0},{1},{2},'[{3}]',0)", i + 1, pick(r, 1, kLiveServers), pick(r, 1, 120), held));
    }
  });
  // Goes into the first game database alone.
  Split(jobs, p.Game(1), 1, 1, [=](MYSQL* m, std::mt19937_64& r, std::int64_t, std::int64_t) {
    Bulk b(m, "INSERT INTO bosswar (fighting, yearDay) VALUES ");
    // d = 0 gives 2026001 and d = 365 gives 2026366; the last four rows start again at 2026001.
    for (std::int64_t d = 0; d < 370; ++d) b.Add(fmt::format("({},{})", pick(r, 1, 40), 2026000 + d % 366 + 1));
  });
  Split(jobs, p.db, 1, 1, [=](MYSQL* m, std::mt19937_64& r, std::int64_t, std::int64_t) {
    Bulk b(m, "INSERT INTO gem_stat (server_id, part, slot1, slot2, slot3, slot4, lv1, lv2, lv3, lv4, lv5, lv6, date) "
              "VALUES ");
    // 30 days x 21 servers x 6 parts are 3780 rows at any scale, newest day yesterday.
    for (std::int64_t d = 1; d <= 30; ++d)
      for (int s = 1; s <= kLiveServers; ++s)
        for (int part = 1; part <= 6; ++part)
          b.Add(fmt::format("({},{},{},{},{},{},{},{},{},{},{},{},'{}')", s, part, pick(r, 0, 99), pick(r, 0, 99),
                            pick(r, 0, 99), pick(r, 0, 99), pick(r, 0, 99), pick(r, 0, 99), pick(r, 0, 99),
                            pick(r, 0, 99), pick(r, 0, 99), pick(r, 0, 99), DateOf(p.today - d * kDay)));
  });

  // Two game databases of 250 k players created over 180 days.
  for (int g : {1, 2}) {
    Split(jobs, p.Game(g), p.N(250000), 2, [=](MYSQL* m, std::mt19937_64& r, std::int64_t from, std::int64_t to) {
      Bulk b(m, "INSERT INTO player_attr (playerid, accId, level, exp, nickName, openId, create_time, line, flag) VALUES ");
      // Each player's material row with the story chapters passed so far, more as the level grows.
      // Its own generator, so that the player rows stay those of earlier seeds.
      Bulk material(m, "INSERT INTO player_material (playerid, coin, diamond, passRoom) VALUES ");
      // The seed includes g, so the two games get different materials. The job's main generator is
      // seeded from the row range alone, so players at the same position in both games have the
      // same level.
      std::mt19937_64 own(static_cast<std::uint64_t>(from) * 2 + g);
      // Counts from 0 with a mean of 24, so most players are low and a few very high, with levels
      // averaging about 25 after the 1 added below.
      std::geometric_distribution<int> level(0.04);
      for (std::int64_t i = from; i < to; ++i) {
        // Game 1 starts at id 1 and game 2 at 1000001, so ids stay apart as long as a game has at
        // most a million players.
        std::int64_t id = (g - 1) * 250000 * 4 + i + 1;
        const int lv = std::min(level(r) + 1, 170);
        b.Add(fmt::format("({},{},{},0,'p{}','o{}','{}',{},0)", id, id, lv, id, id,
                          DateTimeOf(p.now - pick(r, 0, 180 * kDay)), g));
        std::string passed;
        // A player of level 25 has chapters 1 to 3. Difficulty 2 needs c x 10 below the level, so
        // chapters 1 and 2 have both difficulties and chapter 3 just the first, five entries in
        // all.
        for (int c = 1; c <= std::min(1 + lv / 10, 17); ++c)
          for (int d = 1; d <= (c * 10 < lv ? 2 : 1); ++d)
            passed += fmt::format("{}{{\"id\":{},\"count\":{},\"difficulty\":{},\"pass\":true,\"isActivity\":false}}",
                                  passed.empty() ? "" : ",", c, pick(own, 1, 20), d);
        // Draws from `own`; using the job's main generator here would shift the levels and
        // creation times of the players after this one.
        material.Add(fmt::format("({},{},{},'[{}]')", id, pick(own, 0, 100000), pick(own, 0, 5000), passed));
      }
    });
  }

  // The first 20 k players of each game database in the activity chapters (their progress in the
  // back end, their bonuses and expedition floor in the game) and in the ranked season.
  const std::int64_t active = std::min(p.N(20000), p.N(250000));
  for (int g : {1, 2}) {
    // Must stay the same formula as the player ids above, so that these rows belong to players who
    // exist in game g. The limit on `active` keeps them within the players seeded.
    const std::int64_t first = (g - 1) * 250000 * 4 + 1;
    Split(jobs, p.db, active, 1, [=](MYSQL* m, std::mt19937_64& r, std::int64_t from, std::int64_t to) {
      Bulk b(m, "INSERT INTO chapter (player_id, server_id, chapter_id, degree, challenge_count, clearance_count, "
                "fail_count, difficulty, is_pass, pass_count) VALUES ");
      for (std::int64_t i = from; i < to; ++i)
        for (int c : benchdash::kActivityChapters)
          for (int d = 0; d < 2; ++d) {
            // Challenges are the clearances plus the failures, and is_pass is set exactly when
            // there is at least one clearance.
            std::int64_t clear = pick(r, 0, 30), fail = pick(r, 0, 30);
            b.Add(fmt::format("({},{},{},'{}',{},{},{},{},{},{})", first + i, g, c, pick(r, 1, 9), clear + fail, clear,
                              fail, d, clear > 0 ? 1 : 0, clear));
          }
    });
    // The same range of players as in the chapter rows, but in the game's own database, hence a
    // separate job with its own connection.
    Split(jobs, p.Game(g), active, 1, [=](MYSQL* m, std::mt19937_64& r, std::int64_t from, std::int64_t to) {
      Bulk zone(m, "INSERT INTO zone_activity (playerid, activtiys, bonusProperties, endLess, vipBuff, boss) VALUES ");
      Bulk floor(m, "INSERT INTO climbfloor (playerid, maxFloor, floors, dayBuy, vipBuff) VALUES ");
      Bulk ranked(m, "INSERT INTO grandmaster (playerid, joinTime, joinNum, maxHistoryScore, season, prevSeason, worship, "
                     "isDisplay, dayReward, logIds) VALUES ");
      for (std::int64_t i = from; i < to; ++i) {
        std::string bonus;
        // The keys are "<chapter>_<difficulty>" over the same chapters and difficulties 0 and 1 as
        // the chapter rows, so each progress row has a bonus entry.
        for (int c : benchdash::kActivityChapters)
          for (int d = 0; d < 2; ++d)
            bonus += fmt::format(R"({}"{}_{}":{{"difScale":{},"rewardMulti":{},"rewardEffectTime":{}}})",
                                 bonus.empty() ? "" : ",", c, d, pick(r, 1, 9), pick(r, 10, 30) / 10.0, pick(r, 0, 86400));
        zone.Add(fmt::format("({},'[]','{{{}}}','{{}}','{{}}','{{}}')", first + i, bonus));
        floor.Add(fmt::format("({},{},'[]','{{}}','{{}}')", first + i, pick(r, 1, 120)));
        // The history maximum is the current score plus up to 300, so it is not below the current
        // one; it may go past the top of the drawn range.
        std::int64_t score = pick(r, 0, benchdash::kDans * benchdash::kDanStep);
        ranked.Add(fmt::format(R"(({},'{}','{{"1":{}}}',{},'{{"score":{}}}','{{}}','[]',1,'{{}}','[]'))", first + i,
                               DateTimeOf(p.now - pick(r, 0, 90 * kDay)), pick(r, 1, 50), score + pick(r, 0, 300), score));
      }
    });
  }
  return jobs;
}

}  // namespace

// Reads the options, works out the day boundaries and then runs four steps whose order matters:
// create empty tables, build the job list, load the rows, add the deferred indexes. A database
// error in any step exits with 1.
int main(int argc, char** argv) {
  Plan p;
  // Options come in pairs of name and value. A name without a value at the end is not looked at.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    if (key == "-scale") p.scale = std::atof(argv[i + 1]);
    else if (key == "-db") p.db = argv[i + 1];
    else if (key == "-port") g_port = static_cast<unsigned>(std::atoi(argv[i + 1]));
    else {
      std::fprintf(stderr, "usage: %s [-scale 1] [-db plindor_dash] [-port 33061]\n", argv[0]);
      return 2;
    }
  }
  // atof gives 0 for text that is not a number, so that, like a zero or negative scale, means full
  // size.
  if (p.scale <= 0) p.scale = 1;
  // Shifts to +08:00, cuts to whole days and shifts back. For 100000: 128800 cuts to 86400, and
  // 57600 is midnight of 1970-01-02 at +08:00.
  p.today = (p.now + kZone) / kDay * kDay - kZone;
  std::time_t t = p.now + kZone;
  std::tm tm{};
  gmtime_r(&t, &tm);
  // Counting whole days back is exact because a fixed +08:00 offset has no days of 23 or 25 hours.
  p.month_start = p.today - (tm.tm_mday - 1) * kDay;
  // A day before the 1st is the last day of the previous month, so its day number is that month's
  // length. On any day in March of a common year it is 28, which leads back to 1 February. This
  // reuses tm, so month_start has to be computed first.
  std::time_t before = p.month_start - kDay + kZone;
  gmtime_r(&before, &tm);
  p.last_month_start = p.month_start - tm.tm_mday * kDay;

  auto started = std::chrono::steady_clock::now();
  // Has to finish before any job runs, since the jobs insert into the tables it creates.
  std::vector<std::string> rebuild = Schema(p);
  std::vector<Job> jobs = Jobs(p);
  for (const std::string& add : rebuild) {
    // Holds the plan by reference, which is good because main waits for the workers before p goes
    // away. The statement is copied, as the loop variable is gone by then.
    jobs.emplace_back([&p, add] {
      MYSQL* m = Connect(p.db);
      Exec(m, add);
      mysql_close(m);
    });
  }
  // Runs the jobs of a list on a pool of threads and returns when they are all done.
  auto run = [](std::vector<Job>& list) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    // Half the hardware threads, as the database server runs on the same machine, and at least
    // two. hardware_concurrency may return 0 when it does not know, which also gives two.
    for (unsigned w = 0; w < std::max(2u, std::thread::hardware_concurrency() / 2); ++w) {
      workers.emplace_back([&] {
        // The atomic increment hands each index to one worker. A worker that finishes a short job
        // takes the next one, so long and short jobs even out.
        for (std::size_t i; (i = next++) < list.size();) list[i]();
      });
    }
    for (auto& w : workers) w.join();
  };
  // The rows first, then the indexes of the tables that were loaded without them.
  std::vector<Job> indexes(jobs.end() - static_cast<std::ptrdiff_t>(rebuild.size()), jobs.end());
  // The index jobs were appended last, so cutting the tail after copying it leaves exactly the row
  // jobs.
  jobs.resize(jobs.size() - rebuild.size());
  // Returns after the last row job, so no INSERT is still running on a table when its indexes are
  // built.
  run(jobs);
  run(indexes);
  std::printf("seeded %s (scale %g) in %.1f s\n", p.db.c_str(), p.scale,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  return 0;
}
