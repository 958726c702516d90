// N threads run simple parameterised queries through one pooled handle, then each through a
// connection of its own on the raw connector; prints both rates and their ratio.
#include "bench/orm/local_mysql.hpp"
#include "plindor/platform/orm/exec.hpp"
#include "plindor/platform/orm/handle.hpp"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Both workers loop this many times and Measure multiplies the same constant by the thread count,
// so a worker making a different number of queries would falsify the rates. For each thread count
// main opens a pooled handle and one raw connection per thread, then alternates pooled and direct
// runs and keeps the faster of each. Every answer is checked, and a wrong one aborts the process.
constexpr int kQueriesPerThread = 10000;

// Counts all threads of this process, so the workers' time is included but not the database
// server's.
double ProcessCpu() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

struct Run {
  double rate = 0;  // queries per second
  double cpu = 0;   // client CPU per query, microseconds
};

// `threads` threads running `per_thread(t)` at once.
template <class F>
Run Measure(int threads, F&& per_thread) {
  double cpu0 = ProcessCpu();
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(per_thread, t);
  for (auto& t : pool) t.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // With 4 threads n is 40000: 2 s of wall time gives 20000 queries per second, and 1 s of CPU
  // gives 25 us per query. Starting and joining the threads is timed too.
  double n = threads * kQueriesPerThread;
  return Run{n / seconds, (ProcessCpu() - cpu0) / n * 1e6};
}

void Direct(MYSQL* m, int t) {
  MYSQL_STMT* stmt = mysql_stmt_init(m);
  const char* sql = "SELECT ? + 1";
  mysql_stmt_prepare(stmt, sql, std::strlen(sql));
  long long in = 0, out = 0;
  MYSQL_BIND p{}, r{};
  p.buffer_type = MYSQL_TYPE_LONGLONG;
  // The binds hold addresses, so in and out must outlive the loop; each pass only changes the
  // values behind them.
  p.buffer = &in;
  r.buffer_type = MYSQL_TYPE_LONGLONG;
  r.buffer = &out;
  for (int i = 0; i < kQueriesPerThread; ++i) {
    in = t * kQueriesPerThread + i;
    mysql_stmt_bind_param(stmt, &p);
    mysql_stmt_execute(stmt);
    mysql_stmt_store_result(stmt);
    mysql_stmt_bind_result(stmt, &r);
    while (mysql_stmt_fetch(stmt) == 0) {
    }
    mysql_stmt_free_result(stmt);
    // A failed call is caught here too: out then keeps the previous answer, which equals the
    // current in, not in + 1.
    if (out != in + 1) std::abort();
  }
  mysql_stmt_close(stmt);
}

void Pooled(plindor::orm::Handle& h, int t) {
  for (int i = 0; i < kQueriesPerThread; ++i) {
    std::vector<plindor::orm::Value> args{t * kQueriesPerThread + i};
    plindor::orm::Request r;
    r.sql = "SELECT ? + 1";
    r.args = args;
    r.read = true;
    auto o = h.Run(r);
    if (!o || std::get<std::int64_t>(o->rows.at(0, 0)) != t * kQueriesPerThread + i + 1) std::abort();
  }
}

}  // namespace

int main() {
  bench::ScratchDatabase db;
  unsigned hw = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when unknown, which gives 8 here; 16 gives runs of 1, 4 and
  // 16.
  for (int threads : {1, 4, static_cast<int>(hw < 8 ? 8 : hw)}) {
    plindor::orm::PoolOptions opts;
    opts.max_open = threads;
    opts.max_idle = threads;
    auto h = plindor::orm::Open(db.dsn(), opts);
    if (!h) {
      std::fprintf(stderr, "open: %s\n", h.error().message.c_str());
      return 1;
    }
    std::vector<MYSQL*> conns;
    for (int t = 0; t < threads; ++t) conns.push_back(db.Connect());
    Measure(threads, [&](int t) { Pooled(**h, t); });  // opens the pool's connections
    Run pooled, direct;
    for (int round = 0; round < 3; ++round) {  // best of three, interleaved
      Run p = Measure(threads, [&](int t) { Pooled(**h, t); });
      Run d = Measure(threads, [&](int t) { Direct(conns[t], t); });
      if (p.rate > pooled.rate) pooled = p;
      if (d.rate > direct.rate) direct = d;
    }
    for (MYSQL* m : conns) mysql_close(m);
    std::printf("threads=%d pool=%.0f q/s direct=%.0f q/s ratio=%.3f  client cpu/query: pool=%.1fus direct=%.1fus\n",
                threads, pooled.rate, direct.rate, pooled.rate / direct.rate, pooled.cpu, direct.cpu);
  }
}
