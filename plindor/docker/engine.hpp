// A small Docker Engine API client over HTTP/1.1: unix socket or TCP, plain or TLS with a CA of
// its own and an optional client certificate, the API version negotiated on first use. One
// client per call site and thread; each request opens its own connection. Every call has a
// deadline: a host that accepts and then says nothing ends it, named in the error.
#pragma once

#include "plindor/platform/error.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plindor::docker {

// "tcp://host:port[/base]", "http://…", "https://…" or "unix:///path/to.sock".
struct Endpoint {
  bool unix_socket = false;
  std::string host;       // TCP host name or address (brackets stripped); empty for unix
  std::string port;       // TCP port
  std::string socket;     // unix socket path
  std::string base_path;  // without a trailing "/"
};
Result<Endpoint> ParseDockerAddr(std::string_view addr);

struct TlsConfig {
  std::string ca_file;
  std::string cert_file;
  std::string key_file;
};

struct Container {
  std::string id;
  std::vector<std::string> names;  // each beginning with "/"
  std::string state;               // "running", "exited", …
};

struct ExecConfig {
  std::vector<std::string> cmd;
  bool attach_stdin = false;
  bool attach_stdout = false;
  bool attach_stderr = false;
};

// How long the engine may take. Connecting (the TLS handshake included) and each short call
// (ping, list, exec creation, the answer to an exec start) have a few seconds, each whole; only
// the output of an attached exec, which a script writes as it goes, may pause up to `stream`.
struct Deadlines {
  std::chrono::milliseconds connect{5'000};
  std::chrono::milliseconds call{5'000};
  std::chrono::milliseconds stream{std::chrono::minutes(10)};
};

class Connection;

// The hijacked connection of an attached exec: raw stream bytes until the engine closes it.
class AttachedStream {
 public:
  AttachedStream(std::unique_ptr<Connection> conn, std::string pending);
  ~AttachedStream();
  AttachedStream(AttachedStream&&) noexcept;
  AttachedStream& operator=(AttachedStream&&) noexcept;
  // Everything up to the end of the stream, exactly as sent (frame headers included).
  Result<std::string> ReadAll();
  void Close();

 private:
  std::unique_ptr<Connection> conn_;
  std::string pending_;
};

class EngineClient {
 public:
  // Fails with "failed to create tls config: …" when a TLS file cannot be read or parsed.
  static Result<EngineClient> Plain(std::string_view addr, Deadlines deadlines = {});
  static Result<EngineClient> Tls(std::string_view addr, TlsConfig tls, Deadlines deadlines = {});

  Result<std::vector<Container>> ContainerList();  // every state, no sizes
  // The exec's id.
  Result<std::string> ExecCreate(const std::string& container, const ExecConfig& config);
  Result<AttachedStream> ExecStartAttached(const std::string& exec_id);
  void Close() {}

  // The version used in request paths once negotiated ("1.51"); empty: unversioned paths.
  const std::string& version() const { return version_; }

  // The newest API this client is written for; current engines refuse clients below 1.44.
  static constexpr std::string_view kMaxVersion = "1.51";

 private:
  struct Answer {
    int status = 0;
    std::string body;
  };
  EngineClient(Endpoint endpoint, bool tls, TlsConfig files, Deadlines deadlines)
      : endpoint_(std::move(endpoint)), tls_(tls), files_(std::move(files)), deadlines_(deadlines) {}
  // A connection whose short call must end within deadlines_.call from now.
  Result<std::unique_ptr<Connection>> Dial() const;
  Result<void> Negotiate();
  std::string Path(std::string_view p) const;
  Result<Answer> Call(std::string_view method, std::string_view path, std::string_view body);

  Endpoint endpoint_;
  bool tls_ = false;
  TlsConfig files_;
  Deadlines deadlines_;
  bool negotiated_ = false;
  std::string version_;
};

// "1.41" < "1.43"; texts that are no version compare as 0.0.
bool VersionLess(std::string_view a, std::string_view b);

}  // namespace plindor::docker
