// The exporter's run: options, log set-up, folders, downloads, extraction steps, final flush,
// and the exit status (0 after the steps, whatever failed among them, and after the usage that
// -h asks for; 1 for a fault, a fatal line, a missing log folder or folders that cannot be made;
// 2 for a malformed command line). Arguments after the options are ignored, with a warning line.
// Runs once per process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vandrel/platform/flag/flag.hpp"

namespace vandrel {

struct CommandLine {
  flag::Outcome outcome = flag::Outcome::kOk;
  std::string version;
  std::int64_t mode = 0;
  std::string folder;
  std::vector<std::string> ignored;  // the arguments after the options
  std::string said;                  // the usage asked for, or a complaint followed by the usage
};

// The options of args (without the program name); program names the usage.
CommandLine ParseCommandLine(std::string_view program, const std::vector<std::string>& args);

int Main(int argc, char** argv);

}  // namespace vandrel
