// The GM messages exchanged with the game servers and the login server, and their replies.
// A list or map left as std::nullopt is written as JSON null; maps keyed by integers are written
// as objects keyed by the decimal texts. Plain values; safe to share once built.
#pragma once

#include <boost/json/value.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plindor/platform/error.hpp"

namespace plindor::nats {

template <class T>
using NullableList = std::optional<std::vector<T>>;
template <class V>
using NullableMap = std::optional<std::map<std::int64_t, V>>;

// ---- requests; members in the order their JSON keys are written ----

struct GmAddMaterial {
  std::string msgId;
  std::int64_t userId = 0;
  NullableMap<std::int64_t> materials;  // item id -> count
  NullableList<std::int64_t> equipments;  // one entry per piece
  NullableList<std::int64_t> treasures;
  std::int64_t operatorId = 0;  // 0 when no administrator is known
  std::string clientPlat;       // the part after "@" of the account's open id
};

struct GmSendGift {
  std::string msgId;
  std::int64_t userId = 0;
  std::int64_t gift = 0;
};

struct GmChatForbid {
  std::string msgId;
  std::int64_t userId = 0;
  std::int64_t forbidTime = 0;  // end of the ban; 0 lifts it
};

struct GmPlayer {
  std::string msgId;  // "qu:<client id>:<player id>"
  std::int64_t userId = 0;
  std::int64_t operatorId = 0;
};

struct GmDelAccountId {
  std::string msgId;
  std::int64_t accId = 0;
};

// ---- a player's live state ----

struct Hero {
  std::int64_t id = 0;
  std::int64_t level = 0;
  std::int64_t wear = 0;
  NullableList<std::int64_t> skins;
};

struct FortPart {
  std::int64_t level = 0;  // left out when 0
};

struct FortSkin {
  std::int64_t wear = 0;
  NullableMap<std::int64_t> skins;
};

struct EntryDataFort {
  std::int64_t level = 0;
  std::array<std::optional<FortPart>, 6> parts;
  std::array<std::int64_t, 2> talents{};
  std::optional<FortSkin> skin;
};

struct BagRune {
  std::int64_t ModeId = 0;
  NullableList<NullableList<double>> Attrs;
  std::int64_t wear = 0;  // left out when 0
};

struct GrowableTreasure {
  std::int64_t level = 0;
  std::int64_t star = 0;
};

struct EntryData {
  std::int64_t userId = 0;
  std::int64_t userLevel = 0;
  std::int64_t accId = 0;
  std::int64_t userExp = 0;
  NullableMap<Hero> heros;
  std::optional<EntryDataFort> fort;
  NullableMap<std::int64_t> materials;
  NullableMap<BagRune> runes;
  NullableMap<GrowableTreasure> treasures;
};

// ---- replies: errCode 0 is success, any other value the game server's code ----

struct GmReply {
  std::int64_t errCode = 0;
  std::string msgId;
};
struct ResponseGmAddMaterial : GmReply {};
struct ResponseGmSendGift : GmReply {};
struct ResponseGmChatForbid : GmReply {};
struct ResponseGmDelAccountId : GmReply {};
struct ResponseGmPlayer : GmReply {
  std::optional<EntryData> Data;  // key "Data"
};

boost::json::value ToJson(const GmAddMaterial& m);
boost::json::value ToJson(const GmSendGift& m);
boost::json::value ToJson(const GmChatForbid& m);
boost::json::value ToJson(const GmPlayer& m);
boost::json::value ToJson(const GmDelAccountId& m);
boost::json::value ToJson(const EntryData& d);
boost::json::value ToJson(const GmReply& r);
boost::json::value ToJson(const ResponseGmPlayer& r);

// Decodes a reply body. Keys match regardless of case, unknown keys are ignored, a JSON null
// member leaves its default; a body that is not JSON or holds a value of the wrong type is an
// error. A body that is JSON null gives std::nullopt.
template <class Reply>
Result<std::optional<Reply>> DecodeReply(std::string_view body);

}  // namespace plindor::nats
