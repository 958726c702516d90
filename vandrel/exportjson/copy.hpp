// Byte-for-byte copy of a design table from the download folder into the output folder.
// Runs on the export's single task.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace vandrel::exportjson {

// A missing source is logged and leaves the destination as it was; the destination is replaced
// only by a complete copy. The bytes copied and the copy's error.
std::pair<std::int64_t, std::optional<std::string>> CopyFile(const std::string& dst, const std::string& src);

}  // namespace vandrel::exportjson
