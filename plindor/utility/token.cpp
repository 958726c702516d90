/*
 * Turns administrator claims into signed JWTs and back, and finds the token and the claims that
 * belong to a request. Issuing stamps an expiry, writes the claims as JSON and signs that text.
 * Parsing looks in a process-wide table of tokens already verified, falls back to checking the
 * signature and decoding the claims, and in both cases ends with the time rules. The overloads
 * without a key take the configured secret and the system clock, so callers that pass both get the
 * same logic with fixed inputs. The request helpers build on each other, from the attached claims
 * down to a bare id.
 */
#include "plindor/utility/token.hpp"

#include "plindor/config/init.hpp"
#include "plindor/platform/http/context.hpp"
#include "plindor/platform/json/write.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/token_shape.hpp"
#include "plindor/utility/jwt.hpp"

#include <boost/json/array.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <openssl/crypto.h>

#include <array>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>

namespace plindor::utility {

namespace {

std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Builds the one message shape the readers below share, for example: could not JSON decode claim
// "user_id": not an integer.
Error TypeError(std::string_view key, const char* want) {
  return Error("token is malformed: could not JSON decode claim \"" + std::string(key) + "\": not " + want);
}

// Null counts as success and leaves `out` at the caller's default. The number must be stored as a
// signed integer: 5 is taken, while 5.0 and values above the int64 range are refused.
Result<void> ReadInt(const boost::json::value& v, std::string_view key, std::int64_t& out) {
  if (v.is_null()) return {};
  if (v.is_int64()) {
    out = v.as_int64();
    return {};
  }
  return std::unexpected(TypeError(key, "an integer"));
}

Result<void> ReadText(const boost::json::value& v, std::string_view key, std::string& out) {
  if (v.is_null()) return {};
  if (v.is_string()) {
    out = std::string(v.as_string());
    return {};
  }
  return std::unexpected(TypeError(key, "a string"));
}

// A date may be whole or fractional, so all three JSON number kinds end up as a double. Null
// leaves the optional empty, which CheckTimes later treats like an absent claim.
Result<void> ReadDate(const boost::json::value& v, std::string_view key, std::optional<double>& out) {
  if (v.is_null()) return {};
  if (v.is_int64()) out = static_cast<double>(v.as_int64());
  else if (v.is_uint64()) out = static_cast<double>(v.as_uint64());
  else if (v.is_double() && std::isfinite(v.as_double())) out = v.as_double();
  else return std::unexpected(TypeError(key, "a number"));
  return {};
}

// Accepts both forms ClaimsToJson writes, a bare string or a list. An item of the wrong type fails
// after earlier ones were added, which does no harm because ClaimsFromJson then drops the whole
// result.
Result<void> ReadAudience(const boost::json::value& v, std::vector<std::string>& out) {
  if (v.is_null()) return {};
  if (v.is_string()) {
    out = {std::string(v.as_string())};
    return {};
  }
  if (!v.is_array()) return std::unexpected(TypeError("aud", "a string or a list of strings"));
  out.clear();
  for (const auto& item : v.as_array()) {
    if (!item.is_string()) return std::unexpected(TypeError("aud", "a string or a list of strings"));
    out.emplace_back(item.as_string());
  }
  return {};
}

boost::json::value DateValue(double t) {
  // Whole seconds go out as a JSON integer, so 1700000000.0 is written as 1700000000 and 1.5 stays
  // a double. The bound lies just under 2^53, below which a double holds each whole number exactly
  // and the cast can't overflow.
  if (t == std::trunc(t) && std::abs(t) < 9e15) return static_cast<std::int64_t>(t);
  return t;
}

Result<void> CheckTimes(const RegisteredClaims& r, std::int64_t now) {
  const double at = static_cast<double>(now);
  // Every token the back end issues carries an expiry: one without ("exp" absent, null or 0)
  // would pass for ever, so it is refused as an expired one is.
  if (!r.expires_at || *r.expires_at == 0) return Fail("token has invalid claims: token has no expiry");
  // The expiry second itself still passes: with "exp" 1000, a token is good at 1000 and refused at
  // 1001.
  if (*r.expires_at < at) return Fail("token has invalid claims: token is expired");
  if (r.issued_at && *r.issued_at != 0 && *r.issued_at > at)
    return Fail("token has invalid claims: token used before issued");
  if (r.not_before && *r.not_before != 0 && *r.not_before > at)
    return Fail("token has invalid claims: token is not valid yet");
  return {};
}

}  // namespace

boost::json::object ClaimsToJson(const UserClaims& c) {
  boost::json::object o;
  // These five are written even when empty or 0, unlike the registered claims below.
  o["user_id"] = c.ID;
  o["user_name"] = c.UserName;
  o["role_id"] = c.RoleId;
  o["avatar"] = c.Avatar;
  o["nickname"] = c.Nickname;
  const RegisteredClaims& r = c.Registered;
  if (r.audience.size() == 1) {
    o["aud"] = r.audience.front();
  } else if (!r.audience.empty()) {
    boost::json::array aud;
    for (const auto& a : r.audience) aud.emplace_back(a);
    o["aud"] = std::move(aud);
  }
  if (r.expires_at) o["exp"] = DateValue(*r.expires_at);
  if (!r.id.empty()) o["jti"] = r.id;
  if (r.issued_at) o["iat"] = DateValue(*r.issued_at);
  if (!r.issuer.empty()) o["iss"] = r.issuer;
  if (r.not_before) o["nbf"] = DateValue(*r.not_before);
  if (!r.subject.empty()) o["sub"] = r.subject;
  return o;
}

Result<UserClaims> ClaimsFromJson(const boost::json::object& o) {
  UserClaims c;
  RegisteredClaims& r = c.Registered;
  for (const auto& [key, v] : o) {
    // Starts as success, so a key that matches no branch passes through without an error.
    Result<void> ok;
    if (key == "user_id") ok = ReadInt(v, key, c.ID);
    else if (key == "user_name") ok = ReadText(v, key, c.UserName);
    else if (key == "role_id") ok = ReadInt(v, key, c.RoleId);
    else if (key == "avatar") ok = ReadText(v, key, c.Avatar);
    else if (key == "nickname") ok = ReadText(v, key, c.Nickname);
    else if (key == "aud") ok = ReadAudience(v, r.audience);
    else if (key == "exp") ok = ReadDate(v, key, r.expires_at);
    else if (key == "jti") ok = ReadText(v, key, r.id);
    else if (key == "iat") ok = ReadDate(v, key, r.issued_at);
    else if (key == "iss") ok = ReadText(v, key, r.issuer);
    else if (key == "nbf") ok = ReadDate(v, key, r.not_before);
    else if (key == "sub") ok = ReadText(v, key, r.subject);
    if (!ok) return std::unexpected(ok.error());
  }
  return c;
}

Result<std::string> GenerateToken(UserClaims claims, std::string_view key, std::int64_t now) {
  // Replaces any expiry the caller set. With `now` 1700000000 the token runs out at 1702592000.
  claims.Registered.expires_at = static_cast<double>(now + kEffectTime);
  return SignHS256(json::Serialize(ClaimsToJson(claims)), key);
}

namespace {

// Tokens whose signature and claims were read, kept with the key they were checked with: the
// same tokens come with every request of a console, from whichever I/O thread reads it, and a
// back end may serve hundreds of administrators. Direct-mapped slots in locked shards: a slot
// holds the last token that hashed to it.
class VerifiedTokens {
 public:
  static constexpr std::size_t kLongest = 1024;  // longer tokens are checked each time, not kept

  static VerifiedTokens& Process() {
    static VerifiedTokens* tokens = new VerifiedTokens;  // never destroyed: threads may outlive statics
    return *tokens;
  }

  // A miss is no verdict on the token; it just sends ParseToken to the full check. The whole text
  // is compared, so two tokens with the same hash can't be taken for each other.
  std::optional<UserClaims> Find(std::string_view text, std::string_view key, std::size_t hash) {
    Shard& shard = shards_[hash % kShards];
    std::lock_guard lock(shard.mu);
    if (shard.key != key) return std::nullopt;
    const Slot& slot = shard.slots[(hash / kShards) % kSlots];
    if (slot.token.empty() || slot.token != text) return std::nullopt;
    // Copied while the lock is held, since another thread may overwrite the slot right after.
    return slot.claims;
  }

  void Keep(std::string_view text, std::string_view key, std::size_t hash, const UserClaims& claims) {
    Shard& shard = shards_[hash % kShards];
    std::lock_guard lock(shard.mu);
    // A shard's entries all belong to its one key. When the key changes they are emptied here, and
    // each other shard does the same at its own next Keep; until then Find misses there.
    if (shard.key != key) {
      // Wiped before the assignment, which could otherwise leave bytes of the old key in released
      // or unused memory.
      OPENSSL_cleanse(shard.key.data(), shard.key.size());
      shard.key.assign(key);
      for (Slot& s : shard.slots) s.token.clear();
    }
    // Dividing by kShards first uses the part of the hash that didn't choose the shard. Hash 1000
    // gives shard 8 and slot 62.
    Slot& slot = shard.slots[(hash / kShards) % kSlots];
    slot.token.assign(text);
    slot.claims = claims;
  }

 private:
  static constexpr std::size_t kShards = 16;
  static constexpr std::size_t kSlots = 256;  // per shard: 4 096 tokens in all
  // An empty `token` marks a free slot; its `claims` then mean nothing.
  struct Slot {
    std::string token;
    UserClaims claims;
  };
  // `mu` guards both the key and the slots, so they are compared and replaced together.
  struct Shard {
    std::mutex mu;
    std::string key;
    std::array<Slot, kSlots> slots;
  };
  std::array<Shard, kShards> shards_;
};

}  // namespace

Result<UserClaims> ParseToken(std::string_view text, std::string_view key, std::int64_t now) {
  // The signature and claims are read once and kept; the times are checked on every use.
  std::size_t hash = std::hash<std::string_view>{}(text);
  auto& tokens = VerifiedTokens::Process();
  std::optional<UserClaims> claims;
  if (!text.empty()) claims = tokens.Find(text, key, hash);
  if (!claims) {
    // The claims are copied out at once: their parse stays on the stack.
    unsigned char buffer[2048];
    // A larger parse takes further blocks from the heap. `object` uses this memory, so it must be
    // declared after it and not leave this block.
    boost::json::monotonic_resource memory(buffer, sizeof buffer);
    auto object = VerifyHS256(text, key, &memory);
    if (!object) return std::unexpected(object.error());
    auto fresh = ClaimsFromJson(*object);
    if (!fresh) return fresh;
    // Reached only after signature and claims were both accepted, so failures are never kept and a
    // bad token is checked anew each time.
    if (!text.empty() && text.size() <= VerifiedTokens::kLongest) tokens.Keep(text, key, hash, *fresh);
    claims = *std::move(fresh);
  }
  // Runs for kept tokens too; without it a token verified once would go on passing after its
  // expiry.
  if (auto ok = CheckTimes(claims->Registered, now); !ok) return std::unexpected(ok.error());
  return *std::move(claims);
}

Result<std::string> GenerateToken(UserClaims claims) {
  return GenerateToken(std::move(claims), config::JwtSecret(), UnixNow());
}

Result<UserClaims> ParseToken(std::string_view text) { return ParseToken(text, config::JwtSecret(), UnixNow()); }

Result<void> Layout(std::string_view text) {
  auto claims = ParseToken(text);
  if (!claims) return std::unexpected(claims.error());
  return {};
}

void RecognizeOwnTokens() {
  // Never freed, like the header's literal: threads still log while the process ends, after the
  // setting's own string is gone.
  static const std::string& key = *new std::string(config::JwtSecret());
  // Static because SetOwnTokens receives its address. Both statics are set at the first call, so a
  // later call would not pick up another secret.
  static const OwnTokens own{.header = SignedHeaderSegment(),
                             .signed_here = [](std::string_view claims, std::string_view signature) {
                               return SignsClaims(claims, signature, key);
                             }};
  SetOwnTokens(&own);
}

std::string GetAuthorization(const http::Context& c) {
  std::string storage;
  // The copy is made before `storage` goes out of scope, as the view may point into it.
  return std::string(GetAuthorization(c, storage));
}

// The returned view is good only while the context's header, or `storage`, stays unchanged. With a
// header present `storage` is left untouched.
std::string_view GetAuthorization(const http::Context& c, std::string& storage) {
  std::string_view header = c.Header("authorization");
  if (!header.empty()) return header;
  storage = c.Query("authorization");
  return storage;
}

const UserClaims* FindUser(const http::Context& c) { return c.Value<UserClaims>(kUserKey); }

const UserClaims* CurrentUser(const http::Context& c) {
  const UserClaims* claims = FindUser(c);
  if (!claims) log::Warn("CurrentUser = nil");
  return claims;
}

// Goes through CurrentUser, so a request without claims also logs the warning.
std::int64_t GetUID(const http::Context& c) {
  const UserClaims* claims = CurrentUser(c);
  return claims ? claims->ID : 0;
}

}  // namespace plindor::utility
