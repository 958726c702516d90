#include "vandrel/platform/json/decode.hpp"

#include <fmt/format.h>

namespace vandrel::json {

void Decoder::TypeError(std::string_view what, std::string_view target) {
  if (!first_error_.empty()) return;
  if (field_.empty())
    first_error_ = fmt::format("json: cannot unmarshal {} into value of type {}", what, target);
  else
    first_error_ = fmt::format("json: cannot unmarshal {} into field \"{}\" of type {}", what, field_, target);
}

void Decoder::TypeError(const Value& v, std::string_view target) {
  if (v.kind == Kind::kNumber) return TypeError("number " + v.text, target);
  TypeError(KindName(v.kind), target);
}

std::optional<std::string> Decoder::Result() const {
  if (aborted_) return abort_error_;
  if (!first_error_.empty()) return first_error_;
  return std::nullopt;
}

void JsonDecode(Decoder& d, const Value& in, Value& out) {
  out.kind = in.kind;
  out.boolean = in.boolean;
  out.text = in.text;
  out.items.clear();
  out.members.clear();
  switch (in.kind) {
    case Kind::kNumber: {
      double x;
      if (!LiteralToDouble(in.text, x)) {
        d.TypeError("number " + in.text, "number");
        out.kind = Kind::kNull;
        out.text.clear();
      }
      break;
    }
    case Kind::kArray:
      out.items.resize(in.items.size());
      for (std::size_t i = 0; i < in.items.size(); ++i) JsonDecode(d, in.items[i], out.items[i]);
      break;
    case Kind::kObject:
      out.members.resize(in.members.size());
      for (std::size_t i = 0; i < in.members.size(); ++i) {
        out.members[i].key = in.members[i].key;
        JsonDecode(d, in.members[i].value, out.members[i].value);
      }
      break;
    default:
      break;
  }
}

namespace detail {

std::string FoldKey(std::string_view key) {
  std::string out(key);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace detail

}  // namespace vandrel::json
