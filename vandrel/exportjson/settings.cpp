/*
 * Holds the one settings object of the process, makes the folders of a run and starts the export.
 * SetJsonVersion has to succeed before Start, because the export steps build their file paths from
 * the stored folders.
 */
#include "vandrel/exportjson/settings.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "vandrel/exportjson/download.hpp"
#include "vandrel/exportjson/steps.hpp"
#include "vandrel/platform/fs/fs.hpp"

namespace vandrel::exportjson {

namespace {
RunSettings& Mutable() {
  static RunSettings s;
  return s;
}
}  // namespace

const RunSettings& Settings() { return Mutable(); }
void SetSettingsForTest(RunSettings s) { Mutable() = std::move(s); }

std::expected<std::pair<std::string, std::string>, std::string> EnsureSubDirsExists(const std::string& folder) {
  auto base = fs::Abs(folder);
  if (!base) return std::unexpected("failed to get absolute path of base directory: " + base.error());
  if (auto err = fs::MkdirAll(*base, 0755)) return std::unexpected("failed to create base directory: " + *err);
  std::string json = fs::Join(*base, "json");
  if (auto err = fs::MkdirAll(json, 0755)) return std::unexpected("failed to create json sub-directory: " + *err);
  std::string server = fs::Join(*base, "serverjson");
  if (auto err = fs::MkdirAll(server, 0755))
    return std::unexpected("failed to create serverjson sub-directory: " + *err);
  // The download folder comes first and the output folder second; SetJsonVersion relies on this
  // order, as both are plain strings.
  return std::pair{json, server};
}

bool SetJsonVersion(std::string version, std::int64_t mode, const std::string& folder) {
  RunSettings& s = Mutable();
  s.jsonVersion = std::move(version);
  s.RunModle = mode;
  auto dirs = EnsureSubDirsExists(folder);
  if (!dirs) {
    // Version and mode are already stored at this point; clearing both paths keeps folders from an
    // earlier call from being used after a failure.
    s.jsonPath.clear();
    s.serverJsonPath.clear();
    fmt::print("{}\n", dirs.error());
    std::fflush(stdout);
    return false;
  }
  s.jsonPath = dirs->first;
  s.serverJsonPath = dirs->second;
  return true;
}

void Start() {
  DownloadJson();
  ExtractJson();
}

}  // namespace vandrel::exportjson
