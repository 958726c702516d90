// HS256 JSON Web Tokens in compact form (three unpadded base64url segments): signing a claims
// object and checking a token's header and signature. Pure functions; safe from any thread.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/utility/base64url.hpp"

#include <boost/json/object.hpp>
#include <boost/json/storage_ptr.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace plindor::utility {

// The compact token of the header {"alg":"HS256","typ":"JWT"} and the claims text as given.
Result<std::string> SignHS256(std::string_view claims_json, std::string_view key);

// Checks that the token has three segments, that the header is a JSON object whose "alg" is
// "HS256" (any other algorithm, "none" included, fails), that the claims are a JSON object, and
// that the signature verifies with the key. Returns the claims object, its memory from `storage`
// (a caller that reads the claims at once can hand a buffer of its own); the error text is for logs.
Result<boost::json::object> VerifyHS256(std::string_view token, std::string_view key,
                                        boost::json::storage_ptr storage = {});

// The header segment of every token SignHS256 makes: the same bytes for all of them.
std::string_view SignedHeaderSegment();
// Whether `signature` (a signature segment) signs the header segment and `claims` (a claims
// segment) under the key: a token without its header checked as the whole one. Constant time in
// the signature.
bool SignsClaims(std::string_view claims, std::string_view signature, std::string_view key);

// Equality whose time does not depend on where the texts differ, nor on their lengths.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace plindor::utility
