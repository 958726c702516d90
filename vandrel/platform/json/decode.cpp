/*
 * Keeps the errors of one decoding and holds helpers that need no template. A value that does not
 * fit is noted while reading goes on, so a caller can get both a filled target and an error from
 * Result.
 */
#include "vandrel/platform/json/decode.hpp"

#include <fmt/format.h>

namespace vandrel::json {

void Decoder::TypeError(std::string_view what, std::string_view target) {
  if (!first_error_.empty()) return;
  // DecodeRecord sets field_ around each member; outside a record it is empty and the message
  // names only the type.
  if (field_.empty())
    first_error_ = fmt::format("json: cannot unmarshal {} into value of type {}", what, target);
  else
    first_error_ = fmt::format("json: cannot unmarshal {} into field \"{}\" of type {}", what, field_, target);
}

void Decoder::TypeError(Kind k, std::string_view literal, std::string_view target) {
  if (!first_error_.empty()) return;
  if (k == Kind::kNumber) return TypeError("number " + std::string(literal), target);
  TypeError(KindName(k), target);
}

std::optional<std::string> Decoder::Result() const {
  // An abort outranks a mismatch noted earlier.
  if (aborted_) return abort_error_;
  if (!first_error_.empty()) return first_error_;
  return std::nullopt;
}

void NullUnholdableNumbers(Decoder& d, Value& v) {
  switch (v.kind) {
    case Kind::kNumber: {
      double x;
      if (!LiteralToDouble(v.text, x)) {
        // Reported before the text is cleared, as the message quotes it; later misfits become null
        // too, though only the first is reported.
        d.TypeError("number " + v.text, "number");
        v.kind = Kind::kNull;
        v.text.clear();
      }
      break;
    }
    case Kind::kArray:
      for (auto& item : v.items) NullUnholdableNumbers(d, item);
      break;
    case Kind::kObject:
      for (auto& m : v.members) NullUnholdableNumbers(d, m.value);
      break;
    default:
      break;
  }
}

namespace detail {

// Folds ASCII letters only; other bytes must match exactly.
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace detail

}  // namespace vandrel::json
