/*
 * Answers HTTP requests on a loopback port chosen by the kernel, from a map of canned answers
 * keyed by exact request target. One thread runs Loop, which accepts a connection, lets Handle
 * read one request head and answer it, then closes the socket. Tests change the map and read the
 * recorded requests from their own threads, so answers_ and requests_ are touched only under mu_.
 * The destructor raises stop_, joins the thread and only then closes the listener that thread
 * polls.
 */
#include "tests/support/vandrel/design_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

namespace testsupport::vandrel {

namespace {

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

bool SendAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

DesignServer::DesignServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0)
    throw std::runtime_error("bind or listen failed");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Loop(); });
}

DesignServer::~DesignServer() {
  stop_ = true;
  thread_.join();
  ::close(listen_fd_);
}

void DesignServer::Serve(const std::string& path, std::string body, int status) {
  std::lock_guard lock(mu_);
  // A later call for the same path replaces the earlier answer, whichever method set it.
  answers_[path] = Answer{status, std::move(body)};
}

void DesignServer::ServeSet(const std::string& prefix, const std::vector<DesignTable>& set) {
  // Serve locks for each table, so a request in between can find only part of the set.
  for (const auto& t : set) Serve(prefix + t.remote, t.content);
}

void DesignServer::Fail(const std::string& path, int status) { Serve(path, "", status); }

void DesignServer::Redirect(const std::string& path, const std::string& location) {
  std::lock_guard lock(mu_);
  answers_[path] = Answer{302, "", std::chrono::milliseconds(0), 0, location};
}

void DesignServer::Trickle(const std::string& path, std::chrono::milliseconds interval, std::size_t limit) {
  std::lock_guard lock(mu_);
  answers_[path] = Answer{200, "", interval, limit};
}

std::vector<RecordedRequest> DesignServer::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::vector<std::string> DesignServer::Targets() const {
  std::vector<std::string> out;
  // Requests takes mu_ itself; locking it here too would deadlock.
  for (const auto& r : Requests()) out.push_back(r.target);
  return out;
}

void DesignServer::Loop() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // Waking every 50 ms lets the loop notice stop_ when no client comes.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    Handle(fd);
    ::close(fd);
  }
}

void DesignServer::Handle(int fd) {
  // A silent client would otherwise hold the only thread, and with it the destructor, for good.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    head.append(buf, static_cast<std::size_t>(n));
  }
  RecordedRequest req;
  std::size_t eol = head.find("\r\n");
  std::string line = head.substr(0, eol);
  std::size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  if (sp1 == std::string::npos || sp2 == sp1) return;
  req.method = line.substr(0, sp1);
  // For "GET /a.json HTTP/1.1" the blanks are at 3 and 11, so the target is the 7 characters from
  // 4.
  req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  for (std::size_t at = eol + 2; at < head.size();) {
    std::size_t end = head.find("\r\n", at);
    // An empty line ends the headers.
    if (end == std::string::npos || end == at) break;
    std::string h = head.substr(at, end - at);
    std::size_t colon = h.find(':');
    if (colon != std::string::npos) {
      std::string name = h.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::size_t v = h.find_first_not_of(' ', colon + 1);
      req.headers[name] = v == std::string::npos ? "" : h.substr(v);
    }
    at = end + 2;
  }
  Answer answer{404, "404 page not found\n"};
  {
    std::lock_guard lock(mu_);
    // Recorded before the answer goes out, so a client that has its answer finds its request in
    // the list.
    requests_.push_back(req);
    // Copied, so that sending happens without the lock and a test can change answers meanwhile.
    if (auto it = answers_.find(req.target); it != answers_.end()) answer = it->second;
  }
  if (answer.trickle.count() > 0) {
    if (!SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(answer.trickle_limit) +
                         "\r\nConnection: close\r\n\r\n"))
      return;
    // The head promised trickle_limit bytes; leaving early because of stop_ gives the client a
    // body that is too short.
    for (std::size_t i = 0; i < answer.trickle_limit && !stop_; ++i) {
      std::this_thread::sleep_for(answer.trickle);
      if (!SendAll(fd, "x")) return;
    }
    return;
  }
  std::string location = answer.location.empty() ? "" : "\r\nLocation: " + answer.location;
  SendAll(fd, "HTTP/1.1 " + std::to_string(answer.status) + " " + Reason(answer.status) + location +
                  "\r\nContent-Length: " + std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n" +
                  answer.body);
}

}  // namespace testsupport::vandrel
