// A small Redis server on 127.0.0.1 for tests of the client's failure handling: it reads RESP
// commands, records each one, and answers through a handler that may delay its answer or close
// the connection after it. One thread per connection. Commands() is safe to read while it runs.
#pragma once

#include "tests/support/loopback.hpp"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

struct RedisAnswer {
  std::string resp = "+OK\r\n";            // sent as it stands: "+PONG\r\n", ":1\r\n", "$-1\r\n"
  std::chrono::milliseconds delay{0};      // waited before the answer is sent
  bool close_after = false;                // the server closes the connection after answering
};

class RedisDouble {
 public:
  using Command = std::vector<std::string>;
  // Called with each command and how many commands of that name arrived before it.
  using Handler = std::function<RedisAnswer(const Command& command, int earlier_of_name)>;
  explicit RedisDouble(Handler handler);
  ~RedisDouble();
  RedisDouble(const RedisDouble&) = delete;
  RedisDouble& operator=(const RedisDouble&) = delete;

  std::string addr() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<Command> Commands() const;
  // How many commands of that name (upper case) arrived.
  int Count(const std::string& name) const;
  int connections() const { return server_.connections(); }

 private:
  void Serve(int fd);

  Handler handler_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Command> commands_;
  LoopbackServer server_;
};

}  // namespace testsupport
