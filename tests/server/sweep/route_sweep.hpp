// A sweep of every served route of the route table on the real binary with malformed input: pages
// and sizes at the edges of their types, numbers of the wrong type, bad ranges and dates, broken,
// deep and huge JSON, bad percent-escapes. Every program and service the back end reaches outside
// is a double here (the clock command, the restart script, Docker, payments, the object store,
// Elasticsearch, its player's game server). Besides, each malformed value alone in each key that
// a route's binder reads, as the test build of the back end notes them, the other keys holding
// plain values. Shared by the test and bench/sweep; one per thread.
#pragma once

#include "plindor/server/routes.hpp"
#include "tests/server/sweep/key_probes.hpp"
#include "tests/server/game_backend.hpp"
#include "tests/support/cos_double.hpp"
#include "tests/support/docker_double.hpp"
#include "tests/support/es_double.hpp"
#include "tests/support/gm_server.hpp"
#include "tests/support/pay_double.hpp"
#include "tests/support/version_double.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace admintest {

namespace sweep {

inline std::string Encoded(std::string value) {
  for (std::size_t at = value.find(' '); at != std::string::npos; at = value.find(' ', at)) value.replace(at, 1, "%20");
  return value;
}

inline std::string Query(const std::vector<std::string>& keys, const std::string& value) {
  std::string q;
  for (const std::string& k : keys) q += (q.empty() ? "?" : "&") + k + "=" + Encoded(value);
  return q;
}

inline std::string Body(const std::vector<std::string>& keys, const std::string& literal) {
  std::string b = "{";
  for (const std::string& k : keys) b += (b.size() > 1 ? "," : "") + ("\"" + k + "\":" + literal);
  return b + "}";
}

inline const std::vector<std::string> kPageKeys{"page", "pageSize", "page_size", "size", "limit", "pageNum"};
inline const std::vector<std::string> kIdKeys{"id",        "player_id", "playerId", "playerid", "userId",
                                              "user_id",   "uid",       "server_id", "serverId", "channel_id",
                                              "type",      "status",    "level",     "line",     "deploy_id"};
// Values that are walked or repeated: each must be refused before the work, not run.
inline const std::vector<std::string> kWalkedKeys{"startLevel", "endLevel", "count", "nums", "num"};
inline const std::vector<std::string> kDateKeys{"start_time", "end_time", "startTime", "endTime", "start_date",
                                                "end_date",   "date",     "day",       "Date",    "time"};

inline std::vector<Probe> GetProbes() {
  std::vector<Probe> out{{"no parameters", ""}};
  for (const std::string& v : BadNumbers()) {
    out.push_back({"pages " + v, Query(kPageKeys, v)});
    out.push_back({"page size " + v, "?page=1&" + Query(kPageKeys, v).substr(1)});
    out.push_back({"ids " + v, "?page=1&pageSize=10&" + Query(kIdKeys, v).substr(1)});
    out.push_back({"walked " + v, "?server_id=1&" + Query(kWalkedKeys, v).substr(1)});
  }
  for (const std::string& d : BadDates()) {
    out.push_back({"dates " + d, Query(kDateKeys, d) + "&created_at[]=" + Encoded(d) + "&created_at[]=" + Encoded(d)});
  }
  out.push_back({"inverted range", "?start_time=2024-02-01&end_time=2024-01-01&startTime=1706745600&endTime=1704067200"
                                   "&created_at[]=2024-02-01&created_at[]=2024-01-01"});
  out.push_back({"negative range", "?start_time=-100&end_time=-1&startTime=-100&endTime=-1&page=-3&pageSize=-3"});
  out.push_back({"huge range", "?start_time=0001-01-01&end_time=9999-12-31&startTime=-62135596800"
                               "&endTime=253402300799&created_at[]=0001-01-01&created_at[]=9999-12-31"});
  out.push_back({"array where a number goes", "?page[]=1&page=2&id[]=3&id[]=x"});
  out.push_back({"bad percent-escapes", "?page=%zz&pageSize=%&id=%4&path=%E4%B&date=%00"});
  return out;
}

inline std::vector<Probe> PostProbes() {
  std::vector<Probe> out{{"empty body", "", ""},
                         {"unterminated object", "", "{\"id\":"},
                         {"unterminated string", "", "{\"id\":\"abc"},
                         {"a bare number", "", "123"},
                         {"null", "", "null"},
                         {"an array", "", "[1,2,3]"},
                         {"json sent as text", "", "{\"id\":1}", "text/plain"},
                         {"bad percent-escapes in a form body", "", "id=%zz&page=%&name=%E4%B&x=%%",
                          "application/x-www-form-urlencoded"}};
  out.push_back({"deeply nested arrays", "", std::string(100000, '[') + std::string(100000, ']')});
  std::string nested;
  for (int i = 0; i < 20000; ++i) nested += "{\"a\":";
  nested += "1" + std::string(20000, '}');
  out.push_back({"deeply nested objects", "", nested});
  // As large as a route's body may be.
  out.push_back({"1 MB string", "", "{\"id\":1,\"name\":\"" + std::string((1 << 20) - 64, 'a') + "\"}"});
  std::string numbers = "{\"ids\":[";
  while (numbers.size() < (1u << 20) - 64) numbers += "123456789,";
  numbers.back() = ']';
  out.push_back({"1 MB array", "", numbers + "}"});
  std::vector<std::string> keys = kIdKeys;
  keys.insert(keys.end(), kWalkedKeys.begin(), kWalkedKeys.end());
  for (const char* k : {"ids", "page", "pageSize", "balance", "amount", "version", "name", "remark", "date"})
    keys.push_back(k);
  for (const std::string& v : BadNumbers()) {
    if (v.empty() || v == "abc") continue;
    out.push_back({"numbers " + v, "", Body(keys, v)});
  }
  for (const char* literal : {"\"x\"", "true", "null", "[]", "{}", "[1e400]", "[\"x\"]"}) {
    out.push_back({std::string("wrong type ") + literal, "", Body(keys, literal)});
  }
  for (const std::string& d : BadDates()) out.push_back({"dates " + d, "", Body(kDateKeys, "\"" + d + "\"")});
  return out;
}

// Answers that are a bare JSON value on success (the envelope only on failure).
inline bool AnswersBareJson(std::string_view handler) { return handler == "DashboadDict" || handler == "JsonResource"; }

inline bool IsJson(const testsupport::HttpAnswer& a, boost::json::value& v) {
  boost::system::error_code ec;
  v = boost::json::parse(a.body, ec);
  return !ec && a.Header("Content-Type").starts_with("application/json");
}

inline bool IsEnvelope(const testsupport::HttpAnswer& a) {
  boost::json::value v;
  return IsJson(a, v) && v.is_object() && v.as_object().contains("code") && v.at("code").is_int64();
}

// A file sent whole: its status, content type and an attachment name.
inline bool IsFile(const testsupport::HttpAnswer& a, std::string_view content_type) {
  return a.status == 200 && a.Header("Content-Type") == content_type &&
         a.Header("Content-Disposition").starts_with("attachment");
}

// Nothing when the answer is one of the route's forms, else what was wrong with it: the JSON
// envelope with status 200; a workbook from the lists that export one; the chat log's file, or
// its refusal (403 with the envelope) and failure (500 with a message); the design table and the
// event dictionary as bare JSON; the statistics export's empty answer.
inline std::optional<std::string> WrongAnswer(std::string_view handler, const testsupport::HttpAnswer& a) {
  if (a.status == 200 && IsEnvelope(a)) return std::nullopt;
  if (IsFile(a, "application/vnd.ms-excel") && a.body.starts_with("PK")) return std::nullopt;
  boost::json::value v;
  if (handler == "DownloadChatLog") {
    if (IsFile(a, "application/octet-stream")) return std::nullopt;
    if (a.status == 403 && IsEnvelope(a)) return std::nullopt;
    if (a.status == 500 && IsJson(a, v) && v.is_object() && v.as_object().contains("msg")) return std::nullopt;
  }
  if (AnswersBareJson(handler) && a.status == 200 && IsJson(a, v)) return std::nullopt;
  if (handler == "StatisticsExport" && a.status == 200 && a.body.empty()) return std::nullopt;
  return "not its answer: status " + std::to_string(a.status) + " " + a.Header("Content-Type") + " " +
         a.body.substr(0, 200);
}

}  // namespace sweep

class RouteSweep : public GameBackend {
 protected:
  RouteSweep() {
    std::ofstream(tools_ / "restart.sh") << "#!/bin/sh\necho \"$@\" >> " << tools_.path() << "/restarted\n";
    std::ofstream(tools_ / "date") << "#!/bin/sh\necho \"$@\" >> " << tools_.path() << "/dated\n";
    ::chmod((tools_ / "restart.sh").c_str(), 0755);
    ::chmod((tools_ / "date").c_str(), 0755);
    backend.Set("BIN_PATH", tools_.path());
    backend.Set("DATE_COMMAND", tools_ / "date");
    backend.Set("ADMIN_MODE", "debug");
    backend.Set("VERSION_URL", versions_.url());
    backend.Set("ADMIN_JSON_RESOURCE_URL", versions_.url() + "/tables/");
    backend.Set("ELASTIC_ADDR", es_.url());
    backend.Set("ELASTIC_CA_FILE", es_.ca_file());
    backend.Set("COS_BUCKETURL", store_.url());
    backend.Set("COS_CHATLOG_BUCKETURL", store_.url());
    backend.Set("COS_SECRETID", "AKIDsweep");
    backend.Set("COS_SECRETKEY", "sweep-secret");
    for (const char* key : {"WXPAY_API_HOST", "WXPAY_TOKEN_HOST", "DYPAY_API_HOST", "DYPAY_TOKEN_HOST"})
      backend.Set(key, platforms_.url());
    backend.Set("WXPAY_MIDASSECRET", "midas-secret");
    backend.Set("RELEASE_GM_API_TOKEN", "sweep-token");
    backend.Set("DEPLOY_SH_URL", "http://scripts/");
    backend.Set("DEPLOY_NOTIFY_URL", "http://back/api/deploy/notify");
    docker_.SetContainers({{"/g1"}});
    GameSql(1, "INSERT INTO player_attr (id, playerid, accId, line, nickName, openId) VALUES (5, 4242, 1, " +
                   std::to_string(server_) + ", 'p', 'open-sweep')");
    LoginSql("INSERT INTO user_account_1 (accId, openid, password, sessionkey) VALUES (1, 'o1@wx', 'pw', 'sk')");
    BackendSql("INSERT INTO server_deploy (environment, server_type, container_name, name, docker_addr, ca_pem, "
               "cert_pem, key_pem, remark, run_status, deploy_status, created_at) VALUES ('debug', 'morva', 'g1', "
               "'srv-g1', '" + docker_.addr() + "', '', '', '', '', 2, 1, NOW())");
  }

  // Every served route of the table with every probe of its method. A route after which the
  // back end is gone, or a probe it does not answer in time, is a failure; the back end is then
  // started again so that the rest of the table is still swept.
  // `shard` of `shards`: every shards-th served route from the shard-th, so that parts run at once.
  std::vector<std::string> SweepTable(std::size_t shard = 0, std::size_t shards = 1) {
    const std::vector<Probe> gets = sweep::GetProbes(), posts = sweep::PostProbes();
    return SweepRoutes(shard, shards, [&](const server::Route& route, const std::string&,
                                          const auto&) -> const std::vector<Probe>& {
      return route.method == "GET" ? gets : posts;
    });
  }

  // The same with each malformed value alone in each key the route's binder reads, the other keys
  // plain, lists holding a range. Needs the back end started by StartNotingKeys: a route's first
  // request notes its keys.
  std::vector<std::string> SweepKeys(std::size_t shard = 0, std::size_t shards = 1) {
    return SweepRoutes(shard, shards, [&](const server::Route& route, const std::string& path, const auto& headers) {
      std::vector<sweep::FormKey> keys = KeysOf(route, path, headers);
      keyed_ += keys.size();
      return sweep::KeyProbes(keys, SpendsTheSweepsLogin(route.handler));
    });
  }

  // The test build of the back end, noting the keys each route reads.
  void StartNotingKeys() {
    backend.UseTestSeams();
    backend.Set("PLINDOR_TEST_FORM_KEYS", keys_file_);
    Start();
  }

  // The keys of a route: its first request, with nothing in it, runs its binder.
  std::vector<sweep::FormKey> KeysOf(const server::Route& route, const std::string& path,
                                     std::vector<std::string> headers = {}) {
    const std::string name = std::string(route.method) + " " + path;
    if (!noted_.contains(name)) {
      if (headers.empty()) headers = HeadersFor(path);
      headers.push_back("Content-Type: application/json");
      testsupport::Request(backend.port(), std::string(route.method), path, headers, route.method == "GET" ? "" : "{}");
      noted_ = sweep::ReadRouteKeys(keys_file_);
    }
    auto it = noted_.find(name);
    return it == noted_.end() ? std::vector<sweep::FormKey>() : it->second;
  }

  // What a route's requests carry for its group's checks: a fresh login's token, the machine token.
  std::vector<std::string> HeadersFor(const std::string& path) {
    for (const server::RouteGroup& group : server::ApiGroups()) {
      if (!path.starts_with(std::string(group.prefix) + "/")) continue;
      for (const server::Route& route : group.routes) {
        if (std::string(group.prefix) + "/" + std::string(route.path) != path) continue;
        if (group.checks == server::Checks::ApiToken) return {"token: sweep-token"};
        if (group.checks != server::Checks::Login) return {};
        auto login = Login("admin", "admin-pw");
        if (Code(login) != 0) return {};
        return {Auth(std::string(login.at("data").at("token").as_string()))};
      }
    }
    return {};
  }

  // The routes whose plain values would change the account the sweep logs in with, or ban its
  // address for failed logins: their other keys stay absent.
  static bool SpendsTheSweepsLogin(std::string_view handler) {
    return handler == "UserLogin" || handler == "AdminUserEdit" || handler == "ResetPassword" ||
           handler == "UpdatePassword" || handler == "AdminRoleEdit" || handler == "UserLogout";
  }

  // The administrator's token; empty, with the failure recorded, when the login is refused.
  std::string AdminToken() {
    auto login = Login("admin", "admin-pw");
    EXPECT_EQ(Code(login), 0) << login << "\n" << Tail(process->Output());
    return Code(login) == 0 ? std::string(login.at("data").at("token").as_string()) : std::string();
  }

  // A POST whose answer must be the JSON envelope.
  boost::json::value Post(const std::string& path, const std::string& body, const std::string& token) {
    auto v = Call("POST", path, {Auth(token)}, body);
    EXPECT_TRUE(v.is_object() && v.as_object().contains("code")) << path << " " << body.substr(0, 80) << ": " << v;
    return v;
  }

  bool Alive() {
    if (!process || !process->Running()) return false;
    auto a = testsupport::Request(backend.port(), "GET", "/api/ping");
    return a && a->status == 200;
  }

  void Restart() {
    if (process) process->Stop(std::chrono::seconds(2));
    process = backend.Start();
    backend.WaitServing();
    ++restarts_;
  }

  static std::string Tail(const std::string& s) { return s.size() > 2000 ? s.substr(s.size() - 2000) : s; }

  testsupport::TempDir tools_;
  int server_ = testsupport::UniqueServerId();
  testsupport::GmServer game_{{"gm" + std::to_string(server_)}};
  testsupport::VersionDouble versions_;
  testsupport::EsDouble es_;
  testsupport::CosDouble store_{"AKIDsweep", "sweep-secret"};
  testsupport::PayDouble platforms_;
  testsupport::DockerDouble docker_;
  std::size_t swept_ = 0, restarts_ = 0, keyed_ = 0;
  std::string keys_file_ = tools_ / "form-keys";
  sweep::RouteKeys noted_;
  std::function<void(const std::string& path)> after_route;  // the benchmark's look at the back end

  // The served routes of the shard, each with the probes `probes` gives it.
  template <class ProbesOf>
  std::vector<std::string> SweepRoutes(std::size_t shard, std::size_t shards, ProbesOf probes_of) {
    std::vector<std::string> failures;
    std::size_t served = 0;
    for (const server::RouteGroup& group : server::ApiGroups()) {
      for (const server::Route& route : group.routes) {
        if (!route.serve || served++ % shards != shard) continue;
        const std::string path = std::string(group.prefix) + "/" + std::string(route.path);
        std::vector<std::string> headers = HeadersFor(path);
        if (group.checks == server::Checks::Login && headers.empty()) {
          failures.push_back(path + ": no login before it: " + boost::json::serialize(Login("admin", "admin-pw")));
          if (!Alive()) Restart();
          continue;
        }
        const auto& probes = probes_of(route, path, headers);
        for (const Probe& p : probes) {
          if (auto why = Check(route, path, headers, p)) {
            failures.push_back(std::string(route.method) + " " + path + " [" + p.label + "]: " + *why);
            if (!Alive()) Restart();
          }
        }
        if (!Alive()) {
          failures.push_back(path + ": the back end is gone after its probes\n" + Tail(process->Output()));
          Restart();
        }
        ++swept_;
        if (after_route) after_route(path);
      }
    }
    return failures;
  }

 // One probe of a route, with the content type of its body.
  std::optional<testsupport::HttpAnswer> Send(std::string_view method, const std::string& path,
                                              std::vector<std::string> headers, const Probe& p) {
    if (!p.body.empty() || method == "POST") headers.push_back("Content-Type: " + p.content_type);
    return testsupport::Request(backend.port(), std::string(method), path + p.query, headers, p.body);
  }

 private:
  // Nothing when the answer is the route's own form, else what was wrong with it.
  std::optional<std::string> Check(const server::Route& route, const std::string& path,
                                   const std::vector<std::string>& headers, const Probe& p) {
    auto a = Send(route.method, path, headers, p);
    if (!a) return "no answer (connection dropped or no answer within 5 s)";
    return sweep::WrongAnswer(route.handler, *a);
  }
};

}  // namespace admintest
