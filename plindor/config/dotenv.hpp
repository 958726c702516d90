// The dotenv loader: KEY=VALUE lines completing the process environment at start-up. Variables
// already set (non-empty) in the environment keep their value. Not thread-safe: it changes the
// environment, so it runs on the main thread before any task starts.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plindor/platform/error.hpp"

namespace plindor::config {

using DotenvEntries = std::vector<std::pair<std::string, std::string>>;

// Parses dotenv text: blank lines and "#" comments skipped, an optional "export " prefix, values
// bare (a "#" after a blank starts a comment), in double quotes (\n \r \t \" \\ \$ escapes) or in
// single quotes (literal). A malformed line is an error naming `file` and the line number.
// Entries in file order; a key given twice appears twice.
Result<DotenvEntries> ParseDotenv(std::string_view text, std::string_view file);

// The whole content of a file; errors read "open <path>: <reason>".
Result<std::string> ReadFileText(const std::string& path);

// Reads and parses the file, then sets every variable that is unset or empty in the environment
// (the last of repeated keys wins; an empty value sets nothing). Nothing is set when it fails.
Result<void> LoadDotenv(const std::string& path);

}  // namespace plindor::config
