// An object-store stand-in on loopback (plain HTTP): serves objects by key (a missing one 404
// with the store's XML error; faulty and cut-short objects on request) and checks each request's
// signature against the secret key as the real service does, from what it actually received.
// Records every request with the outcome of that check, and the most it answered at once. Put
// objects before use.
#pragma once

#include "tests/support/http_double.hpp"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>

namespace testsupport {

struct CosRequest {
  RecordedRequest request;
  bool signature_ok = false;
  std::string why;  // when not ok
};

class CosDouble {
 public:
  CosDouble(std::string secret_id, std::string secret_key);

  std::string url() const { return server_->url(); }
  void Put(const std::string& key, std::string content);
  // The object answers 500 with the store's XML error.
  void PutFault(const std::string& key);
  // The object announces all of `content` but its answer breaks off after `sent` bytes.
  void PutCutShort(const std::string& key, std::string content, std::size_t sent);
  std::vector<CosRequest> Requests() const;
  // Every answer waits this long first, so that requests of concurrent readers overlap.
  void SetDelay(std::chrono::milliseconds delay);
  // The most requests it has been answering at one time.
  int PeakInFlight() const;

 private:
  Reply Handle(const RecordedRequest& r);
  Reply Answer(const RecordedRequest& r);
  bool Verify(const RecordedRequest& r, std::string* why) const;

  std::string secret_id_, secret_key_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> objects_;
  std::map<std::string, Reply> special_;  // answers other than the plain object
  std::vector<CosRequest> seen_;
  std::chrono::milliseconds delay_{0};
  std::atomic<int> in_flight_{0}, peak_{0};
  std::unique_ptr<HttpDouble> server_;
};

}  // namespace testsupport
