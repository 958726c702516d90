// Replacing secret values (passwords, password hashes, login tokens, the shared machine token) by
// one placeholder before a request reaches the operation record or the access log: by the name
// they are sent under, and any signed token by its shape wherever it stands. Works on any bytes,
// valid JSON or not, and keeps every other byte as it was. Pure functions; thread-safe.
#pragma once

#include "plindor/platform/token_shape.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace plindor::middleware {

using plindor::kSecretPlaceholder;

// "password", "password_digest" (form key "PasswordDigest"), "oldPassword", "newPassword",
// "token" and the Docker client key "key_pem"; without regard to case, because request binding
// matches JSON keys that way.
bool IsSecretMember(std::string_view name);

// A query key whose value is masked: "authorization" (the login token) or a secret member, since
// binding reads the query of every method.
bool IsSecretQueryKey(std::string_view name);

// A request header whose whole value is masked in the operation record, by its canonical name:
// "Authorization", "Token" (the machine token), "Cookie" and "Proxy-Authorization".
bool IsSecretHeader(std::string_view canonical_name);
// Compact tokens by their shape (platform/token_shape.hpp); a header holding one is masked
// whatever its name.
using plindor::HoldsCompactToken;
using plindor::MaskTokens;
using plindor::MaskTokensInPlace;

// The values of secret members in every body form that binding reads: JSON at any depth (also
// when the text is cut short or not valid JSON), form-encoded fields, and the parts of a
// multipart/form-data body (also when its framing is broken). `content_type` picks the form; a
// body of another type is masked as JSON or, when it does not look like JSON, as form fields.
// Compact tokens are masked too, under any name and in any form (MaskTokens).
std::string MaskBody(std::string_view body, std::string_view content_type = {});
// The same without a copy when nothing is masked: the body itself, else the text in `storage`.
std::string_view MaskBody(std::string_view body, std::string_view content_type, std::string& storage);

// A raw query string or request target with the values of secret query keys, and every compact
// token, replaced.
std::string MaskQuery(std::string_view raw_query);
std::string MaskTarget(std::string_view target);

// Every occurrence of `secret` in `text`; tokens shorter than a real login token
// (kShortestSecretToken; a compact token's header segment alone has 36 characters) are left, so
// a stray short value does not blank out unrelated text.
inline constexpr std::size_t kShortestSecretToken = 16;
void MaskOccurrences(std::string& text, std::string_view secret);

}  // namespace plindor::middleware
