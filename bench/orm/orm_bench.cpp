// The typed-query layer against the raw connector on the same statements: Use + First by key,
// and a 100-row Find, on player_material. Prints both times per statement and the overhead, and
// the Find's ratio against its aim (at most 1.10 times the raw connector's median).
#include "bench/orm/local_mysql.hpp"
#include "plindor/platform/orm/ddl.hpp"
#include "plindor/schema/model/player_material.hpp"
#include "plindor/schema/query/query.hpp"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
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
  std::vector<PlayerMaterial> Run(long long arg) {
    MYSQL_BIND p;
    std::memset(&p, 0, sizeof p);
    p.buffer_type = MYSQL_TYPE_LONGLONG;
    p.buffer = &arg;
    mysql_stmt_bind_param(stmt, &p);
    mysql_stmt_execute(stmt);
    return FetchRaw(stmt);
  }
};

double ThreadCpu() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

struct Timing {
  std::vector<double> wall;  // per operation, microseconds
  double cpu = 0;            // client CPU per operation, microseconds
  double Median() {
    std::sort(wall.begin(), wall.end());
    return wall[wall.size() / 2];
  }
};

// Per-operation wall time and the client's CPU time of one call: the server's share is the same
// for both sides, so under a loaded machine the CPU figure shows the layer's own cost best.
void Measure(const std::function<void(int)>& body, int i, Timing& t) {
  double cpu0 = ThreadCpu();
  auto a = std::chrono::steady_clock::now();
  body(i);
  t.wall.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a).count());
  t.cpu += (ThreadCpu() - cpu0) * 1e6;
}

// Returns the layer's median wall time over the raw connector's.
double Report(const char* name, int n, const std::function<void(int)>& layer, const std::function<void(int)>& raw) {
  layer(0);
  raw(0);
  Timing l, r;
  constexpr int kRounds = 5;
  // Call by call in turn, so a passing load on the machine falls on both sides alike.
  for (int round = 0; round < kRounds; ++round)
    for (int i = 0; i < n; ++i) {
      Measure(layer, i, l);
      Measure(raw, i, r);
    }
  double lc = l.cpu / (n * kRounds), rc = r.cpu / (n * kRounds);
  double lm = l.Median(), rm = r.Median();
  std::printf("%-18s median wall: layer=%.1fus raw=%.1fus (%+.1f%%)  client cpu: layer=%.1fus raw=%.1fus (%+.1fus)\n", name,
              lm, rm, (lm / rm - 1) * 100, lc, rc, lc - rc);
  return lm / rm;
}

}  // namespace

int main() {
  using namespace plindor;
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

  Report("Use+First by key", 4000,
         [&](int i) {
           auto q = query::Use(db);
           auto pm = q.PlayerMaterial();
           auto r = pm.Where(pm.ID.Eq(1 + i % kRows)).First();
           sink += r ? r->Roles.size() : 0;
         },
         [&](int i) { sink += first.Run(1 + i % kRows).at(0).Roles.size(); });
  double find = Report("Find of 100 rows", 500,
         [&](int i) {
           auto q = query::Use(db);
           auto pm = q.PlayerMaterial();
           auto r = pm.Where(pm.ID.Gt(i % 1000)).Order(pm.ID).Limit(100).Find();
           sink += r ? r->size() : 0;
         },
         [&](int i) { sink += page.Run(i % 1000).size(); });
  std::printf("Find of 100 rows, layer / raw: %.2f (aim <= 1.10: %s)\n", find, find <= 1.10 ? "met" : "NOT met");
  mysql_close(m);
  return sink == 0;
}
