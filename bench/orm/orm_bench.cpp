// The typed-query layer against the raw connector on the same statements: Use + First by key,
// and a 100-row Find, on player_material. Prints both times per statement and the overhead, and
// the Find's ratio against its aim (at most 1.10 times the raw connector's median). Every call's
// answer is checked (the row of the key, the 100 rows of the page): a failed call is counted and
// not timed, the aim is judged only when none failed, and the run exits non-zero after one. Nor
// is it judged on a busy machine (bench/common/load.hpp: in any second of the 5 s before the
// timed calls or of them, other work past a quarter of the processors or past half of those the
// run left free).
#include "bench/common/load.hpp"
#include "bench/orm/local_mysql.hpp"
#include "plindor/platform/orm/ddl.hpp"
#include "plindor/schema/model/player_material.hpp"
#include "plindor/schema/query/query.hpp"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using plindor::model::PlayerMaterial;
constexpr int kRows = 2000;

// Reads every row of an executed statement into records, as a hand-written caller would.
std::vector<PlayerMaterial> FetchRaw(MYSQL_STMT* stmt) {
  std::vector<PlayerMaterial> out;
  mysql_stmt_store_result(stmt);
  MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
  unsigned n = mysql_num_fields(meta);
  MYSQL_FIELD* f = mysql_fetch_fields(meta);
  std::vector<MYSQL_BIND> b(n);
  std::vector<long long> ints(n);
  std::vector<std::vector<char>> text(n);
  std::vector<unsigned long> len(n);
  std::vector<char> null(n);
  for (unsigned i = 0; i < n; ++i) {
    std::memset(&b[i], 0, sizeof b[i]);
    if (f[i].type == MYSQL_TYPE_LONGLONG || f[i].type == MYSQL_TYPE_LONG) {
      b[i].buffer_type = MYSQL_TYPE_LONGLONG;
      b[i].buffer = &ints[i];
    } else {
      text[i].resize(f[i].max_length + 1);
      b[i].buffer_type = MYSQL_TYPE_STRING;
      b[i].buffer = text[i].data();
      b[i].buffer_length = text[i].size();
    }
    b[i].length = &len[i];
    b[i].is_null = reinterpret_cast<my_bool*>(&null[i]);
  }
  mysql_free_result(meta);
  mysql_stmt_bind_result(stmt, b.data());
  while (mysql_stmt_fetch(stmt) == 0) {
    PlayerMaterial r;
    auto s = [&](int i) { return std::string(text[i].data(), null[i] ? 0 : len[i]); };
    r.ID = ints[0];
    r.Playerid = ints[1];
    r.Coin = ints[2];
    r.Diamond = static_cast<std::int32_t>(ints[3]);
    r.PayCount = static_cast<std::int32_t>(ints[4]);
    r.Equipments = s(5);
    r.FastEquips = s(6);
    r.Materials = s(7);
    r.Roles = s(8);
    r.Talents = s(9);
    r.PassRoom = s(10);
    r.RoleRes = s(11);
    r.BuffMaterials = s(12);
    r.AdLimit = s(13);
    r.Body = s(14);
    r.BroadTrigger = s(15);
    r.Treasures = s(16);
    r.RoleCollocate = s(17);
    r.PaySwitch = static_cast<std::int32_t>(ints[18]);
    r.EquipHistory = s(19);
    out.push_back(std::move(r));
  }
  mysql_stmt_free_result(stmt);
  return out;
}

struct Raw {
  MYSQL_STMT* stmt;
  explicit Raw(MYSQL* m, const std::string& sql) : stmt(mysql_stmt_init(m)) {
    if (mysql_stmt_prepare(stmt, sql.data(), sql.size()) != 0) {
      std::fprintf(stderr, "prepare: %s\n", mysql_stmt_error(stmt));
      std::exit(1);
    }
    my_bool update = 1;
    mysql_stmt_attr_set(stmt, STMT_ATTR_UPDATE_MAX_LENGTH, &update);
  }
  ~Raw() { mysql_stmt_close(stmt); }
  // The rows of the statement; nothing when it failed.
  std::optional<std::vector<PlayerMaterial>> Run(long long arg) {
    MYSQL_BIND p;
    std::memset(&p, 0, sizeof p);
    p.buffer_type = MYSQL_TYPE_LONGLONG;
    p.buffer = &arg;
    if (mysql_stmt_bind_param(stmt, &p) != 0 || mysql_stmt_execute(stmt) != 0) {
      std::fprintf(stderr, "raw statement: %s\n", mysql_stmt_error(stmt));
      return std::nullopt;
    }
    return FetchRaw(stmt);
  }
};

double ThreadCpu() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// A call: true when its answer was the one asked for.
using Call = std::function<bool(int)>;

struct Timing {
  std::vector<double> wall;  // per successful operation, microseconds
  double cpu = 0;            // client CPU of the successful operations, microseconds
  long failed = 0;
  double Median() {
    if (wall.empty()) return 0;
    std::sort(wall.begin(), wall.end());
    return wall[wall.size() / 2];
  }
  double CpuPerCall() const { return wall.empty() ? 0 : cpu / static_cast<double>(wall.size()); }
};

// Per-operation wall time and the client's CPU time of one call: the server's share is the same
// for both sides, so under a loaded machine the CPU figure shows the layer's own cost best.
void Measure(const Call& body, int i, Timing& t) {
  double cpu0 = ThreadCpu();
  auto a = std::chrono::steady_clock::now();
  const bool ok = body(i);
  const double wall = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a).count();
  if (!ok) {
    ++t.failed;
    return;
  }
  t.wall.push_back(wall);
  t.cpu += (ThreadCpu() - cpu0) * 1e6;
}

struct Compared {
  double ratio = 0;  // the layer's median wall time over the raw connector's
  long failed = 0;   // calls of either side, the untimed first ones included
};

Compared Report(const char* name, int n, const Call& layer, const Call& raw) {
  long first_failed = !layer(0) + !raw(0);
  Timing l, r;
  constexpr int kRounds = 5;
  // Call by call in turn, so a passing load on the machine falls on both sides alike.
  for (int round = 0; round < kRounds; ++round)
    for (int i = 0; i < n; ++i) {
      Measure(layer, i, l);
      Measure(raw, i, r);
    }
  double lc = l.CpuPerCall(), rc = r.CpuPerCall();
  double lm = l.Median(), rm = r.Median();
  std::printf("%-18s median wall: layer=%.1fus raw=%.1fus (%+.1f%%)  client cpu: layer=%.1fus raw=%.1fus (%+.1fus)\n", name,
              lm, rm, rm > 0 ? (lm / rm - 1) * 100 : 0, lc, rc, lc - rc);
  if (l.failed || r.failed || first_failed)
    std::printf("%-18s failed calls: layer %ld, raw %ld of %d each, %ld of the untimed first two\n", name, l.failed,
                r.failed, n * kRounds, first_failed);
  return {rm > 0 ? lm / rm : 0, l.failed + r.failed + first_failed};
}

}  // namespace

int main() {
  using namespace plindor;
  // The machine's load over the timed calls (bench/common/load.hpp); the database server's
  // threads serving this process's connections are its own work.
  const std::string load_file = "/tmp/bench-orm-load-" + std::to_string(::getpid()) + ".txt";
  bench::WatchThisProcess(load_file, bench::kLocalMysqlPort);
  bench::ScratchDatabase scratch;
  auto h = orm::Open(scratch.dsn());
  if (!h) {
    std::fprintf(stderr, "open: %s\n", h.error().message.c_str());
    return 1;
  }
  orm::DB db(*h);
  (void)db.Exec(orm::CreateTableSql(PlayerMaterial::Meta()));
  std::vector<PlayerMaterial> rows(kRows);
  for (int i = 0; i < kRows; ++i) {
    rows[i].Playerid = 100000 + i;
    rows[i].Coin = i * 10;
    rows[i].Equipments = R"({"1":{"id":"1","equipId":1001,"wear":true}})";
    rows[i].PassRoom = R"([{"id":1,"count":3,"difficulty":1,"pass":true,"isActivity":false}])";
    rows[i].Roles = std::string(90, 'r');
  }
  if (auto r = query::Use(db).PlayerMaterial().CreateInBatches(rows, 500); !r) {
    std::fprintf(stderr, "fill: %s\n", r.error().message.c_str());
    return 1;
  }

  MYSQL* m = scratch.Connect();
  Raw first(m, "SELECT `player_material`.* FROM `player_material` WHERE `player_material`.`id` = ? ORDER BY "
               "`player_material`.`id` LIMIT 1");
  Raw page(m, "SELECT `player_material`.* FROM `player_material` WHERE `player_material`.`id` > ? ORDER BY "
              "`player_material`.`id` LIMIT 100");
  std::size_t sink = 0;
  const bench::RunClock clock;

  // The key's row, and a page of the 100 rows after the key (every key below 1000 has them).
  const auto is_row = [](const PlayerMaterial& r, long long id) { return r.ID == id && r.Roles.size() == 90; };
  const auto is_page = [](const std::vector<PlayerMaterial>& rows, long long after) {
    return rows.size() == 100 && rows.front().ID == after + 1 && rows.back().ID == after + 100;
  };
  const Compared by_key = Report(
      "Use+First by key", 4000,
      [&](int i) {
        auto q = query::Use(db);
        auto pm = q.PlayerMaterial();
        auto r = pm.Where(pm.ID.Eq(1 + i % kRows)).First();
        if (!r || !is_row(*r, 1 + i % kRows)) return false;
        sink += r->Roles.size();
        return true;
      },
      [&](int i) {
        auto rows = first.Run(1 + i % kRows);
        if (!rows || rows->size() != 1 || !is_row(rows->front(), 1 + i % kRows)) return false;
        sink += rows->front().Roles.size();
        return true;
      });
  const Compared find = Report(
      "Find of 100 rows", 500,
      [&](int i) {
        auto q = query::Use(db);
        auto pm = q.PlayerMaterial();
        auto r = pm.Where(pm.ID.Gt(i % 1000)).Order(pm.ID).Limit(100).Find();
        if (!r || !is_page(*r, i % 1000)) return false;
        sink += r->size();
        return true;
      },
      [&](int i) {
        auto rows = page.Run(i % 1000);
        if (!rows || !is_page(*rows, i % 1000)) return false;
        sink += rows->size();
        return true;
      });
  const long failed = by_key.failed + find.failed;
  const bench::Stretch machine = clock.Judge();
  std::printf("%s\n", machine.line.c_str());
  std::printf("Find of 100 rows, layer / raw: %.2f (aim <= 1.10: %s)\n", find.ratio,
              failed          ? "not judged, calls failed"
              : machine.busy  ? "not judged: machine busy"
              : find.ratio <= 1.10 ? "met"
                                   : "NOT met");
  if (failed) std::printf("failed calls: %ld\n", failed);
  mysql_close(m);
  std::remove(load_file.c_str());
  return failed > 0 || sink == 0;
}
