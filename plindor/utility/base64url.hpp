// The token code's name for the platform's base64url (platform/base64url.hpp).
#pragma once

#include "plindor/platform/base64url.hpp"

namespace plindor::utility {

using plindor::Base64UrlDecode;
using plindor::Base64UrlEncode;

}  // namespace plindor::utility
