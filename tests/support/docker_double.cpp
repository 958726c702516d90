/*
 * Answers a small part of the Docker Engine API from state that a test sets beforehand or while it
 * runs. The constructor creates the HTTP double and gives it Handle, which looks at silence first,
 * then the ping, then the version prefix, and only then matches the container list, exec creation
 * and exec start. Creation stores a record and hands out an id, and a later start must name that
 * id to get its output. One mutex guards settings and records, and it is released before the
 * test's output function runs.
 */
#include "tests/support/docker_double.hpp"

#include "plindor/docker/engine.hpp"

#include <boost/json.hpp>

namespace testsupport {

// The shifts put the most significant byte first, whatever the byte order of the host: a payload
// of 300 bytes gives 0, 0, 1, 44 in h[4] to h[7].
std::string Frame(int kind, std::string_view payload) {
  std::string h(8, '\0');
  h[0] = static_cast<char>(kind);
  auto n = static_cast<std::uint32_t>(payload.size());
  h[4] = static_cast<char>(n >> 24);
  h[5] = static_cast<char>(n >> 16);
  h[6] = static_cast<char>(n >> 8);
  h[7] = static_cast<char>(n);
  return h + std::string(payload);
}

// substr stops at the end of the text, so the last piece may be shorter: 7 bytes at 3 give 3, 3
// and 1. Empty text gives no piece at all, except with piece 0, where it gives one empty piece.
std::vector<std::string> SplitPieces(const std::string& bytes, size_t piece) {
  if (piece == 0) return {bytes};
  std::vector<std::string> out;
  for (size_t i = 0; i < bytes.size(); i += piece) out.push_back(bytes.substr(i, piece));
  return out;
}

DockerDouble::DockerDouble(std::optional<TlsFiles> tls, std::string unix_path) : unix_path_(unix_path) {
  // unix_path_ already has its copy, so the parameter can be moved here. The handler captures
  // this; http_ is the last member and so is destroyed first, while the state that Handle reads
  // still exists.
  http_ = std::make_unique<HttpDouble>([this](const RecordedRequest& r) { return Handle(r); }, std::move(tls),
                                       std::move(unix_path));
}

std::string DockerDouble::addr() const {
  if (!unix_path_.empty()) return "unix://" + unix_path_;
  return "tcp://127.0.0.1:" + std::to_string(http_->port());
}

void DockerDouble::SetApiVersion(std::string v) {
  std::lock_guard l(mu_);
  version_ = std::move(v);
}
void DockerDouble::SetMinApiVersion(std::string v) {
  std::lock_guard l(mu_);
  min_version_ = std::move(v);
}
void DockerDouble::SetContainers(std::vector<FakeContainer> list) {
  std::lock_guard l(mu_);
  containers_ = std::move(list);
}
void DockerDouble::SetListStatus(int status) {
  std::lock_guard l(mu_);
  list_status_ = status;
}
void DockerDouble::SetExecCreateStatus(int status) {
  std::lock_guard l(mu_);
  create_status_ = status;
}
void DockerDouble::SetOutput(ExecOutput out) {
  std::lock_guard l(mu_);
  output_ = std::move(out);
}
std::vector<ExecRecord> DockerDouble::Execs() const {
  std::lock_guard l(mu_);
  return execs_;
}

namespace {
Reply DockerJson(int status, const std::string& reason, std::string body) {
  Reply r;
  r.status = status;
  r.reason = reason;
  r.body = std::move(body);
  return r;
}
Reply Daemon(int status, const std::string& reason, const std::string& message) {
  return DockerJson(status, reason, boost::json::serialize(boost::json::object{{"message", message}}));
}
}  // namespace

void DockerDouble::SetSilent(bool silent) {
  std::lock_guard l(mu_);
  silent_ = silent;
}

Reply DockerDouble::Handle(const RecordedRequest& req) {
  // A unique_lock and not a lock_guard, because the exec start below has to unlock early.
  std::unique_lock l(mu_);
  if (silent_) return Reply{.hang = true};
  std::string path = req.path;
  // Matched before the version prefix is looked at, so the version limits never refuse it.
  if (path == "/_ping") {
    Reply r = DockerJson(200, "OK", "OK");
    r.headers.emplace_back("Content-Type", "text/plain");
    if (!version_.empty()) r.headers.emplace_back("Api-Version", version_);
    return r;
  }
  // Versioned ("/v1.41/…") and unversioned paths alike; an unversioned one means the newest.
  if (path.starts_with("/v")) {
    auto slash = path.find('/', 1);
    if (slash != std::string::npos) {
      // For "/v1.41/containers/json" the slash is at 6, so asked is "1.41" and path becomes
      // "/containers/json", the form the routes below expect.
      std::string asked = path.substr(2, slash - 2);
      if (!min_version_.empty() && plindor::docker::VersionLess(asked, min_version_))
        return Daemon(400, "Bad Request",
                      "client version " + asked + " is too old. Minimum supported API version is " + min_version_ +
                          ", please upgrade your client to a newer version");
      if (!version_.empty() && plindor::docker::VersionLess(version_, asked))
        return Daemon(400, "Bad Request",
                      "client version " + asked + " is too new. Maximum supported API version is " + version_);
      path = path.substr(slash);
    }
  }
  if (req.method == "GET" && path == "/containers/json") {
    if (list_status_ != 200) return Daemon(list_status_, "Internal Server Error", "listing failed");
    boost::json::array out;
    int n = 0;
    // The request's parameters are not consulted: each container is listed whatever its state,
    // with an id from its position (c1, c2) that starts again at every listing.
    for (const auto& c : containers_) {
      boost::json::array names{boost::json::value(c.name)};
      for (const auto& m : c.more_names) names.emplace_back(m);
      out.push_back(boost::json::object{{"Id", "c" + std::to_string(++n)}, {"Names", names}, {"State", c.state}});
    }
    return DockerJson(200, "OK", boost::json::serialize(out));
  }
  const std::string prefix = "/containers/";
  if (req.method == "POST" && path.starts_with(prefix) && path.ends_with("/exec")) {
    // The 5 is the length of "/exec": "/containers/web/exec" has 20 characters, and 20 - 12 - 5
    // leaves the 3 of "web". The name is not looked up in containers_; create_status_ alone
    // decides whether creation fails.
    std::string name = path.substr(prefix.size(), path.size() - prefix.size() - 5);
    if (create_status_ == 404) return Daemon(404, "Not Found", "No such container: " + name);
    if (create_status_ == 409) return Daemon(409, "Conflict", "Container " + name + " is not running");
    ExecRecord e;
    // Records are never removed, so the size plus one gives an id not used before.
    e.id = "exec" + std::to_string(execs_.size() + 1);
    e.container = name;
    // A body that is not JSON or has no "Cmd" list throws before the exec is recorded.
    auto body = boost::json::parse(req.body).as_object();
    for (const auto& w : body.at("Cmd").as_array()) e.cmd.emplace_back(w.as_string().c_str());
    auto flag = [&](const char* k) { return body.contains(k) && body.at(k).as_bool(); };
    e.attach_stdin = flag("AttachStdin");
    e.attach_stdout = flag("AttachStdout");
    e.attach_stderr = flag("AttachStderr");
    e.tty = flag("Tty");
    execs_.push_back(e);
    return DockerJson(201, "Created", boost::json::serialize(boost::json::object{{"Id", e.id}}));
  }
  if (req.method == "POST" && path.starts_with("/exec/") && path.ends_with("/start")) {
    std::string id = path.substr(6, path.size() - 6 - 6);
    for (auto& e : execs_) {
      if (e.id != id) continue;
      e.started = true;
      // The record and the function are copied under the lock and used after it. The function may
      // then call Execs() or a setter without deadlock, and a new exec that makes execs_
      // reallocate cannot pull the record away from it.
      ExecRecord copy = e;
      ExecOutput out = output_;
      l.unlock();
      Reply r;
      r.status = 101;
      r.reason = "UPGRADED";
      r.headers = {{"Content-Type", "application/vnd.docker.raw-stream"}, {"Connection", "Upgrade"},
                   {"Upgrade", "tcp"}};
      r.stream = out ? out(copy) : std::vector<std::string>{};
      return r;
    }
    return Daemon(404, "Not Found", "No such exec instance: " + id);
  }
  return Daemon(404, "Not Found", "page not found");
}

}  // namespace testsupport
