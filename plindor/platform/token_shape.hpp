// Finding compact signed tokens (JWTs) by their shape wherever they stand, in any encoding, and
// replacing them by one placeholder: what keeps a token out of the operation record, the access
// log and every main-log line that carries request data. Works on any bytes and keeps every other
// byte as it was. Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace plindor {

inline constexpr std::string_view kSecretPlaceholder = "******";

// True when `value` holds a compact signed token anywhere (one this back end signs, or any other
// JWT): three dot-separated runs of base64url characters, the first a JSON object's ("eyJ..." or
// any text that decodes to a JSON object) and the first two not empty. The value is read as its
// reader would: raw, percent-encoded (also twice, "%252E") or with JSON's escapes, so an encoded
// token is found too. Linear in the value.
bool HoldsCompactToken(std::string_view value);
// The text with every compact token in it replaced by the placeholder, from its header segment
// through the last dotted segment after it, whatever names it: the text itself when it holds
// none, else the masked text in `storage` (`text` may be a view of `storage`).
std::string_view MaskTokens(std::string_view text, std::string& storage);
void MaskTokensInPlace(std::string& text);

// A byte range of a text, [begin, end).
struct TextSpan {
  std::size_t begin, end;
};
// `text` with each span (in order, none overlapping) replaced by `with`.
std::string ReplaceSpans(std::string_view text, std::span<const TextSpan> spans, std::string_view with);

}  // namespace plindor
