// The Content-Disposition value of a file download whose name comes from outside: the name
// quoted with control characters, quotes and backslashes left out, and the exact name again
// percent-encoded in filename* (RFC 6266). Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace plindor::http {

// attachment; filename="<name>"; filename*=UTF-8''<percent-encoded name>
std::string AttachmentDisposition(std::string_view file_name);

}  // namespace plindor::http
