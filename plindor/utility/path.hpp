// File-system tests used before saves and by the design-data path setter. Thread-safe.
#pragma once

#include <string>

#include "plindor/platform/error.hpp"

namespace plindor::utility {

// Whether `path` is a directory. A regular file gives false; a path that cannot be examined
// (nothing there included) gives the error.
Result<bool> PathExists(const std::string& path);

}  // namespace plindor::utility
