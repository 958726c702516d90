// A small Docker Engine API client over HTTP/1.1: unix socket or TCP, plain or TLS with a CA of
// its own and an optional client certificate, the API version negotiated on first use. One
// client per call site and thread; each request opens its own connection. Every call has a
// deadline: a host that accepts and then says nothing ends it, named in the error. Only so many
// request chains call one engine at once (tasks::PeerBound, per engine address).
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/tasks/peer_bound.hpp"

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
// (ping, list, exec creation, the answer to an exec start) have a few seconds each, and a call
// with the version negotiation before it no more than `connect` and `call` together; only the
// output of an attached exec, which a script writes as it goes, may pause up to `stream`.
struct Deadlines {
  std::chrono::milliseconds connect{5'000};
  std::chrono::milliseconds call{5'000};
  std::chrono::milliseconds stream{std::chrono::minutes(10)};
};

class Connection;

// The hijacked connection of an attached exec: raw stream bytes until the engine closes it.
class AttachedStream {
 public:
  // Holds the chain's place in the engine's bound until closed.
  AttachedStream(std::unique_ptr<Connection> conn, std::string pending, tasks::PeerBound::Place place = {});
  ~AttachedStream();
  AttachedStream(AttachedStream&&) noexcept;
  AttachedStream& operator=(AttachedStream&&) noexcept;
  // Everything up to the end of the stream, exactly as sent (frame headers included).
  Result<std::string> ReadAll();
  void Close();

 private:
  std::unique_ptr<Connection> conn_;
  std::string pending_;
  tasks::PeerBound::Place place_;
};

class EngineClient {
 public:
  // Fails with "failed to create tls config: …" when a TLS file cannot be read or parsed.
  // `hosts`: where the engine's bound is kept; none: tasks::HostBounds(). Each call fails at once
  // with the busy error (tasks::kPeerBusyCode) when its chain's kind holds the engine's bound.
  static Result<EngineClient> Plain(std::string_view addr, Deadlines deadlines = {},
                                    tasks::PeerBounds* hosts = nullptr);
  static Result<EngineClient> Tls(std::string_view addr, TlsConfig tls, Deadlines deadlines = {},
                                  tasks::PeerBounds* hosts = nullptr);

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
  using Clock = std::chrono::steady_clock;
  EngineClient(Endpoint endpoint, bool tls, TlsConfig files, Deadlines deadlines, tasks::PeerBounds* hosts)
      : endpoint_(std::move(endpoint)), tls_(tls), files_(std::move(files)), deadlines_(deadlines), hosts_(hosts) {}
  // The engine as errors and the busy answer name it: "unix:///path" or "host:port".
  std::string Where() const;
  Result<tasks::PeerBound::Place> Enter() const;
  // The deadline of a call starting now, its negotiation included.
  Clock::time_point CallDeadline() const { return Clock::now() + deadlines_.connect + deadlines_.call; }
  // A connection whose short call must end within deadlines_.call from now, and by `deadline`.
  Result<std::unique_ptr<Connection>> Dial(Clock::time_point deadline) const;
  Result<void> Negotiate(Clock::time_point deadline);
  std::string Path(std::string_view p) const;
  Result<Answer> Call(std::string_view method, std::string_view path, std::string_view body);

  Endpoint endpoint_;
  bool tls_ = false;
  TlsConfig files_;
  Deadlines deadlines_;
  tasks::PeerBounds* hosts_ = nullptr;
  bool negotiated_ = false;
  std::string version_;
};

// "1.41" < "1.43"; texts that are no version compare as 0.0.
bool VersionLess(std::string_view a, std::string_view b);

}  // namespace plindor::docker
