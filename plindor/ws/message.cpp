/*
 * Turns a console's frame into a ReqMsg and a Msg into the JSON text of a push, and gives both a
 * one-line form for the log. Parsing stops at the first member of the wrong type and returns an
 * error, so a caller gets a whole request or none. The log forms pass through token masking, while
 * Bytes carries the members unmasked, since it is what the console receives. Nothing is kept
 * between calls.
 */
#include "plindor/ws/message.hpp"

#include "plindor/platform/json/read.hpp"
#include "plindor/platform/json/write.hpp"
#include "plindor/platform/log/format.hpp"
#include "plindor/platform/token_shape.hpp"

#include <fmt/format.h>

#include <cctype>
#include <charconv>

namespace plindor::ws {

namespace {

// Only `key` is lowered, so `name` must be given in lower case: "TYPE" matches "type", but a
// `name` of "Type" would match nothing.
bool KeyIs(std::string_view key, std::string_view name) {
  if (key.size() != name.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(key[i])) != name[i]) return false;
  return true;
}

Error WrongType(std::string_view key, const char* want) {
  return Error(fmt::format("json: cannot unmarshal into field ReqMsg.{} of type {}", key, want));
}

}  // namespace

Result<ReqMsg> ParseReqMsg(std::string_view frame) {
  auto read = json::ReadBounded(frame);
  if (!read) return Fail("invalid JSON: " + read.error().message);
  const boost::json::value& v = *read;
  if (!v.is_object()) return Fail("json: cannot unmarshal a non-object into ReqMsg");
  ReqMsg r;
  // "type" and "TYPE" are different members to the JSON object; when both are there, the later one
  // overwrites the earlier.
  for (const auto& member : v.as_object()) {
    const boost::json::value& value = member.value();
    if (value.is_null()) continue;
    if (KeyIs(member.key(), "type")) {
      // A number written as 1.0 is held as a double, so it is refused here along with strings and
      // booleans.
      if (value.is_int64()) r.Type = value.as_int64();
      else return std::unexpected(WrongType("type", "int"));
    } else if (KeyIs(member.key(), "data")) {
      if (value.is_string()) r.Data = std::string(value.as_string());
      else return std::unexpected(WrongType("data", "string"));
    }
  }
  return r;
}

// The texts of messages for the main log, any login token in them masked.
std::string ReqMsgText(const ReqMsg& r) {
  std::string masked;
  // Masked before it is shortened: a token cut by the excerpt might no longer have the shape that
  // masking looks for.
  return fmt::format("{{Type:{} Data:{}}}", r.Type, log::Excerpt(MaskTokens(r.Data, masked)));
}

std::string Msg::Bytes() const {
  boost::json::object o;
  o["type"] = Type;
  o["id"] = Id;
  o["code"] = Code;
  o["msg"] = Msg;
  o["cid"] = CID;
  if (!Extra.empty()) o["extra"] = Extra;
  return json::Serialize(o);
}

std::string MsgText(const Msg& m) {
  std::string masked;
  // Both conditions are needed: a player message without a CID, such as ErrUserNotFound as built,
  // is logged with its text.
  std::string text = m.Type == kTypePlayer && !m.CID.empty() ? fmt::format("({} bytes)", m.Msg.size())
                                                            : log::Excerpt(MaskTokens(m.Msg, masked));
  std::string line = fmt::format("{{Type:{} Id:{} Code:{} Msg:{} CID:{} Extra:{}}}", m.Type, m.Id, m.Code, text, m.CID,
                                 m.Extra.empty() ? "map[]" : json::Serialize(m.Extra));
  MaskTokensInPlace(line);  // the client id and the extra members are the client's too
  return line;
}

std::int64_t NumberOrZero(std::string_view text) {
  // std::from_chars takes a minus sign but no plus, so the plus is removed first: "+12" gives 12.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // Requiring `end` at the end of the text rejects "12a", which from_chars would read as 12; an
  // empty text or one past 64 bits sets `ec` and gives 0 as well.
  return ec == std::errc() && end == text.data() + text.size() ? n : 0;
}

Msg ErrUserNotFound() { return Msg{.Type = kTypePlayer, .Id = 0, .Code = 41001, .Msg = "用户查询失败..", .CID = ""}; }

}  // namespace plindor::ws
