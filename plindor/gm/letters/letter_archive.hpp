// The deleted letters' file beside the letter store's, "<file>.deleted": one letter a line, in the
// order of deletion, appended and never rewritten, so that what was deleted, and by whom, stays
// while the store's own file keeps only what its bounds count. An append is on disk (fsync)
// before the store counts it; a line cut short by a crash is skipped on reading, and the next
// append starts a line of its own. The store appends under its save lock, one append at a time;
// reads of lines already written need no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "plindor/platform/error.hpp"

namespace plindor::filedb {

// Where one line lies in the file, its line break left out.
struct ArchivedAt {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

inline std::string ArchivePathFor(const std::string& store) { return store + ".deleted"; }

// Appends `lines` (no line break in any), each on a line of its own; gives where each went. A
// missing file is created owner-only.
Result<std::vector<ArchivedAt>> AppendArchive(const std::string& path, const std::vector<std::string>& lines);

// Gives every line that is not empty, in the file's order, to `each`; a missing file has none.
Result<> WalkArchive(const std::string& path, const std::function<void(std::string_view, ArchivedAt)>& each);

// The lines at `where`, read through one open file.
Result<std::vector<std::string>> ReadArchived(const std::string& path, const std::vector<ArchivedAt>& where);

}  // namespace plindor::filedb
