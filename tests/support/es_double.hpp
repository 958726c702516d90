// An Elasticsearch stand-in over HTTPS on loopback, with its own test CA: answers the
// server-information request, and search/count requests with the answers a test sets per path
// (404 index_not_found otherwise). Records every request. Set answers before sending requests.
#pragma once

#include "tests/support/http_double.hpp"
#include "tests/support/process.hpp"
#include "tests/support/tls_ca.hpp"

#include <map>
#include <memory>
#include <string>

namespace testsupport {

class EsDouble {
 public:
  // username/password: the basic credentials it accepts; empty accepts any request.
  explicit EsDouble(std::string username = "", std::string password = "");

  std::string url() const { return server_->url(); }
  const std::string& ca_file() const { return ca_.ca_file; }
  // The answer to POST path, e.g. "/login_logs_202401/_search".
  void Answer(const std::string& path, Reply reply);
  std::vector<RecordedRequest> Requests() const { return server_->Requests(); }

 private:
  Reply Handle(const RecordedRequest& r);

  TempDir dir_;
  TestCa ca_;
  std::string expected_auth_;
  std::mutex mutex_;
  std::map<std::string, Reply> answers_;
  std::unique_ptr<HttpDouble> server_;
};

}  // namespace testsupport
