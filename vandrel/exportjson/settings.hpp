// The run's settings (-v, -m and the two folders made from -j), set once by SetJsonVersion before
// the first download and only read afterwards, and the entry points of one export. The export
// runs on one task; the settings are not written while it runs.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

namespace vandrel::exportjson {

struct RunSettings {
  std::string jsonVersion;     // -v
  std::int64_t RunModle = 0;   // -m
  std::string jsonPath;        // download folder: absolute -j joined with "json"
  std::string serverJsonPath;  // output folder: absolute -j joined with "serverjson"
};

const RunSettings& Settings();
// For tests and benchmarks that run steps without the command line.
void SetSettingsForTest(RunSettings s);

// Makes folder, folder/json and folder/serverjson (0755, parents too) and returns the last two.
std::expected<std::pair<std::string, std::string>, std::string> EnsureSubDirsExists(const std::string& folder);

// Stores the settings; the folders stay empty and the error is printed on standard output when
// they cannot be made. True when the folders are set.
bool SetJsonVersion(std::string version, std::int64_t mode, const std::string& folder);

// Every download, then every extraction step.
void Start();

}  // namespace vandrel::exportjson
