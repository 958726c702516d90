/*
 * Plays a Redis server whose answers come from a handler. On a connection, Serve reads commands
 * through a Reader, which buffers received bytes until a whole command is there; it records the
 * command, asks the handler and sends the reply bytes. The connection threads share commands_
 * under mutex_, and the destructor stops the server while that state still exists.
 */
#include "tests/support/redis_double.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace testsupport {

namespace {

struct Reader {
  int fd;
  std::string buffer;

  bool Fill() {
    char chunk[4096];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
  }
  bool Line(std::string& out) {
    size_t end;
    while ((end = buffer.find("\r\n")) == std::string::npos)
      if (!Fill()) return false;
    out = buffer.substr(0, end);
    buffer.erase(0, end + 2);
    return true;
  }
  // One command in the multi-bulk form the client sends: *N, then N times $len and the bytes.
  bool Command(RedisDouble::Command& out) {
    std::string line;
    if (!Line(line) || line.size() < 2 || line[0] != '*') return false;
    int n = std::atoi(line.c_str() + 1);
    out.clear();
    for (int i = 0; i < n; ++i) {
      if (!Line(line) || line.size() < 2 || line[0] != '$') return false;
      size_t len = std::strtoul(line.c_str() + 1, nullptr, 10);
      // The extra 2 covers the closing CRLF: for $3 and GET it waits for 5 bytes, keeps 3 and
      // drops 5. Taking bytes by length lets a value hold CRLF itself.
      while (buffer.size() < len + 2)
        if (!Fill()) return false;
      out.push_back(buffer.substr(0, len));
      buffer.erase(0, len + 2);
    }
    // An empty command ends the connection, so Serve and Count can rely on element 0.
    return !out.empty();
  }
};

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

RedisDouble::RedisDouble(Handler handler) : handler_(std::move(handler)) {
  server_.Start(ListenOnLoopback("RedisDouble", port_), [this](int fd) { Serve(fd); });
}

RedisDouble::~RedisDouble() { server_.Stop(); }

std::vector<RedisDouble::Command> RedisDouble::Commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

int RedisDouble::Count(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(commands_.begin(), commands_.end(),
                                        [&](const Command& c) { return Upper(c[0]) == name; }));
}

void RedisDouble::Serve(int fd) {
  Reader r{fd};
  Command command;
  while (!server_.stopping() && r.Command(command)) {
    int earlier = 0;
    {
      std::lock_guard lock(mutex_);
      std::string name = Upper(command[0]);
      // Counted before the push and over all connections: the first GET is given 0, the second 1.
      for (const Command& c : commands_) earlier += Upper(c[0]) == name;
      commands_.push_back(command);
    }
    // Called without mutex_, so the handler may use Commands or Count.
    RedisAnswer answer = handler_(command, earlier);
    // Waits on the server instead of sleeping, so Stop cuts a long delay short.
    if (answer.delay.count() > 0) server_.WaitForStop(answer.delay);
    if (server_.stopping()) break;
    if (::send(fd, answer.resp.data(), answer.resp.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer.resp.size()))
      break;
    if (answer.close_after) break;
  }
}

}  // namespace testsupport
