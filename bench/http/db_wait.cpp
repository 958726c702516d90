// What waiting on the database costs the waiting side: one prepared one-row read (the profile
// route's account read by default) run back to back on CONNS connections for SECONDS, either
// each connection on a thread of its own blocking in the client library's poll (`blocking`),
// or all of them on one Asio reactor thread through the client's non-blocking calls, each
// socket waited on by the reactor (`awaited`). Prints the statements a second and the process's
// processor time per statement (the database server's is not counted).
//   bench_http_db_wait blocking|awaited HOST PORT USER PASSWORD DATABASE CONNS SECONDS IDS [SQL]
// Every placeholder of SQL is bound to the same id, 1 .. IDS in turn.
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <mysql.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;

constexpr const char* kAccountSql =
    "SELECT u.id, u.role_id, u.user_name, u.status, r.id AS role_row_id, r.status AS role_status, "
    "r.permissions AS role_permissions, r.`key` AS role_key, s.id AS session_row_id FROM admin_users u "
    "LEFT JOIN admin_role r ON r.id = u.role_id LEFT JOIN admin_sessions s ON s.id = 'none' AND s.admin_id = u.id "
    "WHERE u.id = ? AND u.deleted_at IS NULL LIMIT 1";

struct Args {
  std::string host, user, password, db, sql;
  unsigned port = 0;
  int conns = 0, seconds = 0;
  long long ids = 0;
};

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

[[noreturn]] void Die(const char* what, const char* detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail);
  std::exit(1);
}

// One connection, its statement and the result buffers of one row.
struct Reader {
  MYSQL* m = nullptr;
  MYSQL_STMT* stmt = nullptr;
  long long id = 0;
  long long next = 0;
  std::vector<MYSQL_BIND> out;
  std::vector<std::vector<char>> cells;
  std::vector<unsigned long> lengths;
  std::vector<my_bool> nulls;
  std::vector<MYSQL_BIND> params;

  Reader(const Args& a, bool nonblocking, long long first) : next(first) {
    m = mysql_init(nullptr);
    if (nonblocking) mysql_options(m, MYSQL_OPT_NONBLOCK, nullptr);
    if (!mysql_real_connect(m, a.host.c_str(), a.user.c_str(), a.password.c_str(), a.db.c_str(), a.port, nullptr, 0))
      Die("connect", mysql_error(m));
    stmt = mysql_stmt_init(m);
    if (mysql_stmt_prepare(stmt, a.sql.data(), a.sql.size()) != 0) Die("prepare", mysql_stmt_error(stmt));
    params.resize(mysql_stmt_param_count(stmt));
    for (MYSQL_BIND& param : params) {
      param.buffer_type = MYSQL_TYPE_LONGLONG;
      param.buffer = &id;
    }
    unsigned fields = mysql_stmt_field_count(stmt);
    out.resize(fields);
    cells.assign(fields, std::vector<char>(1024));
    lengths.resize(fields);
    nulls.resize(fields);
    for (unsigned i = 0; i < fields; ++i) {
      std::memset(&out[i], 0, sizeof out[i]);
      out[i].buffer_type = MYSQL_TYPE_STRING;
      out[i].buffer = cells[i].data();
      out[i].buffer_length = cells[i].size();
      out[i].length = &lengths[i];
      out[i].is_null = &nulls[i];
    }
  }
  ~Reader() {
    mysql_stmt_close(stmt);
    mysql_close(m);
  }
  void Bind(long long ids) {
    id = next;
    next = next % ids + 1;
    if (mysql_stmt_bind_param(stmt, params.data()) != 0) Die("bind", mysql_stmt_error(stmt));
  }
  // After the execute and the stored result: the row, read from memory.
  void ReadRow() {
    if (mysql_stmt_bind_result(stmt, out.data()) != 0) Die("bind result", mysql_stmt_error(stmt));
    while (mysql_stmt_fetch(stmt) == 0) {
    }
    mysql_stmt_free_result(stmt);
  }
};

long long RunBlocking(const Args& a) {
  std::atomic<bool> stop{false};
  std::atomic<long long> done{0};
  std::vector<std::unique_ptr<Reader>> readers;
  for (int i = 0; i < a.conns; ++i) readers.push_back(std::make_unique<Reader>(a, false, 1 + i * (a.ids / a.conns)));
  double c0 = ProcessCpuSeconds();
  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (auto& r : readers)
    threads.emplace_back([&, r = r.get()] {
      long long n = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        r->Bind(a.ids);
        if (mysql_stmt_execute(r->stmt) != 0) Die("execute", mysql_stmt_error(r->stmt));
        if (mysql_stmt_store_result(r->stmt) != 0) Die("store", mysql_stmt_error(r->stmt));
        r->ReadRow();
        ++n;
      }
      done += n;
    });
  std::this_thread::sleep_for(std::chrono::seconds(a.seconds));
  stop = true;
  for (auto& t : threads) t.join();
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double cpu = ProcessCpuSeconds() - c0;
  std::printf("blocking %d connections: %.0f statements/s, %.1f µs processor a statement\n", a.conns,
              static_cast<double>(done) / secs, cpu * 1e6 / static_cast<double>(done));
  return done;
}

// One connection's statements through the non-blocking calls, its socket waited on by the reactor.
struct Awaited {
  Reader reader;
  asio::posix::stream_descriptor socket;
  const Args& args;
  const std::atomic<bool>& stop;
  long long& done;
  enum class Step { kExecute, kStore } step = Step::kExecute;
  int rc = 0;

  Awaited(asio::io_context& ioc, const Args& a, long long first, const std::atomic<bool>& s, long long& d)
      : reader(a, true, first), socket(ioc, static_cast<int>(mysql_get_socket(reader.m))), args(a), stop(s), done(d) {}
  ~Awaited() { socket.release(); }

  void Start() {
    if (stop.load(std::memory_order_relaxed)) return;
    reader.Bind(args.ids);
    step = Step::kExecute;
    Waited(mysql_stmt_execute_start(&rc, reader.stmt));
  }
  // `status`: what the library waits for (0: the call finished).
  void Waited(int status) {
    while (status == 0) {
      if (rc != 0) Die("non-blocking statement", mysql_stmt_error(reader.stmt));
      if (step == Step::kStore) {
        reader.ReadRow();
        ++done;
        return Start();
      }
      step = Step::kStore;
      status = mysql_stmt_store_result_start(&rc, reader.stmt);
    }
    auto wait = (status & MYSQL_WAIT_WRITE) ? asio::posix::stream_descriptor::wait_write
                                            : asio::posix::stream_descriptor::wait_read;
    socket.async_wait(wait, [this, status](boost::system::error_code ec) {
      if (ec) Die("wait", ec.message().c_str());
      int ready = (status & MYSQL_WAIT_WRITE) ? MYSQL_WAIT_WRITE : MYSQL_WAIT_READ;
      Waited(step == Step::kExecute ? mysql_stmt_execute_cont(&rc, reader.stmt, ready)
                                    : mysql_stmt_store_result_cont(&rc, reader.stmt, ready));
    });
  }
};

long long RunAwaited(const Args& a) {
  asio::io_context ioc(1);
  std::atomic<bool> stop{false};
  long long done = 0;
  std::vector<std::unique_ptr<Awaited>> conns;
  for (int i = 0; i < a.conns; ++i)
    conns.push_back(std::make_unique<Awaited>(ioc, a, 1 + i * (a.ids / a.conns), stop, done));
  double c0 = ProcessCpuSeconds();
  auto t0 = std::chrono::steady_clock::now();
  for (auto& c : conns) c->Start();
  std::thread timer([&] {
    std::this_thread::sleep_for(std::chrono::seconds(a.seconds));
    stop = true;
  });
  ioc.run();  // ends once every connection's last statement is done
  timer.join();
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double cpu = ProcessCpuSeconds() - c0;
  std::printf("awaited %d connections on one thread: %.0f statements/s, %.1f µs processor a statement\n", a.conns,
              static_cast<double>(done) / secs, cpu * 1e6 / static_cast<double>(done));
  return done;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 10) {
    std::fprintf(stderr, "usage: %s blocking|awaited HOST PORT USER PASSWORD DATABASE CONNS SECONDS IDS [SQL]\n", argv[0]);
    return 2;
  }
  Args a{argv[2], argv[4], argv[5], argv[6], argc > 10 ? argv[10] : kAccountSql};
  a.port = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
  a.conns = std::atoi(argv[7]);
  a.seconds = std::atoi(argv[8]);
  a.ids = std::atoll(argv[9]);
  if (a.conns < 1 || a.conns > 512 || a.seconds < 1 || a.seconds > 600 || a.ids < 1) {
    std::fprintf(stderr, "CONNS 1 to 512, SECONDS 1 to 600, IDS at least 1\n");
    return 2;
  }
  mysql_library_init(0, nullptr, nullptr);
  std::string mode = argv[1];
  long long done = mode == "blocking" ? RunBlocking(a) : mode == "awaited" ? RunAwaited(a) : -1;
  mysql_library_end();
  return done > 0 ? 0 : 1;
}
