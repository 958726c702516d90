// A Redis client over hiredis: a pool of connections to one server, opened on demand. A call keeps
// one deadline in all (waiting for a connection, connecting, sending, the answer and any resend),
// and only so many request chains call at once (PeerBound). A pooled connection the server closed
// is replaced before anything is sent on it. A command that fails on a broken connection is sent
// again on a fresh one only when it never left or changes nothing (a read): a write whose answer
// came too late may have run. Safe to share between threads.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/tasks/peer_bound.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plindor::redis {

struct Options {
  std::string addr;      // "host:port"; empty: localhost:6379
  std::string password;  // empty: no AUTH
  unsigned db = 0;
  std::chrono::milliseconds connect_timeout{5'000};
  std::chrono::milliseconds command_timeout{3'000};  // one exchange's answer
  int pool_size = 0;     // 0: ten per usable processor
  int max_retries = 1;   // further attempts after a failure of the connection (reads, or unsent)
  // The whole call, from waiting for a connection to the last attempt's answer; a resend
  // is made only within it.
  std::chrono::milliseconds call_timeout{3'000};
  tasks::PeerLimits waiting;  // chains in calls at once
};

struct Reply {
  enum class Type { Nil, Status, Integer, String, Array };
  Type type = Type::Nil;
  std::int64_t integer = 0;
  std::string str;  // String and Status
  std::vector<Reply> elements;

  bool IsNil() const { return type == Type::Nil; }
};

// The database number as Redis keys give it: an unsigned decimal; anything else means 0.
unsigned ParseDb(std::string_view text);

class Client {
 public:
  explicit Client(Options options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // One command, e.g. Do({"ZREVRANGE", key, "0", "99", "WITHSCORES"}). An error reply of the
  // server is an error; so is a failure of the connection (a time-out included) that may not be
  // retried, or that lasts through the retries, and the busy error (tasks::kPeerBusyCode) at
  // once when the chain's kind holds its bound.
  Result<Reply> Do(const std::vector<std::string>& args) const;
  Result<void> Ping() const;

  const std::string& addr() const { return options_.addr; }

 private:
  struct Pool;
  Options options_;
  std::unique_ptr<Pool> pool_;
  mutable tasks::PeerBound bound_;
};

}  // namespace plindor::redis
