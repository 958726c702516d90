/*
 * Converts GM messages and replies to JSON values and decodes reply bodies back into structs.
 * Writing goes through the W overloads, where a container calls W on its elements and the element
 * type picks the overload; ToJson assembles the outer objects. Reading mirrors this with the R
 * overloads, which fill an existing object in place and throw DecodeError at the first mismatch.
 * DecodeReply parses the text, starts that descent and turns the exception into a failed Result.
 * No state is kept between calls.
 */
#include "plindor/nats/gm_messages.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <cctype>
#include <charconv>
#include <limits>

namespace plindor::nats {

namespace {

namespace bj = boost::json;

// ---- writing ----

bj::value W(std::int64_t v) { return v; }
bj::value W(double v) { return v; }
bj::value W(const std::string& s) { return bj::string(s); }
// These declarations must precede the template bodies. An element such as a vector of std::int64_t
// belongs to no namespace of this program, so a container template finds its overload only if it
// was declared earlier.
bj::value W(const Hero& h);
bj::value W(const FortPart& p);
bj::value W(const FortSkin& s);
bj::value W(const EntryDataFort& f);
bj::value W(const BagRune& r);
bj::value W(const GrowableTreasure& t);
template <class T>
bj::value W(const std::optional<T>& o);
template <class T>
bj::value W(const std::vector<T>& list);
template <class T, std::size_t N>
bj::value W(const std::array<T, N>& list);
template <class V>
bj::value W(const std::map<std::int64_t, V>& m);

template <class T>
bj::value W(const std::optional<T>& o) {
  // An empty optional is written as an explicit null, so its key stays in the enclosing object.
  return o ? W(*o) : bj::value(nullptr);
}
template <class T>
bj::value W(const std::vector<T>& list) {
  bj::array a;
  a.reserve(list.size());
  for (const auto& x : list) a.push_back(W(x));
  return a;
}
template <class T, std::size_t N>
bj::value W(const std::array<T, N>& list) {
  bj::array a;
  for (const auto& x : list) a.push_back(W(x));
  return a;
}
template <class V>
bj::value W(const std::map<std::int64_t, V>& m) {
  bj::object o;
  // JSON keys are strings, so the id 7 with value 3 becomes "7":3; the map reader turns the text
  // back into a number.
  for (const auto& [k, v] : m) o.emplace(std::to_string(k), W(v));
  return o;
}

bj::value W(const Hero& h) {
  return bj::object{{"id", h.id}, {"level", h.level}, {"wear", h.wear}, {"skins", W(h.skins)}};
}
// Level 0 is left out, giving {} for such a part; the reader leaves the level untouched when the
// key is absent.
bj::value W(const FortPart& p) {
  bj::object o;
  if (p.level != 0) o.emplace("level", p.level);
  return o;
}
bj::value W(const FortSkin& s) { return bj::object{{"wear", s.wear}, {"skins", W(s.skins)}}; }
bj::value W(const EntryDataFort& f) {
  return bj::object{{"level", f.level}, {"parts", W(f.parts)}, {"talents", W(f.talents)}, {"skin", W(f.skin)}};
}
bj::value W(const BagRune& r) {
  bj::object o{{"ModeId", r.ModeId}, {"Attrs", W(r.Attrs)}};
  // Only a non-zero wear is written here, while Hero and FortSkin write theirs even when it is 0.
  if (r.wear != 0) o.emplace("wear", r.wear);
  return o;
}
bj::value W(const GrowableTreasure& t) { return bj::object{{"level", t.level}, {"star", t.star}}; }

// ---- reading: Go's decoding rules, failing on the first value of the wrong type ----

struct DecodeError {
  // Becomes the text of the failed Result. Throwing lets a mismatch at any depth end the whole
  // descent without each reader passing an error up.
  std::string message;
};

std::string_view KindName(const bj::value& v) {
  switch (v.kind()) {
    case bj::kind::string: return "string";
    case bj::kind::object: return "object";
    case bj::kind::array: return "array";
    case bj::kind::bool_: return "bool";
    case bj::kind::null: return "null";
    // Signed, unsigned and floating-point kinds all count as "number".
    default: return "number";
  }
}

// A string found at Hero.id where "int64" is wanted gives "json: cannot unmarshal string into
// Hero.id of type int64".
[[noreturn]] void Mismatch(const bj::value& v, const std::string& where, std::string_view type) {
  throw DecodeError{"json: cannot unmarshal " + std::string(KindName(v)) + " into " + where + " of type " +
                    std::string(type)};
}

bool SameKeyIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The cast matters: std::tolower is undefined for negative values, which a plain char holding a
  // non-ASCII byte can have.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// An exact key wins over one differing in case, wherever it stands; otherwise the first match in
// document order is taken. For "level", {"LEVEL":1,"level":2} gives 2, and {"LEVEL":1,"Level":2}
// gives 1. The pointer refers into the object and lives only as long as it does.
const bj::value* Member(const bj::object& o, std::string_view key) {
  if (auto it = o.find(key); it != o.end()) return &it->value();
  for (const auto& kv : o)
    if (SameKeyIgnoringCase(kv.key(), key)) return &kv.value();
  return nullptr;
}

// Null keeps the current value. Numbers written as 1.0 or 1e3 are parsed as doubles and therefore
// refused, as is 9223372036854775808, one above the int64 maximum.
void R(const bj::value& v, std::int64_t& out, const std::string& where) {
  if (v.is_null()) return;
  if (v.is_int64()) {
    out = v.get_int64();
  } else if (v.is_uint64() && v.get_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    out = static_cast<std::int64_t>(v.get_uint64());
  } else {
    Mismatch(v, where, "int64");
  }
}
void R(const bj::value& v, double& out, const std::string& where) {
  if (v.is_null()) return;
  if (!v.is_number()) Mismatch(v, where, "float64");
  // Integers are accepted too; beyond 2^53 they may be rounded.
  out = v.to_number<double>();
}
void R(const bj::value& v, std::string& out, const std::string& where) {
  if (v.is_null()) return;
  if (!v.is_string()) Mismatch(v, where, "string");
  out = v.get_string();
}
void R(const bj::value& v, Hero& out, const std::string& where);
void R(const bj::value& v, FortPart& out, const std::string& where);
void R(const bj::value& v, FortSkin& out, const std::string& where);
void R(const bj::value& v, EntryDataFort& out, const std::string& where);
void R(const bj::value& v, BagRune& out, const std::string& where);
void R(const bj::value& v, GrowableTreasure& out, const std::string& where);
void R(const bj::value& v, EntryData& out, const std::string& where);
template <class T>
void R(const bj::value& v, std::optional<T>& out, const std::string& where);
template <class T>
void R(const bj::value& v, std::vector<T>& out, const std::string& where);
template <class T, std::size_t N>
void R(const bj::value& v, std::array<T, N>& out, const std::string& where);
template <class V>
void R(const bj::value& v, std::map<std::int64_t, V>& out, const std::string& where);

template <class T>
void R(const bj::value& v, std::optional<T>& out, const std::string& where) {
  if (v.is_null()) {
    out.reset();
    return;
  }
  // Reads into a fresh value, so nothing of the old content is merged in, and the target stays
  // unchanged if the read throws.
  T value{};
  R(v, value, where);
  out = std::move(value);
}
template <class T>
void R(const bj::value& v, std::vector<T>& out, const std::string& where) {
  if (!v.is_array()) Mismatch(v, where, "list");
  out.clear();
  // Each element is appended with its default before being read, so for integers [1,null,3] gives
  // 1, 0, 3.
  for (const auto& x : v.get_array()) R(x, out.emplace_back(), where);
}
// Extra entries are dropped and missing ones zeroed, as for fixed-size arrays in the peers.
template <class T, std::size_t N>
void R(const bj::value& v, std::array<T, N>& out, const std::string& where) {
  if (v.is_null()) return;
  if (!v.is_array()) Mismatch(v, where, "list");
  const auto& a = v.get_array();
  for (std::size_t i = 0; i < N; ++i) {
    // With N = 3, [5,7] gives 5, 7, 0 and [5,7,9,11] gives 5, 7, 9. The reset also keeps a null
    // entry from leaving an old value behind.
    out[i] = T{};
    if (i < a.size()) R(a[i], out[i], where);
  }
}
template <class V>
void R(const bj::value& v, std::map<std::int64_t, V>& out, const std::string& where) {
  if (!v.is_object()) Mismatch(v, where, "map");
  out.clear();
  for (const auto& kv : v.get_object()) {
    std::string_view key = kv.key();
    std::int64_t id = 0;
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
    // The whole key must be a decimal int64: "12a" stops before its end, while "" and
    // "99999999999999999999" set an error code.
    if (ec != std::errc() || end != key.data() + key.size())
      throw DecodeError{"json: cannot unmarshal number " + std::string(key) + " into " + where + " key of type int64"};
    // "1" and "01" name the same id, so the later one is read over the entry the earlier one
    // filled.
    R(kv.value(), out[id], where);
  }
}

// Reads the members that `fields` names from an object; null leaves the defaults.
template <class F>
void ReadObject(const bj::value& v, std::string_view type, F&& fields) {
  if (v.is_null()) return;
  if (!v.is_object()) Mismatch(v, "value", type);
  const bj::object& o = v.get_object();
  // Joins type and key into the place named in errors, as in "Hero.level". Absent members keep
  // their value, and unknown keys in the JSON are ignored.
  auto field = [&](std::string_view key, auto& member) {
    if (const bj::value* m = Member(o, key)) R(*m, member, std::string(type) + "." + std::string(key));
  };
  fields(field);
}

// The place passed in goes unused, as in the other struct readers: an error inside a nested hero
// is named from "Hero" on, without the path leading to it.
void R(const bj::value& v, Hero& out, const std::string&) {
  ReadObject(v, "Hero", [&](auto f) {
    f("id", out.id);
    f("level", out.level);
    f("wear", out.wear);
    f("skins", out.skins);
  });
}
void R(const bj::value& v, FortPart& out, const std::string&) {
  ReadObject(v, "FortPart", [&](auto f) { f("level", out.level); });
}
void R(const bj::value& v, FortSkin& out, const std::string&) {
  ReadObject(v, "FortSkin", [&](auto f) {
    f("wear", out.wear);
    f("skins", out.skins);
  });
}
void R(const bj::value& v, EntryDataFort& out, const std::string&) {
  ReadObject(v, "EntryDataFort", [&](auto f) {
    f("level", out.level);
    f("parts", out.parts);
    f("talents", out.talents);
    f("skin", out.skin);
  });
}
void R(const bj::value& v, BagRune& out, const std::string&) {
  ReadObject(v, "BagRune", [&](auto f) {
    f("ModeId", out.ModeId);
    f("Attrs", out.Attrs);
    f("wear", out.wear);
  });
}
void R(const bj::value& v, GrowableTreasure& out, const std::string&) {
  ReadObject(v, "GrowableTreasure", [&](auto f) {
    f("level", out.level);
    f("star", out.star);
  });
}
void R(const bj::value& v, EntryData& out, const std::string&) {
  // The order of these calls decides which mismatch is reported when several members are wrong.
  ReadObject(v, "EntryData", [&](auto f) {
    f("userId", out.userId);
    f("userLevel", out.userLevel);
    f("accId", out.accId);
    f("userExp", out.userExp);
    f("heros", out.heros);
    f("fort", out.fort);
    f("materials", out.materials);
    f("runes", out.runes);
    f("treasures", out.treasures);
  });
}

// Has no general definition, so a new reply type needs its own specialization here as well as an
// instantiation of DecodeReply at the end.
template <class Reply>
std::string_view ReplyName();
template <> std::string_view ReplyName<ResponseGmAddMaterial>() { return "ResponseGmAddMaterial"; }
template <> std::string_view ReplyName<ResponseGmSendGift>() { return "ResponseGmSendGift"; }
template <> std::string_view ReplyName<ResponseGmChatForbid>() { return "ResponseGmChatForbid"; }
template <> std::string_view ReplyName<ResponseGmDelAccountId>() { return "ResponseGmDelAccountId"; }
template <> std::string_view ReplyName<ResponseGmPlayer>() { return "ResponseGmPlayer"; }

template <class Reply>
void ReadReply(const bj::value& v, Reply& out) {
  ReadObject(v, ReplyName<Reply>(), [&](auto f) {
    f("errCode", out.errCode);
    f("msgId", out.msgId);
    // Compiled for the player reply alone, so other reply types need no Data member. A null Data
    // leaves it empty, while {} gives an entry holding defaults.
    if constexpr (std::is_same_v<Reply, ResponseGmPlayer>) f("Data", out.Data);
  });
}

}  // namespace

boost::json::value ToJson(const GmAddMaterial& m) {
  return bj::object{{"msgId", W(m.msgId)},           {"userId", m.userId},       {"materials", W(m.materials)},
                    {"equipments", W(m.equipments)}, {"treasures", W(m.treasures)}, {"operatorId", m.operatorId},
                    {"clientPlat", W(m.clientPlat)}};
}
boost::json::value ToJson(const GmSendGift& m) {
  return bj::object{{"msgId", W(m.msgId)}, {"userId", m.userId}, {"gift", m.gift}};
}
boost::json::value ToJson(const GmChatForbid& m) {
  return bj::object{{"msgId", W(m.msgId)}, {"userId", m.userId}, {"forbidTime", m.forbidTime}};
}
boost::json::value ToJson(const GmPlayer& m) {
  return bj::object{{"msgId", W(m.msgId)}, {"userId", m.userId}, {"operatorId", m.operatorId}};
}
boost::json::value ToJson(const GmDelAccountId& m) { return bj::object{{"msgId", W(m.msgId)}, {"accId", m.accId}}; }

// The keys must stay in step with the EntryData reader above, or written data no longer reads
// back.
boost::json::value ToJson(const EntryData& d) {
  return bj::object{{"userId", d.userId},       {"userLevel", d.userLevel},   {"accId", d.accId},
                    {"userExp", d.userExp},     {"heros", W(d.heros)},        {"fort", W(d.fort)},
                    {"materials", W(d.materials)}, {"runes", W(d.runes)},     {"treasures", W(d.treasures)}};
}
boost::json::value ToJson(const GmReply& r) { return bj::object{{"errCode", r.errCode}, {"msgId", W(r.msgId)}}; }
boost::json::value ToJson(const ResponseGmPlayer& r) {
  return bj::object{{"errCode", r.errCode},
                    {"msgId", W(r.msgId)},
                    {"Data", r.Data ? ToJson(*r.Data) : bj::value(nullptr)}};
}

// A body of null succeeds with an empty optional, and {} succeeds with a reply holding defaults.
// The errCode is not examined: a reply carrying an error code still decodes as a success, and the
// caller has to check it.
template <class Reply>
Result<std::optional<Reply>> DecodeReply(std::string_view body) {
  boost::system::error_code ec;
  bj::value v = bj::parse(body, ec);
  if (ec) return Fail("json: reply is not JSON: " + ec.message());
  if (v.is_null()) return std::optional<Reply>();
  Reply out{};
  try {
    // A throw may leave the reply half filled; it is local and is dropped with the failure.
    ReadReply(v, out);
  } catch (const DecodeError& e) {
    return Fail(e.message);
  }
  return std::optional<Reply>(std::move(out));
}

// The template body is visible only here, so other sources can link against just the reply types
// instantiated below.
template Result<std::optional<ResponseGmAddMaterial>> DecodeReply(std::string_view);
template Result<std::optional<ResponseGmSendGift>> DecodeReply(std::string_view);
template Result<std::optional<ResponseGmChatForbid>> DecodeReply(std::string_view);
template Result<std::optional<ResponseGmDelAccountId>> DecodeReply(std::string_view);
template Result<std::optional<ResponseGmPlayer>> DecodeReply(std::string_view);

}  // namespace plindor::nats
