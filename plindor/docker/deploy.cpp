/*
 * Builds shell command texts and runs them inside a target's container over that host's Docker
 * Engine. A deploy or stop first checks the server type and script URL, then newStrictClient
 * connects and confirms the container is running, and only then is an exec created and started.
 * Values from rows, requests and the environment pass through ShellQuote before they join a
 * command. The outcome of a start goes to the ServerDeployLog row through WriteStarted, also when
 * a check refused the run. The reading calls take the same path but wait for the command's output
 * and return it.
 */
#include "plindor/docker/deploy.hpp"

#include "plindor/config/db.hpp"
#include "plindor/config/env.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/schema/query/query.hpp"

#include <algorithm>
#include <cctype>

namespace plindor::docker {

namespace {

// Stored in the Status column of the deploy log rows, so changing a number changes what rows
// already written mean.
constexpr std::int32_t kRunRunning = 2;
constexpr std::int32_t kRunFailed = 4;

// Keeps empty items: "a,,b" gives "a", "" and "b", and an empty text gives one empty item, not an
// empty list. ParseDeployServArgs therefore tests the text for emptiness before it splits.
std::vector<std::string> SplitComma(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    // For the last item comma is npos; the count is then larger than what is left, and substr
    // stops at the end of the text.
    out.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  // toupper is undefined for negative values, which a plain char above 127 can be, hence the cast
  // to unsigned char first.
  for (auto& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}

// rm, download (failing on an error status; no URL globbing, so one URL is one script), chmod,
// run: each step only after the one before.
std::string Chain(const std::string& file, const std::string& url, const std::vector<std::string>& args) {
  // The download is appended with >>, so the rm in front is what keeps a script left by an earlier
  // run from staying ahead of the new one. The file name goes in unquoted: callers pass a fixed
  // name, and one with spaces or shell characters would break the command.
  std::string cmd = "rm -rf " + file + " && curl -fsSL --globoff " + ShellQuote(url) + " >> " + file +
                    " && chmod +x " + file + " && ./" + file;
  // The script receives these by position, so their order in DeployChain and StopChain is a
  // contract with it.
  for (const auto& a : args) cmd += " " + ShellQuote(a);
  return cmd;
}

// Writes the run's start outcome: 2 when started, else 4 with the error.
void WriteStarted(const orm::Context& ctx, const model::ServerDeployLog& run, const Result<void>& result,
                  const char* failure_line) {
  model::ServerDeployLog row;
  row.Status = result ? kRunRunning : kRunFailed;
  if (!result) row.ErrorMsg = result.error().message;
  auto t = query::Use(config::DB()).ServerDeployLog();
  // end_at stays at its placeholder while the run goes on; it is written where a run ends.
  if (!result) row.EndAt = orm::Time::Now();
  auto w = t.WithContext(ctx).Where(t.ID.Eq(run.ID)).Updates(row);
  // A failed update is only logged: the caller still gets the result of the start itself. The text
  // arrives as a parameter, so fmt can't check it at compile time and needs fmt::runtime; it must
  // hold one placeholder.
  if (!w) log::Warn(fmt::runtime(failure_line), w.error().message);
}

Result<AttachedStream> RunAttached(EngineClient& client, const std::string& container, ExecConfig cfg,
                                   bool examine_create, const char* create_line, const char* start_line,
                                   const char* create_fail_line) {
  auto id = client.ExecCreate(container, cfg);
  if (!id && examine_create) {
    log::Error(fmt::runtime(create_fail_line), id.error().message);
    return std::unexpected(id.error());
  }
  log::Info(fmt::runtime(create_line), id ? "{ID:" + *id + "}" : "{ID:}");
  auto stream = client.ExecStartAttached(id ? *id : std::string());
  if (!stream) log::Warn(fmt::runtime(start_line), stream.error().message);
  return stream;
}

}  // namespace

// A quote can't be escaped inside single quotes, so each one closes the word, adds an escaped
// quote and opens it again: a'b becomes 'a'\''b'. An empty value becomes '', still a word of its
// own, so the script arguments after it keep their positions.
std::string ShellQuote(std::string_view value) {
  std::string out = "'";
  for (char ch : value) {
    if (ch == '\'') {
      out += "'\\''";
    } else {
      out.push_back(ch);
    }
  }
  out += "'";
  return out;
}

bool ValidServerType(std::string_view server_type) {
  // all_of is true for an empty range, so the emptiness test is needed to refuse an empty type.
  return !server_type.empty() && std::all_of(server_type.begin(), server_type.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  });
}

// ADMIN_IS_LOCAL set to 1 wins over ADMIN_MODE. Type "game" with publish type 1 in release mode
// gives DEPLOY_SH_URL followed by game_deployment_release.sh. No separator is added, so a slash
// between the two has to come from the variable.
std::string getDeployScript(std::string_view server_type, std::int32_t publish_type) {
  std::string ending;
  std::string mode = config::Getenv("ADMIN_MODE");
  if (config::Getenv("ADMIN_IS_LOCAL") == "1") {
    ending = "_local.sh";
  } else if (mode == "release") {
    ending = "_release.sh";
  } else if (mode == "debug") {
    ending = "_debug.sh";
  } else {
    return {};
  }
  return config::Getenv("DEPLOY_SH_URL") + std::string(server_type) + "_" +
         (publish_type == 2 ? "stop" : "deployment") + ending;
}

std::array<std::string, 3> ParseDeployServArgs(std::string_view server_type,
                                               const std::vector<std::string>& deploy_serv, std::int32_t is_mproom) {
  // One "all" anywhere in the request selects the configured lists, and the other names beside it
  // are ignored. Without it the requested names serve as packs, starts and stops alike.
  bool full = std::find(deploy_serv.begin(), deploy_serv.end(), "all") != deploy_serv.end();
  if (!full) {
    std::string list = Join(deploy_serv);
    return {list, list, list};
  }
  std::string type = Upper(server_type);
  std::array<std::vector<std::string>, 3> lists;
  const char* kinds[3] = {"DOWNLOAD", "START", "STOP"};
  const std::vector<std::string>* fallback = nullptr;
  for (int i = 0; i < 3; ++i) {
    std::string value = config::Getenv(("DEPLOY_" + type + "_" + kinds[i]).c_str());
    if (!value.empty()) lists[i] = SplitComma(value);
    // The first list that is set, in the order download, start, stop, stands in for those that are
    // not. The pointer stays valid because the array never moves and its lists are not changed
    // after this loop.
    if (!fallback && !lists[i].empty()) fallback = &lists[i];
  }
  if (!fallback) {
    log::Error("parseDeployServArgs findTemplate found nil");
    return {};
  }
  std::vector<std::string> packs = lists[0].empty() ? *fallback : lists[0];
  std::vector<std::string> starts = lists[1].empty() ? *fallback : lists[1];
  std::vector<std::string> stops = lists[2].empty() ? *fallback : lists[2];
  // Only the start list loses mproom; it is still downloaded and stopped. With just START set to
  // "a,mproom" and is_mproom 0, the result is "a,mproom", "a", "a,mproom". If mproom was the only
  // start, that text comes out empty and PushDeployTask refuses the run.
  if (is_mproom != 1) std::erase(starts, std::string("mproom"));
  return {Join(packs), Join(starts), Join(stops)};
}

std::string DeployChain(const model::ServerDeploy& target, const model::ServerDeployLog& run,
                        const std::array<std::string, 3>& lists) {
  return Chain("deployment.sh", getDeployScript(target.ServerType, 1),
               {target.ContainerName, run.Version, run.TraceID, config::Getenv("DEPLOY_ORIGIN_URL"),
                config::Getenv("DEPLOY_NOTIFY_URL"), config::Getenv("DEPLOY_MODE"), lists[0], lists[1], lists[2]});
}

std::string StopChain(const model::ServerDeploy& target, const model::ServerDeployLog& run, std::int64_t stop_type) {
  return Chain("stop.sh", getDeployScript(target.ServerType, 2),
               {target.ContainerName, std::to_string(stop_type), run.TraceID, config::Getenv("DEPLOY_NOTIFY_URL")});
}

// The -- ends the options, so a path such as -n is read as a file name.
std::string CatCommand(std::string_view path) { return "cat -- " + ShellQuote(path); }

// The command's own processes carry the container name as well: the second grep drops the lines of
// the shell and the greps, the third those of a running deployment.sh.
std::string ProcessListCommand(std::string_view container_name) {
  return "ps -aux | grep -- " + ShellQuote(container_name) + " | grep -v grep | grep -v deployment";
}

Result<EngineClient> newAPIClient(std::string_view addr) { return EngineClient::Plain(addr); }

Result<EngineClient> newTLSAPIClient(std::string_view addr, std::string_view ca, std::string_view cert,
                                     std::string_view key) {
  return EngineClient::Tls(addr, {std::string(ca), std::string(cert), std::string(key)});
}

namespace {
Result<EngineClient> HostClient(std::string_view addr, std::string_view ca, std::string_view cert,
                                std::string_view key) {
  // A CA certificate alone decides for TLS; without one, cert and key are ignored and the
  // connection is plain.
  if (!ca.empty()) {
    auto c = newTLSAPIClient(addr, ca, cert, key);
    if (!c) log::Warn("newTLSAPIClient err:{}", c.error().message);
    return c;
  }
  auto c = newAPIClient(addr);
  if (!c) log::Warn("newAPIClient err:{}", c.error().message);
  return c;
}
}  // namespace

// An error can come with or without a client: without one when the connection could not be set up,
// with one when the listing failed or the container is absent or not running. Callers must test
// error before they use client.
StrictClient newStrictClient(const orm::Context&, const model::ServerDeploy& target) {
  StrictClient out;
  auto c = HostClient(target.DockerAddr, target.CaPem, target.CertPem, target.KeyPem);
  if (!c) {
    out.error = c.error();
    return out;
  }
  out.client.emplace(std::move(*c));
  auto list = out.client->ContainerList();
  if (!list) {
    out.error = list.error();
    return out;
  }
  // Docker lists container names with a leading slash, so the stored name needs one to match.
  std::string want = "/" + target.ContainerName;
  for (const auto& ct : *list) {
    if (ct.names.empty() || ct.names.front() != want) continue;
    if (ct.state != "running") out.error = Error("容器没有运行，当前状态:" + ct.state);
    return out;
  }
  out.error = Error("docker中没有找到容器:" + target.ContainerName);
  return out;
}

Result<void> PushDeployTask(const PushDeployTaskInput& in) {
  // Each refusal sets result instead of returning, so that every path reaches WriteStarted and the
  // log row doesn't stay without an outcome.
  Result<void> result;
  std::array<std::string, 3> lists;
  if (!ValidServerType(in.Deploy.ServerType)) {
    // Rows stored before the check: the type would change the script URL.
    result = Fail("服务器类型不合法: " + in.Deploy.ServerType);
  } else if (lists = ParseDeployServArgs(in.Deploy.ServerType, in.DeployServ, in.Deploy.IsMproom);
             lists[0].empty() || lists[1].empty() || lists[2].empty()) {
    log::Warn("PushDeployTask ParseDeployServArgs list is nil");
    result = Fail("download pack is nil");
  } else if (std::string url = getDeployScript(in.Deploy.ServerType, 1); url.empty()) {
    // With no script variant the command could only fail inside the container, silently.
    result = Fail("部署脚本地址为空，请检查ADMIN_MODE或ADMIN_IS_LOCAL配置");
  } else {
    log::Info("ParseDeployServArgs {}", lists[0]);
    auto sc = newStrictClient(in.Ctx, in.Deploy);
    if (sc.error) {
      log::Warn("PushDeployTask newStrictClient err:{}", sc.error->message);
      if (sc.client) sc.client->Close();
      result = std::unexpected(*sc.error);
    } else {
      std::string sh = DeployChain(in.Deploy, in.Log, lists);
      log::Info("ContainerExecCreate execSh:{}", sh);
      auto stream = RunAttached(*sc.client, in.Deploy.ContainerName, {{"sh", "-c", sh}, true, true, false}, false,
                                "ContainerExecCreate execResp:{}", "ContainerExecAttach err:{}", "");
      if (!stream) {
        result = std::unexpected(stream.error());
      } else {
        // The output is not read and the exit status not asked for: success here means that the
        // script was started, not that it finished.
        stream->Close();
      }
      sc.client->Close();
    }
  }
  WriteStarted(in.Ctx, in.Log, result, "PushDeployTask ServerDeployLog Updates err:{}");
  return result;
}

Result<void> PushDeployStop(const PushDeployStopInput& in) {
  Result<void> result;
  if (!ValidServerType(in.Deploy.ServerType)) {
    result = Fail("服务器类型不合法: " + in.Deploy.ServerType);
  } else if (getDeployScript(in.Deploy.ServerType, 2).empty()) {
    result = Fail("停服脚本地址为空，请检查ADMIN_MODE或ADMIN_IS_LOCAL配置");
  } else {
    auto sc = newStrictClient(in.Ctx, in.Deploy);
    if (sc.error) {
      log::Warn("PushDeployStop newStrictClient err:{}", sc.error->message);
      if (sc.client) sc.client->Close();
      result = std::unexpected(*sc.error);
    } else {
      std::string sh = StopChain(in.Deploy, in.Log, in.StopType);
      log::Info("PushDeployStop stopCmd:{}", sh);
      // Unlike PushDeployTask, a failed create ends the stop here with its own error, and no start
      // is tried.
      auto id = sc.client->ExecCreate(in.Deploy.ContainerName, {{"sh", "-c", sh}, true, true, false});
      if (!id) {
        log::Error("PushDeployStop ContainerExecCreate err:{}", id.error().message);
        result = std::unexpected(id.error());
      } else {
        // Doubled braces are literal ones in fmt, so an id abc is logged as {ID:abc}.
        log::Info("PushDeployStop ContainerExecCreate execResp:{{ID:{}}}", *id);
        auto stream = sc.client->ExecStartAttached(*id);
        if (!stream) {
          log::Error("PushDeployStop ContainerExecAttach err:{}", stream.error().message);
          result = std::unexpected(stream.error());
        } else {
          stream->Close();
        }
      }
      sc.client->Close();
    }
  }
  WriteStarted(in.Ctx, in.Log, result, "PushDeployStop ServerDeployLog Updates err:{}");
  return result;
}

Result<std::string> ReadDeployLog(const ReadDeployLogInput& in) {
  if (in.LogFile.empty()) return Fail("没有找到日志路径");
  auto sc = newStrictClient(in.Ctx, in.Deploy);
  if (sc.error) {
    log::Warn("ReadDeployLog newStrictClient err:{}", sc.error->message);
    return std::unexpected(*sc.error);
  }
  auto stream = RunAttached(*sc.client, in.Deploy.ContainerName, {{"sh", "-c", CatCommand(in.LogFile)}, true, true, false},
                            false, "readDeploymentLog ContainerExecCreate execResp:{}",
                            "readDeploymentLog ContainerExecAttach err:{}", "");
  if (!stream) return std::unexpected(stream.error());
  // The output has to be read before the client is closed; a failed read is returned as it is.
  auto out = stream->ReadAll();
  sc.client->Close();
  return out;
}

Result<std::string> GetMorvaProcess(const MorvaProcessInput& in) {
  log::Info("GetMorvaProcess Start...");
  auto sc = newStrictClient(in.Ctx, in.Deploy);
  if (sc.error) {
    log::Warn("GetMorvaProcess newStrictClient err:{}", sc.error->message);
    return std::unexpected(*sc.error);
  }
  ExecConfig cfg{{"sh", "-c", ProcessListCommand(in.Deploy.ContainerName)}, false, true, true};
  auto id = sc.client->ExecCreate(in.Deploy.ContainerName, cfg);
  if (!id) {
    log::Error("ContainerExecCreate Err:{}  method=GetMorvaProcess", id.error().message);
    return std::unexpected(id.error());
  }
  auto stream = sc.client->ExecStartAttached(*id);
  if (!stream) {
    log::Error("ContainerExecAttach Err: {}  method=GetMorvaProcess", stream.error().message);
    return std::unexpected(stream.error());
  }
  auto out = stream->ReadAll();
  sc.client->Close();
  if (!out) {
    log::Error("io.ReadAll Err: {}  method=GetMorvaProcess", out.error().message);
    return out;
  }
  log::Info("GetMorvaProcess end.");
  return out;
}

Result<std::vector<Container>> GetContainerList(const orm::Context&, std::string_view addr, std::string_view ca,
                                                std::string_view cert, std::string_view key) {
  auto c = HostClient(addr, ca, cert, key);
  if (!c) return std::unexpected(c.error());
  auto list = c->ContainerList();
  c->Close();
  return list;
}

// A frame is an 8-byte header, with the stream number (0 to 2), three zero bytes and a big-endian
// length, followed by that many bytes of payload. The start of the data alone decides whether it
// is taken as framed.
std::string Demultiplex(std::string_view raw) {
  auto is_header = [](std::string_view s) {
    return s.size() >= 8 && (s[0] == 0 || s[0] == 1 || s[0] == 2) && s[1] == 0 && s[2] == 0 && s[3] == 0;
  };
  if (!is_header(raw)) return std::string(raw);
  std::string out;
  while (raw.size() >= 8) {
    // Without the unsigned cast a byte above 127 would be sign-extended and spoil the length. The
    // lambda reads through raw, so len must be computed before the header is removed.
    auto b = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(raw[i])); };
    // Length bytes 0, 0, 1, 44 give 256 + 44 = 300.
    std::uint32_t len = b(4) << 24 | b(5) << 16 | b(6) << 8 | b(7);
    raw.remove_prefix(8);
    // A length beyond what arrived is cut to the rest. Each pass removes at least the header, so
    // frames of length 0 can't stall the loop, and fewer than 8 bytes left at the end are dropped.
    size_t take = std::min<size_t>(len, raw.size());
    out.append(raw.substr(0, take));
    raw.remove_prefix(take);
  }
  return out;
}

}  // namespace plindor::docker
