/*
 * Relays TCP streams between clients and one loopback server on a single thread. The control calls
 * do not touch the links: they set fields under mu_, raise requested_ and sleep on applied_cv_
 * until Run has copied that number into applied_ at the top of a round. Run keeps its links in a
 * local vector, so forwarding needs no lock. The destructor joins the thread before it closes the
 * listener.
 */
#include "tests/support/tcp_proxy.hpp"

#include "tests/support/loopback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <vector>

namespace testsupport {

namespace {

int ConnectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    n -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Moves what `from` has to `to`; false when either end is gone.
bool Forward(int from, int to) {
  std::array<char, 64 * 1024> buf;
  ssize_t n = ::recv(from, buf.data(), buf.size(), 0);
  return n > 0 && SendAll(to, buf.data(), static_cast<std::size_t>(n));
}

struct Link {
  int client, server;
  bool opened_held = false;
  void Close() const {
    ::close(client);
    ::close(server);
  }
};

}  // namespace

TcpProxy::TcpProxy(int server_port) : server_port_(server_port) {
  listen_fd_ = ListenOnLoopback("tcp proxy", port_);
  thread_ = std::thread([this] { Run(); });
}

TcpProxy::~TcpProxy() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  thread_.join();
  ::close(listen_fd_);
}

std::string TcpProxy::NatsUrl() const { return "nats://127.0.0.1:" + std::to_string(port_); }

void TcpProxy::SetHold(Hold hold) {
  std::unique_lock lock(mu_);
  hold_ = hold;
  // The number is this call's ticket: Run copies requested_ into applied_ only after it has read
  // the new hold, so reaching it means that no round under the old hold is still forwarding.
  std::uint64_t change = ++requested_;
  applied_cv_.wait(lock, [&] { return applied_ >= change; });
}

void TcpProxy::Cut(Hold then) {
  std::unique_lock lock(mu_);
  cut_ = true;
  after_cut_ = then;
  std::uint64_t change = ++requested_;
  applied_cv_.wait(lock, [&] { return applied_ >= change; });
}

bool TcpProxy::WaitForWaiting(std::size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return applied_cv_.wait_for(lock, timeout, [&] { return waiting_ >= n; });
}

void TcpProxy::Run() {
  std::vector<Link> links;
  std::vector<pollfd> fds;
  for (;;) {
    Hold hold;
    {
      std::lock_guard lock(mu_);
      if (stop_) break;
      // Closed before applied_ moves below, so Cut returns only when the sockets are gone.
      if (cut_) {
        for (const Link& l : links) l.Close();
        links.clear();
        hold_ = after_cut_;
        cut_ = false;
      }
      hold = hold_;
      if (applied_ != requested_) {
        applied_ = requested_;
        applied_cv_.notify_all();
      }
    }
    // A held end is left out of the poll altogether: its data stays unread, its hang-up unseen.
    bool requests = hold != Hold::kBoth;
    bool replies = hold == Hold::kNothing;
    std::size_t waiting = 0;
    for (Link& l : links) {
      int unread = 0;
      // A link opened during a full hold counts as waiting without any bytes; the mark goes once
      // requests pass again.
      if (requests) l.opened_held = false;
      else if (l.opened_held || (::ioctl(l.client, FIONREAD, &unread) == 0 && unread > 0)) ++waiting;
    }
    {
      std::lock_guard lock(mu_);
      if (waiting != waiting_) {
        waiting_ = waiting;
        applied_cv_.notify_all();
      }
    }
    fds.assign(1, pollfd{listen_fd_, POLLIN, 0});
    for (const Link& l : links) {
      // poll skips a negative descriptor and leaves its revents at 0, so the layout stays fixed:
      // link i sits at 1 + 2i and 2 + 2i, link 1 at 3 and 4.
      fds.push_back({requests ? l.client : -1, POLLIN, 0});
      fds.push_back({replies ? l.server : -1, POLLIN, 0});
    }
    // The 10 ms limit bounds how long a control call or the destructor waits while nothing
    // arrives.
    if (::poll(fds.data(), fds.size(), 10) <= 0) continue;
    std::vector<Link> kept;
    for (std::size_t i = 0; i < links.size(); ++i) {
      const Link& l = links[i];
      bool ok = true;
      if (fds[1 + 2 * i].revents) ok = Forward(l.client, l.server);
      if (ok && fds[2 + 2 * i].revents) ok = Forward(l.server, l.client);
      if (ok) kept.push_back(l);
      else l.Close();
    }
    links.swap(kept);
    // New links join after the pass above, because fds has no entries for them yet.
    if (fds[0].revents & POLLIN) {
      int client = ::accept(listen_fd_, nullptr, nullptr);
      if (client < 0) continue;
      int server = ConnectLoopback(server_port_);
      if (server < 0) ::close(client);
      else links.push_back({client, server, !requests});
    }
  }
  for (const Link& l : links) l.Close();
}

}  // namespace testsupport
