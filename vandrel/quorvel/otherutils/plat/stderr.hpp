// Points the process's standard error at an open file. Call once at start-up, before other
// threads write to standard error.
#pragma once

#include <optional>
#include <string>

namespace vandrel::plat {

// Duplicates fd onto descriptor 2; the error text when that fails.
std::optional<std::string> Stderr(int fd);

}  // namespace vandrel::plat
