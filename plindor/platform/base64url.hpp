// Unpadded base64url, the encoding of a compact token's segments: what the token code signs and
// checks, and what the masking of secrets reads. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plindor {

std::string Base64UrlEncode(std::string_view bytes);
// Unpadded base64url only; nothing for any other character or an impossible length.
std::optional<std::string> Base64UrlDecode(std::string_view text);
// The same into `out`, whose room is kept for the next one; false where that gives nothing.
bool Base64UrlDecodeTo(std::string_view text, std::string& out);
// Whatever base64 of either alphabet gives, padded or not, into `out`: the bytes up to the first
// character of neither (padding included), a last incomplete byte dropped. Never fails.
void Base64DecodeAnyTo(std::string_view text, std::string& out);

}  // namespace plindor
