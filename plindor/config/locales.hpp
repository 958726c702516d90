// The message dictionary: a tree of texts read from a YAML file, looked up by dotted keys such as
// "Tag.Valid.required". Loaded once at start-up; look-ups are safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "plindor/platform/error.hpp"

namespace plindor::config {

// Reads and parses the file; on success its tree replaces the dictionary and its "Bind" entries
// the binder's refusal texts, on failure both are left as they were and the error names the file.
Result<void> LoadLocales(const std::string& path);

// The text under the dotted key. A missing or non-text entry yields the key's last part; a level
// that is absent is skipped ("Field.X" without "Field" looks "X" up where it stands); an entry
// whose value is not a map on the way yields that part; a level holding a non-text key yields "".
std::string T(std::string_view key);

// The text at exactly the dotted key, or `fallback` when the dictionary holds no text there: for
// texts the code has its own wording of.
std::string TextOr(std::string_view key, std::string_view fallback);

}  // namespace plindor::config
