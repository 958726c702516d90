#include "plindor/platform/redis/client.hpp"

#include "plindor/platform/narrow.hpp"
#include "plindor/platform/processors.hpp"

#include <fmt/format.h>
#include <hiredis/hiredis.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>
#include <string_view>

namespace plindor::redis {

// Outside the anonymous namespace: Client::Pool holds these.
struct ContextDeleter {
  void operator()(redisContext* c) const { redisFree(c); }
};
using Context = std::unique_ptr<redisContext, ContextDeleter>;

namespace {

struct ReplyDeleter {
  void operator()(redisReply* r) const { freeReplyObject(r); }
};
using RawReply = std::unique_ptr<redisReply, ReplyDeleter>;

timeval ToTimeval(std::chrono::milliseconds ms) {
  return timeval{static_cast<time_t>(ms.count() / 1000), static_cast<suseconds_t>(ms.count() % 1000 * 1000)};
}

Reply Convert(const redisReply* r) {
  Reply out;
  switch (r->type) {
    case REDIS_REPLY_STATUS:
      out.type = Reply::Type::Status;
      out.str.assign(r->str, r->len);
      break;
    case REDIS_REPLY_INTEGER:
      out.type = Reply::Type::Integer;
      out.integer = r->integer;
      break;
    case REDIS_REPLY_STRING:
      out.type = Reply::Type::String;
      out.str.assign(r->str, r->len);
      break;
    case REDIS_REPLY_ARRAY:
      out.type = Reply::Type::Array;
      for (size_t i = 0; i < r->elements; ++i) out.elements.push_back(Convert(r->element[i]));
      break;
    default:
      break;
  }
  return out;
}

// A failure of the connection (as opposed to an error reply of the server).
struct Broken {
  std::string message;
};

}  // namespace

unsigned ParseDb(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
  return value;
}

struct Client::Pool {
  std::mutex mutex;
  std::condition_variable released;
  std::vector<Context> idle;
  int open = 0;  // idle plus lent out
};

Client::Client(Options options)
    : options_(std::move(options)), pool_(std::make_unique<Pool>()), bound_("Redis", options_.waiting) {
  // hiredis writes the set-up commands with write(): a server that closed the connection must
  // give EPIPE, which the caller sees as an error, not end the process.
  static const bool sigpipe_ignored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  (void)sigpipe_ignored;
  if (options_.addr.empty()) options_.addr = "localhost:6379";
  // Ten per processor; a count past int (never seen) takes the largest pool.
  if (options_.pool_size <= 0)
    options_.pool_size = Narrow<int>(std::uint64_t{10} * UsableProcessors()).value_or(std::numeric_limits<int>::max());
}

Client::~Client() = default;

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds Left(Clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

void SetError(redisContext* c, int err, const char* text) {
  c->err = err;
  std::snprintf(c->errstr, sizeof c->errstr, "%s", text);
}

// Waits until the socket is ready for `events`; false once the deadline has passed first.
bool Ready(redisContext* c, short events, Clock::time_point deadline) {
  for (;;) {
    auto left = Left(deadline).count();
    if (left <= 0) {
      SetError(c, REDIS_ERR_IO, events == POLLOUT ? "write: i/o timeout" : "read: i/o timeout");
      return false;
    }
    pollfd p{c->fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) {
      SetError(c, REDIS_ERR_IO, std::strerror(errno));
      return false;
    }
  }
}

// Writes the whole command and reads its answer, both by the deadline. `sent` stays false while
// no byte of the command has left, so the caller knows the server cannot have run it.
RawReply Exchange(redisContext* c, const std::vector<const char*>& argv, const std::vector<size_t>& lens, bool& sent,
                  Clock::time_point deadline) {
  sent = false;
  char* text = nullptr;
  int len = redisFormatCommandArgv(&text, static_cast<int>(argv.size()), const_cast<const char**>(argv.data()), lens.data());
  if (len < 0) {
    SetError(c, REDIS_ERR_OOM, "out of memory");
    return nullptr;
  }
  std::string_view left(text, static_cast<size_t>(len));
  while (!left.empty()) {
    if (!Ready(c, POLLOUT, deadline)) {
      redisFreeCommand(text);
      return nullptr;
    }
    ssize_t n = ::send(c->fd, left.data(), left.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) {
      c->err = REDIS_ERR_IO;
      std::snprintf(c->errstr, sizeof c->errstr, "write: %s", n < 0 ? std::strerror(errno) : "connection closed");
      redisFreeCommand(text);
      return nullptr;
    }
    sent = true;
    left.remove_prefix(static_cast<size_t>(n));
  }
  redisFreeCommand(text);
  // Waiting here rather than in a blocking read keeps the deadline however the answer trickles in.
  void* reply = nullptr;
  for (;;) {
    if (redisGetReplyFromReader(c, &reply) != REDIS_OK) return nullptr;
    if (reply) return RawReply(static_cast<redisReply*>(reply));
    if (!Ready(c, POLLIN, deadline)) return nullptr;
    if (redisBufferRead(c) != REDIS_OK) return nullptr;
  }
}

RawReply Exchange(redisContext* c, const std::vector<std::string>& args, bool& sent, Clock::time_point deadline) {
  std::vector<const char*> argv;
  std::vector<size_t> lens;
  for (const auto& a : args) {
    argv.push_back(a.data());
    lens.push_back(a.size());
  }
  return Exchange(c, argv, lens, sent, deadline);
}

Result<Context> Dial(const Options& o, Clock::time_point deadline) {
  std::string host = o.addr;
  int port = 6379;
  if (auto colon = o.addr.rfind(':'); colon != std::string::npos) {
    host = o.addr.substr(0, colon);
    port = std::atoi(o.addr.c_str() + colon + 1);
  }
  if (host.empty()) host = "localhost";
  auto connect = std::min(o.connect_timeout, Left(deadline));
  if (connect.count() <= 0) return Fail("dial tcp " + o.addr + ": i/o timeout");
  Context c(redisConnectWithTimeout(host.c_str(), port, ToTimeval(connect)));
  if (!c) return Fail("redis: out of memory");
  if (c->err) return Fail(std::string("dial tcp ") + o.addr + ": " + c->errstr);
  redisEnableKeepAlive(c.get());
  auto setup = [&](const std::vector<std::string>& args) -> Result<void> {
    bool sent = false;
    RawReply r = Exchange(c.get(), args, sent, deadline);
    if (!r) return Fail(std::string("redis ") + o.addr + ": " + c->errstr);
    if (r->type == REDIS_REPLY_ERROR) return Fail(std::string(r->str, r->len));
    return {};
  };
  if (!o.password.empty())
    if (auto r = setup({"AUTH", o.password}); !r) return std::unexpected(r.error());
  if (o.db != 0)
    if (auto r = setup({"SELECT", std::to_string(o.db)}); !r) return std::unexpected(r.error());
  return c;
}

// Commands that change nothing on the server: sending one of them twice is harmless.
bool IsReadOnly(std::string_view name) {
  static constexpr std::string_view kReadOnly[] = {
      "BITCOUNT", "BITPOS", "DBSIZE", "ECHO", "EXISTS", "GET", "GETBIT", "GETRANGE", "HEXISTS", "HGET",
      "HGETALL", "HKEYS", "HLEN", "HMGET", "HSCAN", "HSTRLEN", "HVALS", "KEYS", "LINDEX", "LLEN",
      "LRANGE", "MGET", "PING", "PTTL", "SCAN", "SCARD", "SISMEMBER", "SMEMBERS", "SMISMEMBER", "SSCAN",
      "STRLEN", "TIME", "TTL", "TYPE", "ZCARD", "ZCOUNT", "ZLEXCOUNT", "ZMSCORE", "ZRANGE", "ZRANGEBYLEX",
      "ZRANGEBYSCORE", "ZRANK", "ZREVRANGE", "ZREVRANGEBYLEX", "ZREVRANGEBYSCORE", "ZREVRANK", "ZSCAN", "ZSCORE",
  };
  std::string upper(name);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return std::find(std::begin(kReadOnly), std::end(kReadOnly), upper) != std::end(kReadOnly);
}

// An idle connection has nothing to read: readable means the server closed it, or sent what
// nobody asked for; either way it must not carry the next command.
bool IdleAndOpen(const redisContext* c) {
  pollfd p{c->fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

}  // namespace

Result<Reply> Client::Do(const std::vector<std::string>& args) const {
  if (args.empty()) return Fail("redis: empty command");
  // One deadline for the whole call: the wait for a place and each attempt's waits come out of
  // it, so a stalled server costs a caller call_timeout, not that once per wait and per resend.
  const Clock::time_point deadline = Clock::now() + options_.call_timeout;
  auto place = bound_.Enter(deadline);
  if (!place) return std::unexpected(place.error());
  // A command that may have reached the server is sent again only when running it twice is
  // harmless: a write whose answer was late may well have run.
  const bool resendable = IsReadOnly(args[0]);

  Error last;
  for (int attempt = 0; attempt <= options_.max_retries; ++attempt) {
    if (attempt > 0 && Left(deadline).count() <= 0) break;
    // Take an idle connection that is still open, or open a new one while under the pool size.
    Context conn;
    for (;;) {
      {
        std::unique_lock lock(pool_->mutex);
        if (!pool_->released.wait_until(lock, deadline, [&] {
              return !pool_->idle.empty() || pool_->open < options_.pool_size;
            }))
          return Fail(fmt::format("redis {}: no connection free within {} ms", options_.addr,
                                  options_.call_timeout.count()));
        if (!pool_->idle.empty()) {
          conn = std::move(pool_->idle.back());
          pool_->idle.pop_back();
        } else {
          ++pool_->open;
        }
      }
      if (!conn || IdleAndOpen(conn.get())) break;
      conn.reset();  // closed by the server while idle: nothing was sent on it
      std::lock_guard lock(pool_->mutex);
      --pool_->open;
      pool_->released.notify_one();
    }
    if (!conn) {
      auto dialed = Dial(options_, deadline);
      if (!dialed) {
        std::lock_guard lock(pool_->mutex);
        --pool_->open;
        pool_->released.notify_one();
        last = dialed.error();
        continue;
      }
      conn = std::move(*dialed);
    }

    bool sent = false;
    RawReply raw = Exchange(conn.get(), args, sent, std::min(deadline, Clock::now() + options_.command_timeout));
    bool broken = !raw || conn->err != 0;
    Result<Reply> result;
    if (broken) {
      last = Error(std::string("redis ") + options_.addr + ": " + (conn->errstr[0] ? conn->errstr : "connection lost"));
    } else if (raw->type == REDIS_REPLY_ERROR) {
      result = Fail(std::string(raw->str, raw->len));
    } else {
      result = Convert(raw.get());
    }
    {
      std::lock_guard lock(pool_->mutex);
      if (broken) {
        --pool_->open;  // dropped: after a failure its stream may be out of step
      } else {
        pool_->idle.push_back(std::move(conn));
      }
      pool_->released.notify_one();
    }
    if (!broken) return result;
    if (sent && !resendable) break;
  }
  return std::unexpected(last);
}

Result<void> Client::Ping() const {
  auto r = Do({"PING"});
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace plindor::redis
