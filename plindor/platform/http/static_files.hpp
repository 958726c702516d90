// Serving a folder of files under a URL prefix: content types by extension, a folder's
// "index.html", optional folder listings, and no way out of the folder (".." segments, encoded
// or not, and symbolic links that lead outside are refused). The handlers are stateless.
#pragma once

#include "plindor/platform/http/context.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plindor::http {

struct StaticOptions {
  bool list_folders = false;  // a folder without "index.html": an HTML listing instead of 404
};

// Handles GET and HEAD for `prefix` (ending with "/") followed by a file path, from `root`
// (relative to the working directory at request time, so the folder may appear later).
Handler StaticFolder(std::string prefix, std::string root, StaticOptions options = {});

// The path segments below the prefix, or nothing when the path tries to leave the folder or
// holds a NUL byte. Empty and "." segments are dropped.
std::optional<std::vector<std::string>> SafeSegments(std::string_view decoded_rest);

std::string_view ContentTypeFor(std::string_view file_name);

}  // namespace plindor::http
