#include "plindor/platform/redis/client.hpp"

#include "plindor/platform/narrow.hpp"
#include "plindor/platform/processors.hpp"

#include <hiredis/hiredis.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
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

Client::Client(Options options) : options_(std::move(options)), pool_(std::make_unique<Pool>()) {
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

Result<Context> Dial(const Options& o) {
  std::string host = o.addr;
  int port = 6379;
  if (auto colon = o.addr.rfind(':'); colon != std::string::npos) {
    host = o.addr.substr(0, colon);
    port = std::atoi(o.addr.c_str() + colon + 1);
  }
  if (host.empty()) host = "localhost";
  Context c(redisConnectWithTimeout(host.c_str(), port, ToTimeval(o.connect_timeout)));
  if (!c) return Fail("redis: out of memory");
  if (c->err) return Fail(std::string("dial tcp ") + o.addr + ": " + c->errstr);
  redisSetTimeout(c.get(), ToTimeval(o.command_timeout));
  redisEnableKeepAlive(c.get());
  auto setup = [&](std::vector<std::string> args) -> Result<void> {
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (const auto& a : args) {
      argv.push_back(a.data());
      lens.push_back(a.size());
    }
    RawReply r(static_cast<redisReply*>(redisCommandArgv(c.get(), static_cast<int>(argv.size()), argv.data(), lens.data())));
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

}  // namespace

namespace {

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

// Writes the whole command and reads its answer. `sent` stays false while no byte of the
// command has left, so the caller knows the server cannot have run it.
RawReply Exchange(redisContext* c, const std::vector<const char*>& argv, const std::vector<size_t>& lens, bool& sent) {
  sent = false;
  char* text = nullptr;
  int len = redisFormatCommandArgv(&text, static_cast<int>(argv.size()), const_cast<const char**>(argv.data()), lens.data());
  if (len < 0) {
    c->err = REDIS_ERR_OOM;
    std::snprintf(c->errstr, sizeof c->errstr, "out of memory");
    return nullptr;
  }
  std::string_view left(text, static_cast<size_t>(len));
  while (!left.empty()) {
    ssize_t n = ::send(c->fd, left.data(), left.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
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
  void* reply = nullptr;
  if (redisGetReply(c, &reply) != REDIS_OK) return nullptr;
  return RawReply(static_cast<redisReply*>(reply));
}

}  // namespace

Result<Reply> Client::Do(const std::vector<std::string>& args) const {
  if (args.empty()) return Fail("redis: empty command");
  std::vector<const char*> argv;
  std::vector<size_t> lens;
  for (const auto& a : args) {
    argv.push_back(a.data());
    lens.push_back(a.size());
  }
  // A command that may have reached the server is sent again only when running it twice is
  // harmless: a write whose answer was late may well have run.
  const bool resendable = IsReadOnly(args[0]);

  Error last;
  for (int attempt = 0; attempt <= options_.max_retries; ++attempt) {
    // Take an idle connection that is still open, or open a new one while under the pool size.
    Context conn;
    for (;;) {
      {
        std::unique_lock lock(pool_->mutex);
        auto wait = options_.command_timeout + std::chrono::seconds(1);
        if (!pool_->released.wait_for(lock, wait, [&] {
              return !pool_->idle.empty() || pool_->open < options_.pool_size;
            }))
          return Fail("redis: connection pool timeout");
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
      auto dialed = Dial(options_);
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
    RawReply raw = Exchange(conn.get(), argv, lens, sent);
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
