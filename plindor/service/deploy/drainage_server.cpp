/*
 * Reads and edits the login routing values kept as text under etcd keys that share one prefix.
 * Each service method builds its key through Key(), borrows a client from Client(), and converts
 * between that text and JSON answers; a failure at any step ends the call with a failure response.
 * Id lists are JSON arrays, the highest ids are plain numbers, and the white list is an object
 * from server id to player ids. EditWhiteList also reads the server table, to recognise a choice
 * that covers every server.
 */
#include "plindor/service/deploy/drainage_server.hpp"

#include "plindor/config/db.hpp"
#include "plindor/config/env.hpp"
#include "plindor/config/etcd.hpp"
#include "plindor/platform/etcd/client.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/narrow.hpp"
#include "plindor/schema/model/server_option.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/user_envelope.hpp"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <charconv>
#include <limits>
#include <map>
#include <set>

namespace plindor::service {

// Built with neither prefix nor client, so both are looked up on each call. Start-up order
// therefore does not matter here: constructing it reads no environment variable and needs no etcd
// client.
const sDrainageServer DrainageServer;

namespace bjson = boost::json;

namespace {

utility::Response EtcdFailed(const Error& e) { return WriteFailed(e); }

// Logs the value that a put replaced, so the old text can still be found in the log once the key
// has changed.
void LogPrevious(const etcd::PutResult& put) {
  if (put.previous)
    log::Warn("key:{} Value:{} Version:{}", put.previous->key, put.previous->value, put.previous->version);
}

// Fails on a number out of range or any other shape; a stored null gives nothing.
Result<std::optional<std::vector<std::int32_t>>> DecodeIds(const std::string& text) {
  boost::system::error_code ec;
  bjson::value v = bjson::parse(text, ec);
  if (ec) return Fail("json: " + ec.message());
  // A stored null is a success holding no list, distinct from a failure and from an empty list;
  // IdsJson turns it back into null.
  if (v.is_null()) return std::optional<std::vector<std::int32_t>>();
  if (!v.is_array()) return Fail("json: cannot unmarshal " + text.substr(0, 64) + " into []int32");
  std::vector<std::int32_t> out;
  for (const auto& e : v.as_array()) {
    std::int64_t n = 0;
    // The parser holds a whole number as int64 when it fits and as uint64 above that. A number
    // written as 1.0 is a double and is refused.
    if (e.is_int64()) n = e.as_int64();
    else if (e.is_uint64() && e.as_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      n = static_cast<std::int64_t>(e.as_uint64());
    else
      return Fail("json: cannot unmarshal " + bjson::serialize(e) + " into int32");
    // One bad id fails the whole list, so a caller never gets part of it. For example, 3000000000
    // fits 64 bits but not 32, and ends the decode.
    auto id = Narrow<std::int32_t>(n);
    if (!id) return Fail("json: cannot unmarshal number " + std::to_string(n) + " into int32");
    out.push_back(*id);
  }
  return std::optional<std::vector<std::int32_t>>(std::move(out));
}

bjson::value IdsJson(const std::optional<std::vector<std::int32_t>>& ids) {
  if (!ids) return nullptr;
  bjson::array a;
  for (auto id : *ids) a.emplace_back(id);
  return a;
}

template <class T>
std::string IdsText(const std::vector<T>& ids) {
  // No ids give "[]", which DecodeIds reads back as an empty list and not as null.
  return "[" + fmt::format("{}", fmt::join(ids, ",")) + "]";
}

// The stored number keys, 0 when absent or unreadable; a 32-bit reading keeps the low 32 bits, as
// the login servers read them.
std::int32_t StoredInt32(const std::optional<etcd::KeyValue>& kv) {
  if (!kv) return 0;
  auto n = ReadRoutingNumber(kv->value);
  // Going through unsigned types keeps the low bits without a range error: 4294967297 gives 1 and
  // 3000000000 gives -1294967296.
  return n ? static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*n))) : 0;
}

}  // namespace

std::string LoginParamsPrefix() {
  // Read afresh on each call. The replacement is used exactly as set, and Key() adds the leaf with
  // no separator, so it has to end in its own slash.
  if (config::Getenv("ADMIN_MODE") == "debug")
    if (std::string p = config::Getenv("LOGIN_PARAMS_ETCD_PREFIX"); !p.empty()) return p;
  return std::string(kLoginParamsPrefix);
}

namespace {

// Letters past f and the 99 for other characters are at or above the bases used here, so
// ReadDigits refuses them, and an 8 in octal, with the single test d >= base.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Sign, then digits of `base`; with `separators`, single underscores between digits or after
// the prefix (`prefixed`). Nothing when it does not read or leaves 64 bits.
std::optional<std::int64_t> ReadDigits(std::string_view text, int base, bool separators, bool prefixed,
                                       bool negative) {
  if (text.empty() && !prefixed) return std::nullopt;
  std::uint64_t magnitude = 0;
  // after_digit says whether an underscore may come next. It starts true after a prefix, so
  // "0x_1F" reads, while "_1" and "1__2" do not.
  bool digits = false, after_digit = prefixed;
  for (char c : text) {
    if (c == '_' && separators) {
      if (!after_digit) return std::nullopt;
      after_digit = false;
      continue;
    }
    int d = DigitValue(c);
    if (d >= base) return std::nullopt;
    // The magnitude is read unsigned so that the smallest 64-bit value still reads.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(d)) / base)
      return std::nullopt;
    // This cannot wrap, because the test above has already shown that the product plus the digit
    // fits 64 unsigned bits.
    magnitude = magnitude * base + static_cast<std::uint64_t>(d);
    digits = after_digit = true;
  }
  // Refuses a prefix with no digits, such as "0x", and a trailing underscore, such as "1_".
  if (!digits || !after_digit) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    // The magnitude 9223372036854775808 is valid only with a minus sign. It has no positive signed
    // form to negate, so the minimum is returned directly.
    return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// Takes off one sign at most; in "+-5" the minus stays behind and ReadDigits refuses it. The
// returned view points into the caller's text and must not outlive it.
std::pair<bool, std::string_view> TakeSign(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  return {negative, text};
}

}  // namespace

// Drops the zero fraction, then the sign, then picks the base: "-0x1F.00" becomes "-0x1F", then
// "1F" in base 16, and gives -31.
std::optional<std::int64_t> ReadRoutingNumber(std::string_view text) {
  // A trailing dot and zeros ("12.0") go first; "12." and ".0" stay unreadable.
  if (auto dot = text.rfind('.'); dot != std::string_view::npos) {
    std::string_view frac = text.substr(dot + 1);
    // "12.5" is refused rather than rounded. Only the last dot is cut, so "1.0.0" leaves "1.0",
    // whose remaining dot is no digit.
    if (frac.empty() || frac.find_first_not_of('0') != std::string_view::npos) return std::nullopt;
    text = text.substr(0, dot);
  }
  auto [negative, rest] = TakeSign(text);
  // A single "0" is too short for a prefix and is read as decimal. With more digits the zero means
  // octal: "017" gives 15, and "08" gives nothing.
  if (rest.size() >= 2 && rest[0] == '0') {
    switch (rest[1]) {
      case 'x': case 'X': return ReadDigits(rest.substr(2), 16, true, true, negative);
      case 'o': case 'O': return ReadDigits(rest.substr(2), 8, true, true, negative);
      case 'b': case 'B': return ReadDigits(rest.substr(2), 2, true, true, negative);
      default: return ReadDigits(rest.substr(1), 8, true, true, negative);  // a lone leading zero: octal
    }
  }
  return ReadDigits(rest, 10, true, false, negative);
}

// Unlike ReadRoutingNumber, a leading zero does not change the base: "012" is 12 here and 10
// there.
std::optional<std::int64_t> ReadDecimalId(std::string_view text) {
  auto [negative, rest] = TakeSign(text);
  return ReadDigits(rest, 10, false, false, negative);
}

// A prefix given at construction wins over the environment.
std::string sDrainageServer::Key(std::string_view leaf) const {
  return (prefix_.empty() ? LoginParamsPrefix() : prefix_) + std::string(leaf);
}

// The pointer is borrowed, not owned: a client passed to the constructor must live as long as this
// object is used.
Result<const etcd::Client*> sDrainageServer::Client() const {
  const etcd::Client* c = client_ ? client_ : config::Etcd();
  if (!c) return Fail("etcd: no client");
  return c;
}

utility::Response sDrainageServer::Get(const orm::Context&) const {
  log::Warn("sDrainageServer Get");
  auto c = Client();
  if (!c) return EtcdFailed(c.error());
  auto kv = (*c)->Get(key());
  if (!kv) return EtcdFailed(kv.error());
  // A key that does not exist answers an empty array, while a stored null answers null.
  if (!*kv) return Ok("OK", bjson::array());
  auto ids = DecodeIds((*kv)->value);
  if (!ids) return EtcdFailed(ids.error());
  return Ok("OK", IdsJson(*ids));
}

// Replaces the whole list, keeping the given order and any duplicates. An empty request stores
// "[]" and does not delete the key.
utility::Response sDrainageServer::Edit(const orm::Context&, const std::vector<std::int32_t>& server_ids) const {
  std::string text = IdsText(server_ids);
  log::Warn("sDrainageServer ServerIds:{}", text);
  auto c = Client();
  if (!c) return EtcdFailed(c.error());
  auto put = (*c)->Put(key(), text);
  if (!put) return EtcdFailed(put.error());
  log::Warn("Revision:{}", put->revision);
  LogPrevious(*put);
  return Ok();
}

utility::Response sDrainageServer::GetDisplay(const orm::Context&) const {
  auto c = Client();
  if (!c) return EtcdFailed(c.error());
  auto newer = (*c)->Get(newerServersKey());
  if (!newer) return EtcdFailed(newer.error());
  // Stays unset when the key is absent, so server_ids answers null here, where Get answers an
  // empty array. A list that does not decode fails the call, but an unreadable highest id only
  // shows as 0.
  std::optional<std::vector<std::int32_t>> ids;
  if (*newer) {
    auto decoded = DecodeIds((*newer)->value);
    if (!decoded) return EtcdFailed(decoded.error());
    ids = std::move(*decoded);
  }
  auto opened = (*c)->Get(maxOpendServerIdKey());
  if (!opened) return EtcdFailed(opened.error());
  auto deployed = (*c)->Get(maxDeployServerId());
  if (!deployed) return EtcdFailed(deployed.error());
  return Ok("OK", bjson::object{{"server_ids", IdsJson(ids)},
                               {"maxOpendServerId", StoredInt32(*opened)},
                               {"maxDeployServerId", StoredInt32(*deployed)}});
}

utility::Response sDrainageServer::EditDisplay(const orm::Context&, const std::vector<std::int32_t>& server_ids,
                                               std::int32_t max_opend_server_id,
                                               std::int32_t max_deploy_server_id) const {
  std::string text = IdsText(server_ids);
  log::Warn("sDrainageServer EditDisplay ServerIds:{}", text);
  auto c = Client();
  if (!c) return EtcdFailed(c.error());
  auto puts = (*c)->PutAll({{newerServersKey(), text},
                            {maxOpendServerIdKey(), std::to_string(max_opend_server_id)},
                            {maxDeployServerId(), std::to_string(max_deploy_server_id)}});
  if (!puts) return EtcdFailed(puts.error());
  // The results are read by position, so these indexes must follow the order of the keys passed to
  // PutAll.
  log::Warn("Revision newerServersKey:{}", (*puts)[0].revision);
  LogPrevious((*puts)[0]);
  log::Warn("Revision maxOpendServerIdKey:{}, MaxOpendServerId:{}", (*puts)[1].revision, max_opend_server_id);
  LogPrevious((*puts)[1]);
  log::Warn("Revision maxDeployServerId:{}, MaxDeployServerId:{}", (*puts)[2].revision, max_deploy_server_id);
  LogPrevious((*puts)[2]);
  return Ok();
}

// Flattens the stored object into a server list and one comma-separated player text:
// {"1":[7,8],"2":[8,9]} answers servers 1 and 2 with players "7,8,9".
utility::Response sDrainageServer::GetWhiteList(const orm::Context&) const {
  auto c = Client();
  if (!c) return EtcdFailed(c.error());
  auto kv = (*c)->Get(whiteListKey());
  if (!kv) return EtcdFailed(kv.error());
  if (!*kv) return Ok("OK", bjson::array());
  boost::system::error_code ec;
  bjson::value v = bjson::parse((*kv)->value, ec);
  if (ec) return EtcdFailed(Error("json: " + ec.message()));
  if (!v.is_object() && !v.is_null()) return EtcdFailed(Error("json: cannot unmarshal white list into map[string][]int64"));
  // Every value is checked before the walk, as a whole-value decode would.
  std::vector<std::pair<std::string, std::vector<std::int64_t>>> entries;
  if (v.is_object())
    for (const auto& [k, list] : v.as_object()) {
      std::vector<std::int64_t> ids;
      // A null list counts as a server without players; the server is still listed.
      if (!list.is_null()) {
        if (!list.is_array()) return EtcdFailed(Error("json: cannot unmarshal " + bjson::serialize(list) + " into []int64"));
        for (const auto& e : list.as_array()) {
          if (e.is_int64()) ids.push_back(e.as_int64());
          else if (e.is_uint64() && e.as_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            ids.push_back(static_cast<std::int64_t>(e.as_uint64()));
          else
            return EtcdFailed(Error("json: cannot unmarshal " + bjson::serialize(e) + " into int64"));
        }
      }
      entries.emplace_back(std::string(k), std::move(ids));
    }
  std::vector<std::int64_t> servers;
  std::vector<std::string> players;
  std::set<std::int64_t> seen;
  for (const auto& [k, ids] : entries) {
    // "all" is shown as server 0, the same id that EditWhiteList turns back into "all". The walk
    // ends here, so later keys are not looked at.
    if (k == "all") {
      servers.push_back(0);
      for (auto id : ids) players.push_back(std::to_string(id));
      break;
    }
    // EditWhiteList stores the same players under each server, so without the set a player would
    // be repeated once per server.
    for (auto id : ids)
      if (seen.insert(id).second) players.push_back(std::to_string(id));
    servers.push_back(ReadDecimalId(k).value_or(0));
  }
  std::string joined = fmt::format("{}", fmt::join(players, ","));
  log::Info("resp:{{ServerIds:[{}] PlayerIds:{}}}", fmt::join(servers, " "), joined);
  bjson::value server_json = nullptr;
  if (!servers.empty()) {
    bjson::array a;
    for (auto s : servers) a.emplace_back(s);
    server_json = std::move(a);
  }
  return Ok("OK", bjson::object{{"server_ids", std::move(server_json)}, {"player_ids", joined}});
}

utility::Response sDrainageServer::EditWhiteList(const orm::Context& ctx, const std::vector<std::int64_t>& server_ids,
                                                 const std::string& player_ids) const {
  std::vector<std::int64_t> players;
  // On the last piece comma is npos, and substr cuts the oversized length at the end of the text.
  // Pieces that do not read, or are zero or negative, are dropped without an error: "5, 7,x,9"
  // keeps 5 and 9, since a blank makes " 7" unreadable.
  for (size_t start = 0;;) {
    size_t comma = player_ids.find(',', start);
    auto id = ReadRoutingNumber(std::string_view(player_ids).substr(start, comma - start));
    if (id && *id > 0) players.push_back(*id);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Keys sorted as text: the map writes the object in ascending key order.
  std::map<std::string, bool> keys;
  // A single 0 stands for every server and replaces whatever ids were collected before it.
  // Repeated ids fall together in the map.
  for (auto id : server_ids) {
    if (id == 0) {
      keys = {{"all", true}};
      break;
    }
    keys[std::to_string(id)] = true;
  }
  auto so = query::Use(config::DB()).ServerOption();
  auto rows = so.WithContext(ctx).Find();
  // Returning here leaves the stored white list as it was, since the etcd write comes last.
  if (!rows) return WriteFailed(rows.error());
  std::set<std::int64_t> given(server_ids.begin(), server_ids.end()), known;
  for (const auto& r : *rows) known.insert(r.ServerID);
  // Sets are compared, so order and duplicates do not matter: with servers 1, 2 and 3 known, the
  // request 3,1,2,1 is stored as "all", while 1,2 keeps its own keys. The test for an empty
  // request stops it from matching an empty server table.
  if (!keys.contains("all") && !given.empty() && given == known) keys = {{"all", true}};

  bjson::array list;
  for (auto p : players) list.emplace_back(p);
  bjson::object out;
  // Each key gets its own copy of the full player list: servers 1 and 2 with "7,8" give
  // {"1":[7,8],"2":[7,8]}. With no servers the text is "{}", which clears the stored list.
  for (const auto& [k, _] : keys) out[k] = list;
  std::string text = bjson::serialize(out);
  log::Info("marshal:{}", text);
  auto c = Client();
  if (!c) return EtcdFailed(c.error());
  auto put = (*c)->Put(whiteListKey(), text);
  if (!put) return EtcdFailed(put.error());
  log::Info("Revision:{{Revision:{}}}", put->revision);
  LogPrevious(*put);
  return Ok();
}

}  // namespace plindor::service
