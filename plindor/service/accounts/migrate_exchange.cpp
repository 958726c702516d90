/*
 * Asks a platform's release back end about a player over HTTP and turns the reply into one of
 * three answer forms; apart from that, reads a player's material row from the game database that
 * holds the player. CompatibilityTestVerify checks this back end's mode and then the platform
 * before a request leaves. The body that comes back goes through FromPeer, which checks the type
 * of each key it reads before it looks at the peer's code. MigrateComplete shares none of these
 * steps: it goes from the player id to a server, and from there to one row.
 */
#include "plindor/service/accounts/migrate_exchange.hpp"

#include "plindor/config/db.hpp"
#include "plindor/config/env.hpp"
#include "plindor/gm/player_actions.hpp"
#include "plindor/platform/httpclient/client.hpp"
#include "plindor/platform/json/write.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/orm/record_json.hpp"
#include "plindor/schema/model/player_material.hpp"
#include "plindor/schema/model/user_account.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/accounts/user_account.hpp"
#include "plindor/service/core/user_envelope.hpp"
#include "plindor/utility/player/player.hpp"

#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include <cstdio>

namespace plindor::service {

namespace {

forms::Resp ExchangeRefused(std::string_view text) {
  forms::Resp r;
  r.Code = 1;
  r.Msg = std::string(text);
  return r;
}

bind::BindError Failure(bind::BindError::Kind kind, std::string message) { return {kind, {}, std::move(message)}; }

// Built on the first call, which the language guards against concurrent first callers, and then
// shared by every later request with the same two limits.
const httpclient::Client& PeerClient() {
  static const httpclient::Client client(
      httpclient::Options{.connect_timeout = kMigratePeerTimeout, .total_timeout = kMigratePeerTimeout});
  return client;
}

// The peer's envelope: {code, data (the account record's keys), msg, error}.
MigrateVerifyAnswer FromPeer(const std::string& body) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(body, ec);
  if (ec) return Failure(bind::BindError::Kind::Other, ec.message());
  // A body of just null parses without error, so it is answered here; the object test below would
  // report it as a type mismatch.
  if (v.is_null()) return utility::Err(utility::kCodeBadInput, "未解析到玩家信息！");
  auto mismatch = [](std::string_view key) {
    return Failure(bind::BindError::Kind::JsonType, fmt::format("json: cannot unmarshal into Rsp.{}", key));
  };
  if (!v.is_object()) return mismatch("");
  const boost::json::object& o = v.get_object();
  std::int64_t code = 0;
  std::string error;
  boost::json::object data;
  // An absent or null key keeps its default, so a reply without a code counts as code 0, a
  // success.
  if (const auto* c = o.if_contains("code"); c && !c->is_null()) {
    // The parser reads 1.0 as a double, so it is refused here although its value is whole.
    if (!c->is_int64() && !c->is_uint64()) return mismatch("code");
    code = c->to_number<std::int64_t>();
  }
  // The text of msg goes no further; only its type is checked.
  for (const char* key : {"msg", "error"})
    if (const auto* s = o.if_contains(key); s && !s->is_null() && !s->is_string()) return mismatch(key);
  if (const auto* e = o.if_contains("error"); e && e->is_string()) error = std::string(e->get_string());
  if (const auto* d = o.if_contains("data"); d && !d->is_null()) {
    if (!d->is_object()) return mismatch("data");
    // Only the account's keys are kept: the view's other keys are the release side's own.
    if (d->get_object().contains("accId")) {
      auto account = orm::FromJson<model::UserAccount>(*d);
      if (!account) return Failure(bind::BindError::Kind::JsonType, account.error().message);
      data = orm::ToJson(*account).as_object();
    }
  }
  // Tested after all the type checks, so a malformed reply is reported as a mismatch even when its
  // code is not 0.
  if (code != 0) return utility::Err(utility::kCodeBadInput, "查询出错:" + error);
  // Set last, because assigning the account above replaces the whole object. A reply of
  // {"code":0,"data":{}} gives {"has":true} alone.
  data["has"] = true;
  return Ok("OK", std::move(data));
}

}  // namespace

// The names are literals, so the returned view stays valid for the whole run. Platform 3, for
// example, gives MT_RELEASE_GM_API.
std::string_view ReleaseApiVariable(std::int64_t platform) {
  switch (platform) {
    case 1: return "WX_RELEASE_GM_API";
    case 2: return "DY_RELEASE_GM_API";
    case 3: return "MT_RELEASE_GM_API";
    case 4: return "VV_RELEASE_GM_API";
    default: return {};
  }
}

MigrateVerifyAnswer CompatibilityTestVerify(const forms::CompatibilityTestVerifyReq& req) {
  std::string mode = config::Getenv("ADMIN_MODE");
  if (mode == "release") return ExchangeRefused(kMigrateOnRelease);
  // A back end that does not say it is a test one never reaches out to production.
  if (mode != "debug") return ExchangeRefused(gm_services::kNotDebugRefused);
  std::string_view variable = ReleaseApiVariable(req.Service);
  if (variable.empty()) return ExchangeRefused(kMigrateUnknownPlatform);

  // The temporary string supplies the terminated text Getenv takes and lives until the end of this
  // full expression.
  std::string url = config::Getenv(std::string(variable).c_str()) + "/api/migrate/userInfo";
  std::fprintf(stdout, "CompatibilityTestVerify url:%s produceUserId:%lld service:%lld\n", url.c_str(),
               static_cast<long long>(req.ProduceUserId), static_cast<long long>(req.Service));
  // A stdout that goes to a pipe or file is buffered; flushing shows the line before the wait for
  // the peer begins.
  std::fflush(stdout);
  // Doubled braces in the format stand for single ones: player 42 sends {"player_id":42}.
  httpclient::Request request{.method = "POST",
                              .url = url,
                              .headers = {{"Content-Type", "application/json"},
                                          {"token", config::Getenv("RELEASE_GM_API_TOKEN")}},
                              .body = fmt::format(R"({{"player_id":{}}})", req.ProduceUserId)};
  auto answer = PeerClient().Do(request);
  if (!answer) return Failure(bind::BindError::Kind::Other, answer.error().message);
  return FromPeer(answer->body);
}

utility::Response sUserAccount::MigrateComplete(const http::Context*, std::int64_t player_id) const {
  auto server = player::GetDBByUserId(player_id);
  if (!server) return utility::Err(utility::kCodeBadInput, "GetDBByUserId err", server.error());
  orm::HandlePtr gdb = config::GDB(*server);
  if (!gdb) return utility::Err(utility::kCodeBadInput, std::string(kNoGameDatabase));
  auto t = query::Use(gdb).PlayerMaterial();
  auto rows = t.Where(t.Playerid.Eq(player_id)).Limit(1).Find();
  if (!rows) return utility::Err(utility::kCodeBadInput, "查询出错 PlayerMaterial", rows.error());
  // Find gives an empty list when the player has no row, so that case is still a success, with
  // playerMaterial null.
  boost::json::object data{{"playerMaterial", rows->empty() ? boost::json::value(nullptr) : orm::ToJson(rows->front())}};
  // Serialized before the return below moves data away.
  log::Warn("MigrateComplete models:{}", json::Serialize(data));
  return Ok("OK", std::move(data));
}

}  // namespace plindor::service
