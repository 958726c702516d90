#include "tests/support/redis_double.hpp"
#include "tests/support/loopback.hpp"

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
      while (buffer.size() < len + 2)
        if (!Fill()) return false;
      out.push_back(buffer.substr(0, len));
      buffer.erase(0, len + 2);
    }
    return !out.empty();
  }
};

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

RedisDouble::RedisDouble(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = ListenOnLoopback("RedisDouble", port_);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

RedisDouble::~RedisDouble() {
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    stopped_.notify_all();
  }
  for (auto& t : workers_) t.join();
  ::close(listen_fd_);
}

std::vector<RedisDouble::Command> RedisDouble::Commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

int RedisDouble::Count(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(commands_.begin(), commands_.end(),
                                        [&](const Command& c) { return Upper(c[0]) == name; }));
}

void RedisDouble::AcceptLoop() {
  while (!stopping_) {
    int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    ++connections_;
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

void RedisDouble::Serve(int fd) {
  Reader r{fd};
  Command command;
  while (!stopping_ && r.Command(command)) {
    int earlier = 0;
    {
      std::lock_guard lock(mutex_);
      std::string name = Upper(command[0]);
      for (const Command& c : commands_) earlier += Upper(c[0]) == name;
      commands_.push_back(command);
    }
    RedisAnswer answer = handler_(command, earlier);
    if (answer.delay.count() > 0) {
      std::unique_lock lock(mutex_);
      stopped_.wait_for(lock, answer.delay, [this] { return stopping_.load(); });
    }
    if (stopping_) break;
    if (::send(fd, answer.resp.data(), answer.resp.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer.resp.size()))
      break;
    if (answer.close_after) break;
  }
  std::lock_guard lock(mutex_);
  open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
  ::close(fd);
}

}  // namespace testsupport
