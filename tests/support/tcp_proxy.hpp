// A TCP proxy on 127.0.0.1 in front of one loopback server, for tests of a client whose
// connection stalls: it forwards both ways until told to hold one or both directions (what
// arrives then stays unread, as on a frozen link), and can cut every connection it carries (then
// go on holding, as a server that stopped answering).
// The controls are safe from any thread; one thread of its own forwards.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class TcpProxy {
 public:
  enum class Hold {
    kNothing,
    kBoth,     // nothing passes
    kReplies,  // the client's bytes reach the server, the server's answers stay unread
  };

  explicit TcpProxy(int server_port);
  ~TcpProxy();
  TcpProxy(const TcpProxy&) = delete;
  TcpProxy& operator=(const TcpProxy&) = delete;

  int port() const { return port_; }
  // "nats://127.0.0.1:<port>".
  std::string NatsUrl() const;

  // Returns once the forwarding follows it.
  void SetHold(Hold hold);
  // Closes every connection it carries, losing what they held, and from then on holds `then`
  // (forwards everything by default). Returns once they are closed.
  void Cut(Hold then = Hold::kNothing);
  // While nothing passes, waits until at least `n` connections have a client waiting on the
  // server: bytes it sent are held, or it connected during the hold (the servers behind this
  // speak first). False when that does not come within `timeout`.
  bool WaitForWaiting(std::size_t n, std::chrono::milliseconds timeout);

 private:
  void Run();

  const int server_port_;
  int port_ = 0;
  int listen_fd_ = -1;
  std::mutex mu_;
  std::condition_variable applied_cv_;
  Hold hold_ = Hold::kNothing;
  bool cut_ = false;
  Hold after_cut_ = Hold::kNothing;
  std::uint64_t requested_ = 0, applied_ = 0;  // changes asked for, and taken up by the thread
  std::size_t waiting_ = 0;                       // connections with a client waiting, while held
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace testsupport
