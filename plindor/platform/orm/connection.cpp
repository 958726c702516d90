#include "plindor/platform/orm/connection.hpp"

#include "plindor/platform/narrow.hpp"
#include "plindor/platform/orm/db.hpp"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>
#include <poll.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace plindor::orm {

static_assert(kLockWaitTimeoutCode == ER_LOCK_WAIT_TIMEOUT);

bool IsConnectionLost(int code) {
  switch (code) {
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case ER_CONNECTION_KILLED:
    case ER_SERVER_SHUTDOWN:
    case 4031:  // ER_CLIENT_INTERACTION_TIMEOUT
      return true;
    default:
      return false;
  }
}

Error DatabaseError(int code, std::string_view sqlstate, std::string_view message) {
  if (sqlstate.empty()) return Error(fmt::format("Error {}: {}", code, message), code);
  return Error(fmt::format("Error {} ({}): {}", code, sqlstate, message), code);
}

bool IsDriverFailure(const Error& e) {
  if (!e.message.starts_with("Error ")) return false;  // not a text DatabaseError made
  return (e.code >= CR_MIN_ERROR && e.code <= CR_MAX_ERROR) || IsConnectionLost(e.code);
}

std::string WallCell::Text() const {
  std::string sign = negative ? "-" : "";
  std::string frac = micro ? fmt::format(".{:06}", micro) : std::string();
  switch (kind) {
    case Kind::Date:
      return fmt::format("{:04}-{:02}-{:02}", year, month, day);
    case Kind::TimeOfDay:
      return fmt::format("{}{:02}:{:02}:{:02}{}", sign, hour, minute, second, frac);
    case Kind::DateTime:
      break;
  }
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}{}", year, month, day, hour, minute, second, frac);
}

namespace {

void ToMysqlTime(const Time& t, std::chrono::seconds zone, MYSQL_TIME& out) {
  std::memset(&out, 0, sizeof out);
  out.time_type = MYSQL_TIMESTAMP_DATETIME;
  if (t.IsZero()) return;  // 0000-00-00 00:00:00
  Time::Wall w = t.ToWall(zone);
  out.year = static_cast<unsigned>(w.year);
  out.month = w.month;
  out.day = w.day;
  out.hour = w.hour;
  out.minute = w.minute;
  out.second = w.second;
  out.second_part = w.micro;
}

bool IsIntegerType(enum_field_types t) {
  switch (t) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      return true;
    default:
      return false;
  }
}

bool IsTemporalType(enum_field_types t) {
  switch (t) {
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_TIME:
      return true;
    default:
      return false;
  }
}

// The server can plan a run of a kept prepared statement far worse than a fresh one, depending
// on what ran on the connection before: the paying days of the order reports took 2 ms fresh and
// 0.35-0.5 s on the kept statement after the cohort read, a channel's order totals 0.13 s fresh
// and 0.4-1 s kept, the plain order totals turned from a covering index scan into a table scan.
// A statement whose run took longer than kLongRun, on any connection of the process, is
// prepared anew for every run until kLongFor has passed without another long run: beside such a
// run the extra round trip costs nothing. Quick statements stay prepared, and one that was slow
// only once (a lock wait, a loaded machine) is kept again after a while, or not marked at all when
// it ran quickly many times before (see kQuickPerPardon).
constexpr auto kLongRun = std::chrono::milliseconds(100);
constexpr auto kLongFor = std::chrono::minutes(10);
// A loaded machine or a lock wait makes a quick statement's run long now and then; marking it
// then would cost each of its later runs a round trip, and make them long more often. So every
// kQuickPerPardon quick runs of a statement, on any connection, pardon one long run of it (at most
// kMostPardons are saved up): a statement whose runs turn long for good is marked within a few runs.
constexpr std::uint32_t kQuickPerPardon = 64;
constexpr std::uint32_t kMostPardons = 4;

// The statements that ran long, by the hash of their text (a collision only costs a prepare),
// with the time of their last long run. A kept statement looks its text up only after a
// statement was added, so the quick path reads one counter.
class LongStatements {
 public:
  using Clock = std::chrono::steady_clock;
  std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
  bool Contains(std::string_view sql) const {
    std::shared_lock lock(mu_);
    auto it = last_long_.find(std::hash<std::string_view>{}(sql));
    return it != last_long_.end() && Clock::now() - it->second < kLongFor;
  }
  void Add(std::string_view sql) {
    std::unique_lock lock(mu_);
    if (last_long_.size() >= kMaxStatements) last_long_.clear();  // forgotten ones are found again
    Clock::time_point now = Clock::now();
    auto [it, added] = last_long_.try_emplace(std::hash<std::string_view>{}(sql), now);
    // Kept statements look again only when a statement is new or its mark had lapsed.
    bool fresh = added || now - it->second >= kLongFor;
    it->second = now;
    if (fresh) generation_.fetch_add(1, std::memory_order_release);
  }
  // Quick runs of the statement that a connection counted.
  void AddQuick(std::string_view sql, std::uint32_t runs) {
    std::unique_lock lock(mu_);
    Credit(sql, runs);
  }
  // A long run after `quick` more quick runs on its connection: true when quick runs pardon it.
  bool Pardons(std::string_view sql, std::uint32_t quick) {
    std::unique_lock lock(mu_);
    std::uint32_t& credit = Credit(sql, quick);
    if (credit < kQuickPerPardon) return false;
    credit -= kQuickPerPardon;
    return true;
  }

 private:
  std::uint32_t& Credit(std::string_view sql, std::uint32_t runs) {
    if (credit_.size() >= kMaxStatements) credit_.clear();
    std::uint32_t& credit = credit_[std::hash<std::string_view>{}(sql)];
    credit = std::min(credit + std::min(runs, kQuickPerPardon * kMostPardons), kQuickPerPardon * kMostPardons);
    return credit;
  }

  static constexpr std::size_t kMaxStatements = 4096;
  mutable std::shared_mutex mu_;
  std::unordered_map<std::size_t, Clock::time_point> last_long_;
  std::unordered_map<std::size_t, std::uint32_t> credit_;  // quick runs not yet spent on pardons
  std::atomic<std::uint64_t> generation_{1};
};

LongStatements& Long() {
  static LongStatements* long_statements = new LongStatements;  // outlives every connection
  return *long_statements;
}

}  // namespace

struct Connection::Scratch {
  // Output buffers of one result column.
  struct Column {
    enum class Kind { Integer, Unsigned, Double, Temporal, Bytes } kind;
    long long i = 0;
    double d = 0;
    MYSQL_TIME t{};
    std::vector<char> bytes;
    unsigned long length = 0;
    my_bool is_null = 0;
    my_bool error = 0;
  };

  std::vector<MYSQL_BIND> params;
  std::vector<long long> ints;
  std::vector<double> doubles;
  std::vector<MYSQL_TIME> times;
  std::vector<unsigned long> lengths;
  std::vector<Column> cols;
  std::vector<MYSQL_BIND> results;
};

Result<std::unique_ptr<Connection>> Connection::Open(const Dsn& dsn, const PoolOptions& options,
                                                     std::chrono::seconds zone) {
  MYSQL* m = mysql_init(nullptr);
  if (!m) return Fail("mysql_init: out of memory");
  // A new connection's handshake is part of its first statement's wait: no longer than a read.
  auto connect = options.read_timeout.count() > 0 ? std::min(options.connect_timeout, options.read_timeout)
                                                  : options.connect_timeout;
  // Past what the client takes, a time-out is as long as it can be, never wrapped onto a short one.
  constexpr unsigned kLongest = std::numeric_limits<unsigned>::max();
  unsigned connect_timeout = Narrow<unsigned>(connect.count()).value_or(kLongest);
  unsigned rw_timeout = Narrow<unsigned>(options.read_timeout.count()).value_or(kLongest);
  mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
  mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &rw_timeout);
  mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &rw_timeout);
  mysql_options(m, MYSQL_SET_CHARSET_NAME, dsn.charset.c_str());
  // Server-side NOW() and TIMESTAMP columns then agree with the zone we read DATETIME values in.
  long off = static_cast<long>(zone.count());
  std::string init = fmt::format("SET time_zone = '{}{:02}:{:02}'", off < 0 ? '-' : '+', std::labs(off) / 3600,
                                 (std::labs(off) % 3600) / 60);
  // Runs on every connection opened, so a replacement after a lost one waits no longer either.
  if (options.lock_wait_timeout.count() > 0)
    init += fmt::format(", innodb_lock_wait_timeout = {0}, lock_wait_timeout = {0}", options.lock_wait_timeout.count());
  mysql_options(m, MYSQL_INIT_COMMAND, init.c_str());

  const char* db = dsn.database.empty() ? nullptr : dsn.database.c_str();
  const char* sock = dsn.unix_socket.empty() ? nullptr : dsn.unix_socket.c_str();
  if (!mysql_real_connect(m, dsn.host.c_str(), dsn.user.c_str(), dsn.password.c_str(), db, dsn.port, sock, 0)) {
    Error e = DatabaseError(static_cast<int>(mysql_errno(m)), mysql_sqlstate(m), mysql_error(m));
    mysql_close(m);
    return std::unexpected(e);
  }
  return std::unique_ptr<Connection>(new Connection(m, options.statement_cache, zone));
}

Connection::Connection(MYSQL* mysql, int cache_size, std::chrono::seconds zone)
    : scratch_(std::make_unique<Scratch>()),
      mysql_(mysql),
      cache_size_(cache_size < 1 ? 1 : cache_size),
      zone_(zone),
      opened_(std::chrono::steady_clock::now()) {}

Connection::~Connection() {
  for (auto& c : lru_) mysql_stmt_close(c.stmt);
  mysql_close(mysql_);
}

unsigned long Connection::id() const { return mysql_thread_id(mysql_); }

bool Connection::Alive() const {
  if (broken_) return false;
  pollfd p{static_cast<int>(mysql_get_socket(mysql_)), POLLIN, 0};
  // An idle connection has nothing to read: readable means the server closed it (or sent an
  // error packet before closing).
  return ::poll(&p, 1, 0) == 0;
}

Error Connection::StmtError(MYSQL_STMT* stmt) {
  int code = static_cast<int>(mysql_stmt_errno(stmt));
  if (IsConnectionLost(code)) broken_ = true;
  return DatabaseError(code, mysql_stmt_sqlstate(stmt), mysql_stmt_error(stmt));
}

Error Connection::ConnError() {
  int code = static_cast<int>(mysql_errno(mysql_));
  if (IsConnectionLost(code)) broken_ = true;
  return DatabaseError(code, mysql_sqlstate(mysql_), mysql_error(mysql_));
}

Result<void> Connection::Command(std::string_view sql) {
  if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) return std::unexpected(ConnError());
  if (MYSQL_RES* res = mysql_store_result(mysql_)) mysql_free_result(res);
  return {};
}

Result<MYSQL_STMT*> Connection::PrepareNew(std::string_view sql) {
  MYSQL_STMT* stmt = mysql_stmt_init(mysql_);
  if (!stmt) return std::unexpected(ConnError());
  if (mysql_stmt_prepare(stmt, sql.data(), sql.size()) != 0) {
    Error e = StmtError(stmt);
    mysql_stmt_close(stmt);
    return std::unexpected(e);
  }
  my_bool update_max = 1;
  mysql_stmt_attr_set(stmt, STMT_ATTR_UPDATE_MAX_LENGTH, &update_max);
  return stmt;
}

Result<MYSQL_STMT*> Connection::Prepare(std::string_view sql) {
  if (auto it = index_.find(sql); it != index_.end()) {
    Cached& kept = *it->second;
    // A statement prepared per run checks every time whether its mark has lapsed.
    if (kept.per_run || kept.checked != Long().generation()) {
      kept.checked = Long().generation();
      kept.per_run = Long().Contains(sql);
    }
    lru_.splice(lru_.begin(), lru_, it->second);
    if (!kept.per_run) return kept.stmt;
    // Prepared anew in its entry, which keeps the count of its quick runs.
    mysql_stmt_close(kept.stmt);
    auto fresh = PrepareNew(sql);
    if (!fresh) {
      index_.erase(it);
      lru_.pop_front();
      return fresh;
    }
    kept.stmt = *fresh;
    return kept.stmt;
  }
  auto fresh = PrepareNew(sql);
  if (!fresh) return fresh;
  if (static_cast<int>(lru_.size()) >= cache_size_) {
    Cached& old = lru_.back();
    index_.erase(old.sql);
    mysql_stmt_close(old.stmt);
    lru_.pop_back();
  }
  std::uint64_t generation = Long().generation();
  lru_.push_front(Cached{std::string(sql), *fresh, Long().Contains(sql), generation});
  index_.emplace(lru_.front().sql, lru_.begin());
  return *fresh;
}

Result<Outcome> Connection::Run(std::string_view sql, std::span<const Value> args, const RowSink* on_row, bool& sent) {
  sent = false;
  auto prepared = Prepare(sql);
  if (!prepared) return std::unexpected(prepared.error());
  MYSQL_STMT* stmt = *prepared;
  // Prepare leaves the statement's entry first; it stays while this connection runs it.
  struct MarkLong {
    Cached& entry;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    ~MarkLong() {
      if (std::chrono::steady_clock::now() - started <= kLongRun) {
        // Handed on in steps: the shared count costs a lock.
        if (++entry.quick_runs == kQuickPerPardon) Long().AddQuick(entry.sql, std::exchange(entry.quick_runs, 0));
        return;
      }
      if (Long().Pardons(entry.sql, std::exchange(entry.quick_runs, 0))) return;
      entry.per_run = true;
      Long().Add(entry.sql);
    }
  } mark_long{lru_.front()};

  unsigned long expected = mysql_stmt_param_count(stmt);
  if (expected != args.size())
    return Fail(fmt::format("sql: expected {} arguments, got {}", expected, args.size()));

  Scratch& sc = *scratch_;
  sc.params.resize(args.size());
  sc.ints.resize(args.size());
  sc.doubles.resize(args.size());
  sc.times.resize(args.size());
  sc.lengths.resize(args.size());
  auto& binds = sc.params;
  auto& ints = sc.ints;
  auto& doubles = sc.doubles;
  auto& times = sc.times;
  auto& lengths = sc.lengths;
  for (std::size_t i = 0; i < args.size(); ++i) {
    MYSQL_BIND& b = binds[i];
    std::memset(&b, 0, sizeof b);
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::nullptr_t>) {
            b.buffer_type = MYSQL_TYPE_NULL;
          } else if constexpr (std::is_same_v<T, bool>) {
            ints[i] = v ? 1 : 0;
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &ints[i];
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            ints[i] = v;
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &ints[i];
          } else if constexpr (std::is_same_v<T, std::uint64_t>) {
            ints[i] = static_cast<long long>(v);
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &ints[i];
            b.is_unsigned = 1;
          } else if constexpr (std::is_same_v<T, double>) {
            doubles[i] = v;
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = &doubles[i];
          } else if constexpr (std::is_same_v<T, std::string>) {
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = const_cast<char*>(v.data());
            lengths[i] = v.size();
            b.buffer_length = v.size();
            b.length = &lengths[i];
          } else if constexpr (std::is_same_v<T, Time>) {
            ToMysqlTime(v, zone_, times[i]);
            b.buffer_type = MYSQL_TYPE_DATETIME;
            b.buffer = &times[i];
          }
        },
        args[i].data);
  }
  if (!binds.empty() && mysql_stmt_bind_param(stmt, binds.data()) != 0) return std::unexpected(StmtError(stmt));

  if (mysql_stmt_execute(stmt) != 0) {
    int code = static_cast<int>(mysql_stmt_errno(stmt));
    // "Gone away" comes from a failed write: the server never saw the statement.
    sent = code != CR_SERVER_GONE_ERROR;
    return std::unexpected(StmtError(stmt));
  }
  sent = true;

  Outcome out;
  out.rows.zone = zone_;
  unsigned fields = mysql_stmt_field_count(stmt);
  if (fields == 0) {
    out.affected = static_cast<std::int64_t>(mysql_stmt_affected_rows(stmt));
    out.insert_id = mysql_stmt_insert_id(stmt);
    if (out.insert_id != 0 && out.affected > 1) {
      if (auto_increment_step_ == 0) {
        auto_increment_step_ = 1;
        if (mysql_query(mysql_, "SELECT @@auto_increment_increment") == 0) {
          if (MYSQL_RES* res = mysql_store_result(mysql_)) {
            if (MYSQL_ROW row = mysql_fetch_row(res); row && row[0]) auto_increment_step_ = std::stoull(row[0]);
            mysql_free_result(res);
          }
        } else {
          return std::unexpected(ConnError());
        }
      }
      out.auto_increment_step = auto_increment_step_;
    }
    return out;
  }

  // A sink takes the rows as the server sends them, so a long read never sits in memory whole.
  const bool stream = on_row != nullptr;
  if (!stream && mysql_stmt_store_result(stmt) != 0) return std::unexpected(StmtError(stmt));
  MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
  if (!meta) {
    mysql_stmt_free_result(stmt);
    return std::unexpected(StmtError(stmt));
  }
  MYSQL_FIELD* f = mysql_fetch_fields(meta);
  std::vector<Scratch::Column>& cols = sc.cols;
  cols.resize(fields);
  std::vector<MYSQL_BIND>& rb = sc.results;
  rb.resize(fields);
  out.rows.columns.reserve(fields);
  for (unsigned i = 0; i < fields; ++i) {
    out.rows.columns.emplace_back(f[i].name, f[i].name_length);
    MYSQL_BIND& b = rb[i];
    std::memset(&b, 0, sizeof b);
    Scratch::Column& c = cols[i];
    c.is_null = 0;
    c.length = 0;
    if (IsIntegerType(f[i].type)) {
      c.kind = (f[i].flags & UNSIGNED_FLAG) ? Scratch::Column::Kind::Unsigned : Scratch::Column::Kind::Integer;
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = &c.i;
      b.is_unsigned = c.kind == Scratch::Column::Kind::Unsigned;
    } else if (f[i].type == MYSQL_TYPE_DOUBLE || f[i].type == MYSQL_TYPE_FLOAT) {
      c.kind = Scratch::Column::Kind::Double;
      b.buffer_type = MYSQL_TYPE_DOUBLE;
      b.buffer = &c.d;
    } else if (IsTemporalType(f[i].type)) {
      c.kind = Scratch::Column::Kind::Temporal;
      b.buffer_type = f[i].type == MYSQL_TYPE_NEWDATE ? MYSQL_TYPE_DATE : f[i].type;
      b.buffer = &c.t;
    } else {
      c.kind = Scratch::Column::Kind::Bytes;
      // Unstored rows report no maximum: size for the declared width, within reason; a longer
      // value is fetched on its own below.
      std::size_t width = stream ? std::min<std::size_t>(f[i].length, 64 * 1024) : f[i].max_length;
      if (c.bytes.size() < width + 1) c.bytes.resize(width + 1);
      b.buffer_type = MYSQL_TYPE_STRING;
      b.buffer = c.bytes.data();
      b.buffer_length = c.bytes.size();
    }
    b.length = &c.length;
    b.is_null = &c.is_null;
    b.error = &c.error;
  }
  mysql_free_result(meta);
  if (mysql_stmt_bind_result(stmt, rb.data()) != 0) {
    Error e = StmtError(stmt);
    mysql_stmt_free_result(stmt);
    return std::unexpected(e);
  }

  // With a sink the rows pass one at a time through a one-row set; without, they all stay.
  out.rows.total_rows = static_cast<std::size_t>(mysql_stmt_num_rows(stmt));
  if (on_row) out.rows.cells.reserve(fields);
  else out.rows.cells.reserve(out.rows.total_rows * fields);
  for (;;) {
    int rc = mysql_stmt_fetch(stmt);
    if (rc == MYSQL_NO_DATA) break;
    if (rc == 1) {
      Error e = StmtError(stmt);
      mysql_stmt_free_result(stmt);
      return std::unexpected(e);
    }
    if (on_row) out.rows.cells.clear();
    for (unsigned i = 0; i < fields; ++i) {
      Scratch::Column& c = cols[i];
      if (c.is_null) {
        out.rows.cells.emplace_back(std::monostate{});
        continue;
      }
      switch (c.kind) {
        case Scratch::Column::Kind::Integer:
          out.rows.cells.emplace_back(static_cast<std::int64_t>(c.i));
          break;
        case Scratch::Column::Kind::Unsigned:
          out.rows.cells.emplace_back(static_cast<std::uint64_t>(c.i));
          break;
        case Scratch::Column::Kind::Double:
          out.rows.cells.emplace_back(c.d);
          break;
        case Scratch::Column::Kind::Temporal: {
          WallCell w;
          w.year = static_cast<int>(c.t.year);
          w.month = c.t.month;
          w.day = c.t.day;
          w.hour = c.t.hour;
          w.minute = c.t.minute;
          w.second = c.t.second;
          w.micro = static_cast<unsigned>(c.t.second_part);
          w.negative = c.t.neg;
          w.kind = c.t.time_type == MYSQL_TIMESTAMP_DATE   ? WallCell::Kind::Date
                   : c.t.time_type == MYSQL_TIMESTAMP_TIME ? WallCell::Kind::TimeOfDay
                                                           : WallCell::Kind::DateTime;
          out.rows.cells.emplace_back(w);
          break;
        }
        case Scratch::Column::Kind::Bytes:
          if (c.length > c.bytes.size()) {  // longer than the column's reported maximum
            std::string s(c.length, '\0');
            MYSQL_BIND one;
            std::memset(&one, 0, sizeof one);
            one.buffer_type = MYSQL_TYPE_STRING;
            one.buffer = s.data();
            one.buffer_length = s.size();
            mysql_stmt_fetch_column(stmt, &one, i, 0);
            out.rows.cells.emplace_back(std::move(s));
          } else {
            out.rows.cells.emplace_back(std::string(c.bytes.data(), c.length));
          }
          break;
      }
    }
    ++out.row_count;
    if (on_row)
      if (auto r = (*on_row)(out.rows); !r) {
        while (mysql_stmt_fetch(stmt) != MYSQL_NO_DATA && !mysql_stmt_errno(stmt)) {
        }  // the rest of an unstored result, so the connection can run its next statement
        mysql_stmt_free_result(stmt);
        return std::unexpected(r.error());
      }
  }
  if (on_row) out.rows.cells.clear();
  mysql_stmt_free_result(stmt);
  return out;
}

}  // namespace plindor::orm
