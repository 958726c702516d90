// A loopback HTTP server standing in for the design-table download servers: it answers GET
// requests from a table of paths (404 for any other), and records every request it received.
// One connection at a time, closed after each answer. Safe to share between threads.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/vandrel/design_set.hpp"

namespace testsupport::vandrel {

struct RecordedRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
};

class DesignServer {
 public:
  DesignServer();
  ~DesignServer();
  DesignServer(const DesignServer&) = delete;
  DesignServer& operator=(const DesignServer&) = delete;

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void Serve(const std::string& path, std::string body, int status = 200);
  // Every table of the set under prefix + remote name.
  void ServeSet(const std::string& prefix, const std::vector<DesignTable>& set);
  // Answers path with the status and no table.
  void Fail(const std::string& path, int status);
  // Answers path with a 302 pointing at location.
  void Redirect(const std::string& path, const std::string& location);
  // Sends the head of a 200 answer for path, then one body byte every interval until the
  // client gives up or limit bytes went out.
  void Trickle(const std::string& path, std::chrono::milliseconds interval, std::size_t limit);

  std::vector<RecordedRequest> Requests() const;
  std::vector<std::string> Targets() const;

 private:
  struct Answer {
    int status = 200;
    std::string body;
    std::chrono::milliseconds trickle{0};
    std::size_t trickle_limit = 0;
    std::string location;
  };
  void Loop();
  void Handle(int fd);

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::map<std::string, Answer> answers_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

}  // namespace testsupport::vandrel
