/*
 * Chooses where a request's values are read from, turns the raw text into pairs or a JSON value,
 * and builds the BindError for what goes wrong on the way. Messages are worded through
 * CurrentTexts() when the failure happens, except those of ParseJson, which passes on the JSON
 * reader's own.
 */
#include "plindor/platform/bind/read.hpp"

#include "plindor/platform/bind/texts.hpp"
#include "plindor/platform/json/read.hpp"


namespace plindor::bind::detail {

namespace {

// Names what the body held, for Mismatch to put through texts->Type; whole and fractional numbers
// share one name.
std::string_view KindName(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: return "null";
    case boost::json::kind::bool_: return "a flag";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_: return "a number";
    case boost::json::kind::string: return "a text";
    case boost::json::kind::array: return "a list";
    case boost::json::kind::object: return "an object";
  }
  return "a value";
}

BindError Other(std::string message) {
  return {BindError::Kind::Other, {}, std::move(message)};
}

BindError TooLarge(std::string message) {
  return {BindError::Kind::TooLarge, {}, std::move(message)};
}

bool HasBody(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
}

}  // namespace

Source Pick(const Input& in, Way way) {
  switch (way) {
    case Way::Query: return Source::Query;
    case Way::Json: return Source::Json;
    case Way::Request: break;
  }
  // A GET reads the query whatever its content type; with any other method, everything but
  // application/json counts as a form.
  if (in.method == "GET") return Source::Query;
  return MediaType(in.content_type) == "application/json" ? Source::Json : Source::Form;
}

// The body goes into out before the query, the order KeyRecord states for a form source. A method
// without a body, or another media type, is no error: only the query is read then.
std::optional<BindError> CollectPairs(const Input& in, bool with_body, Pairs& out) {
  std::string err;
  if (with_body && HasBody(in.method)) {
    std::string media = MediaType(in.content_type);
    if (media == "application/x-www-form-urlencoded") {
      if (!ParseUrlEncoded(in.body, out, err)) return Other(CurrentTexts()->bad_escape);
    } else if (media == "multipart/form-data") {
      auto boundary = HeaderParam(in.content_type, "boundary");
      if (!boundary) return Other(CurrentTexts()->no_boundary);
      if (!ParseMultipart(in.body, *boundary, out, err)) return Other(CurrentTexts()->bad_multipart);
    }
  }
  if (!ParseUrlEncoded(in.query, out, err)) return Other(CurrentTexts()->bad_escape);
  return std::nullopt;
}

std::expected<boost::json::value, BindError> ParseJson(std::string_view text) {
  auto read = json::ReadBounded(text);
  if (!read) {
    // The kind has to be carried over: as Other, an oversized body would pass on routes that go on
    // with whatever bound.
    if (read.error().kind == json::ReadFailure::Kind::TooLarge)
      return std::unexpected(TooLarge(std::move(read.error().message)));
    return std::unexpected(Other(std::move(read.error().message)));
  }
  // Moved, not assigned: an assignment would copy the document out of its arena.
  return std::move(*read);
}

BindError Unparsable(std::string_view key, std::string_view want, ParseFailure why) {
  auto texts = CurrentTexts();
  BindError e = Other(Fill(why == ParseFailure::Range ? texts->out_of_range : texts->not_type,
                           {{"key", key}, {"type", texts->Type(want)}}));
  // Set besides the message, since the key is what tells a value that was sent but does not read
  // from the other failures of kind Other.
  e.key = key;
  return e;
}

BindError NotUtf8(std::string_view key) {
  BindError e = Other(Fill(CurrentTexts()->not_utf8, {{"key", key}}));
  e.key = key;
  return e;
}

BindError Mismatch(std::string_view key, std::string_view want, const boost::json::value& got) {
  auto texts = CurrentTexts();
  return {BindError::Kind::JsonType, {},
          Fill(texts->wrong_json, {{"key", key}, {"type", texts->Type(want)}, {"got", texts->Type(KindName(got))}}),
          std::string(key)};
}

// Joins one text per failed rule, in the order given, into the form's message; a field that failed
// two rules appears twice if it is listed twice.
BindError RuleFailed(std::string_view form, std::vector<FieldError> fields) {
  auto texts = CurrentTexts();
  std::string failed;
  for (const auto& f : fields) {
    if (!failed.empty()) failed += texts->rules_separator;
    failed += Fill(texts->rule_failed, {{"field", texts->Field(f.field)}, {"rule", texts->Rule(f.rule)}});
  }
  std::string message = Fill(texts->rules_failed, {{"form", form}, {"fields", failed}});
  // Moved only here, after the loop has read the fields. They keep the declared names, while the
  // message holds the worded ones.
  return {BindError::Kind::Fields, std::move(fields), std::move(message)};
}

}  // namespace plindor::bind::detail
