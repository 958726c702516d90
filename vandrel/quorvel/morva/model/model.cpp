/*
 * Converts Int64Time between seconds and local date-time text; decoding reduces any JSON value to
 * bare text before parsing it, and encoding formats the seconds back.
 */
#include "vandrel/quorvel/morva/model/model.hpp"

#include "vandrel/platform/timefmt/timefmt.hpp"

namespace vandrel::model {

void JsonDecode(json::Decoder& d, const json::Value& v, Int64Time& out) {
  // the raw JSON form of the value, quotes removed
  std::string raw;
  if (v.kind == json::Kind::kString) {
    raw = v.text;
  } else {
    json::Encoder e;
    json::JsonEncode(e, v);
    raw = v.kind == json::Kind::kNumber ? v.text : e.out();
  }
  std::erase(raw, '"');
  auto t = timefmt::ParseLocalDateTime(raw);
  // Leaves before out is assigned, so a failed parse does not change the caller's value.
  if (!t) return d.Abort(t.error());
  out.value = *t;
}

void JsonEncode(json::Encoder& e, const Int64Time& t) { e.String(timefmt::FormatLocalDateTime(t.value)); }

}  // namespace vandrel::model
