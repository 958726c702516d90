// What the small tools share on their command line: the usage on request (standard output,
// status 0) or for words they do not take (standard error, status 2), and the environment
// completed from the working folder's ".env", whose absolute path their messages name.
// Header-only: each tool is its own executable. Runs on the main thread before anything else.
#pragma once

#include "plindor/config/dotenv.hpp"
#include "plindor/platform/error.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace plindor::tools {

// The words after the program name.
inline std::vector<std::string_view> Words(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string_view>(argv + 1, argv + argc) : std::vector<std::string_view>();
}

// True when any word asks for the usage.
inline bool AsksForHelp(const std::vector<std::string_view>& words) {
  for (std::string_view w : words)
    if (w == "-h" || w == "--help") return true;
  return false;
}

inline int PrintHelp(std::string_view usage) {
  std::fwrite(usage.data(), 1, usage.size(), stdout);
  return 0;
}

// "<tool>: <complaint>" when there is one, then the usage, on standard error; the status of a
// malformed command line.
inline int Refuse(std::string_view tool, std::string_view complaint, std::string_view usage) {
  if (!complaint.empty()) {
    std::fwrite(tool.data(), 1, tool.size(), stderr);
    std::fputs(": ", stderr);
    std::fwrite(complaint.data(), 1, complaint.size(), stderr);
    std::fputc('\n', stderr);
  }
  std::fwrite(usage.data(), 1, usage.size(), stderr);
  return 2;
}

// The complaint about the first word a tool does not take.
inline std::string Unexpected(std::string_view word) {
  return std::string(word.starts_with("-") ? "unknown option \"" : "unexpected word \"") + std::string(word) + "\"";
}

struct WorkingDotenv {
  std::filesystem::path path;  // absolute
  bool found = false;
};

// Completes the environment from ".env" of the working folder when there is one; a malformed
// file is an error naming the file and line.
inline Result<WorkingDotenv> LoadWorkingDotenv() {
  std::error_code ec;
  WorkingDotenv dotenv{std::filesystem::absolute(".env", ec), false};
  if (ec) return Fail(".env: " + ec.message());
  dotenv.found = std::filesystem::exists(dotenv.path, ec);
  if (dotenv.found)
    if (auto r = config::LoadDotenv(dotenv.path.string()); !r) return std::unexpected(r.error());
  return dotenv;
}

// Where a setting that is missing was looked for, to follow "<KEY> is not set: ".
inline std::string WhereLooked(const WorkingDotenv& dotenv) {
  if (dotenv.found) return "neither in the environment nor in " + dotenv.path.string();
  return "not in the environment, and there is no " + dotenv.path.string();
}

}  // namespace plindor::tools
