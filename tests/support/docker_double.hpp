// A Docker Engine API double on loopback, over TCP (plain or TLS) or a unix socket: "/_ping" with
// its "Api-Version" (versioned paths outside its range refused), the container list, exec creation and an attached exec start that answers
// 101 and sends the multiplexed stream in chosen pieces. Records every exec it was asked for.
// Setters and readers are safe from the test thread while it serves.
#pragma once

#include "tests/support/http_double.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct FakeContainer {
  std::string name;  // with the leading "/"
  std::string state = "running";
  std::vector<std::string> more_names;
};

struct ExecRecord {
  std::string id;
  std::string container;
  std::vector<std::string> cmd;
  bool attach_stdin = false, attach_stdout = false, attach_stderr = false, tty = false;
  bool started = false;
};

// The stream of one exec start: pieces written one by one (frame headers included).
using ExecOutput = std::function<std::vector<std::string>(const ExecRecord&)>;

// One frame of the multiplexed format: kind (1 out, 2 err), three zeros, length big-endian.
std::string Frame(int kind, std::string_view payload);
// The frames of the text split at the given piece length (0: one piece).
std::vector<std::string> SplitPieces(const std::string& bytes, size_t piece);

class DockerDouble {
 public:
  explicit DockerDouble(std::optional<TlsFiles> tls = std::nullopt, std::string unix_path = {});

  // "tcp://127.0.0.1:port" or "unix:///path".
  std::string addr() const;

  void SetApiVersion(std::string v);  // empty: no header
  // Versioned paths below this are refused with 400, as current engines do; empty: none.
  void SetMinApiVersion(std::string v);
  void SetContainers(std::vector<FakeContainer> list);
  void SetListStatus(int status);        // 200 by default
  void SetExecCreateStatus(int status);  // 201 by default; 404 and 409 answer a daemon message
  void SetOutput(ExecOutput out);        // default: no output
  // A silent host: connections are accepted and requests read, and none is ever answered.
  void SetSilent(bool silent);
  std::vector<ExecRecord> Execs() const;
  std::vector<RecordedRequest> Requests() const { return http_->Requests(); }

 private:
  Reply Handle(const RecordedRequest& r);

  mutable std::mutex mu_;
  std::string version_ = "1.41";
  std::string min_version_;
  std::vector<FakeContainer> containers_;
  int list_status_ = 200;
  int create_status_ = 201;
  bool silent_ = false;
  ExecOutput output_;
  std::vector<ExecRecord> execs_;
  std::string unix_path_;
  std::unique_ptr<HttpDouble> http_;
};

}  // namespace testsupport
