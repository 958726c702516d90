// Finding compact signed tokens (JWTs) by what they are wherever they stand, in any encoding, and
// replacing them by one placeholder: what keeps a token out of the operation record, the access
// log and every main-log line that carries request data. Works on any bytes and keeps every other
// byte as it was. Pure functions but for the check of this back end's own tokens, which start-up
// sets once; thread-safe.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace plindor {

inline constexpr std::string_view kSecretPlaceholder = "******";

// What tells a token this back end signed: the header segment every one of them carries, and a
// check of a signature segment over that header and a claims segment. With it a token is found
// also without its header ("claims.signature"), which is as good as the whole token, and glued
// behind other text. `header` and the check must outlive every use (static storage).
struct OwnTokens {
  std::string_view header;
  bool (*signed_here)(std::string_view claims, std::string_view signature) = nullptr;
};
// Set at start-up, before requests are served; nullptr (the default) finds tokens by shape only.
void SetOwnTokens(const OwnTokens* own);
// The signature segment of the tokens the check reads: HMAC-SHA256, 32 bytes in base64url.
inline constexpr std::size_t kOwnSignatureLength = 43;

// True when `value` holds a compact signed token anywhere: three dot-separated runs of base64url
// characters, the first a JSON object's ("eyJ..." or any text that decodes to a JSON object,
// also at the end of a longer run: "x_eyJ...") and the first two not empty; or a claims run and a
// signature that this back end's check accepts. The value is read as its reader would: raw,
// percent-encoded (up to several times over), with JSON's escapes, with HTML's character
// references, with full-width dots, and base64 of any of these. Linear in the value.
bool HoldsCompactToken(std::string_view value);
// The text with every compact token in it replaced by the placeholder, from its header (or claims)
// segment through the last dotted segment after it, whatever names it: the text itself when it
// holds none, else the masked text in `storage` (`text` may be a view of `storage`). A token
// sent as base64 is masked from the group of four that holds its start to the run's end.
std::string_view MaskTokens(std::string_view text, std::string& storage);
void MaskTokensInPlace(std::string& text);

// A byte range of a text, [begin, end).
struct TextSpan {
  std::size_t begin, end;
};
// `text` with each span (in order, none overlapping) replaced by `with`.
std::string ReplaceSpans(std::string_view text, std::span<const TextSpan> spans, std::string_view with);

}  // namespace plindor
