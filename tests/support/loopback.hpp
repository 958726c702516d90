// Listening on 127.0.0.1 for the test doubles: a socket at a free port, and the accept loop that
// serves each connection on a thread of its own until the double stops.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

// The listening socket; its port goes to `port`. Aborts naming `who` when the port can't be had.
int ListenOnLoopback(const char* who, int& port);

// A double's connections, each served on its own thread. Start and Stop from the double's own
// constructor and destructor; the rest is safe from any thread.
class LoopbackServer {
 public:
  LoopbackServer() = default;
  ~LoopbackServer() { Stop(); }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Takes the listening socket and accepts on it until Stop. `serve` runs on the connection's
  // thread; the connection is closed when it returns.
  void Start(int listen_fd, std::function<void(int fd)> serve);
  // Stops accepting, shuts every open connection down so that its reads end, wakes the waits
  // below, joins every thread and closes the listening socket. Called before what `serve` uses
  // goes away.
  void Stop();

  bool stopping() const { return stopping_.load(); }
  // Until Stop, or at most `timeout`: true once stopping.
  bool WaitForStop(std::chrono::milliseconds timeout);
  void WaitForStop();
  int connections() const { return connections_.load(); }  // accepted so far

 private:
  void AcceptLoop();
  void Serve(int fd);

  std::function<void(int)> serve_;
  int listen_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::condition_variable stopped_;
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace testsupport
