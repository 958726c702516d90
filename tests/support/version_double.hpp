// A test double of the version service on loopback: GET "version/index" and "version/scan" and
// POST "version/update" answer the reply set for their path (404 otherwise), and every request
// is recorded. Set replies before requests arrive; Requests() is safe from the test thread.
#pragma once

#include "tests/support/http_double.hpp"

#include <map>
#include <mutex>
#include <string>

namespace testsupport {

class VersionDouble {
 public:
  VersionDouble()
      : http_([this](const RecordedRequest& r) {
          std::lock_guard lock(mutex_);
          auto it = replies_.find(r.path);
          return it == replies_.end() ? Reply{.status = 404, .reason = "Not Found", .body = "404 page not found"}
                                      : it->second;
        }) {}
  // path: "/version/index", "/version/scan" or "/version/update".
  void Set(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
  }
  // A JSON reply with status 200.
  void SetJson(const std::string& path, const std::string& body) {
    Set(path, Reply{.headers = {{"Content-Type", "application/json"}}, .body = body});
  }
  std::string url() const { return http_.url(); }
  std::vector<RecordedRequest> Requests() const { return http_.Requests(); }

 private:
  std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  HttpDouble http_;  // last: stops before the replies go
};

}  // namespace testsupport
