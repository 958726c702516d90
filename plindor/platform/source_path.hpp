// A source file's path from the repository's folder ("plindor/…", "tests/…", "bench/…"), however
// the compiler named it: by an absolute path, relative to the build, or by the path of another
// tree whose objects a shared compiler cache handed over. Unknown paths come back as given. Pure.
#pragma once

#include <string_view>

namespace plindor {

namespace source_path_detail {

inline constexpr std::string_view kTopFolders[] = {"plindor/", "tests/", "bench/", "vandrel/"};

constexpr bool StartsWithTopFolder(std::string_view path) {
  for (std::string_view top : kTopFolders)
    if (path.starts_with(top)) return true;
  return false;
}

// This tree's folder as the compiler named this header.
constexpr std::string_view OwnRoot() {
  constexpr std::string_view self = __FILE__, tail = "plindor/platform/source_path.hpp";
  return self.ends_with(tail) ? self.substr(0, self.size() - tail.size()) : std::string_view();
}

}  // namespace source_path_detail

constexpr std::string_view RepositoryPath(std::string_view file) {
  using namespace source_path_detail;
  if (constexpr std::string_view root = OwnRoot(); !root.empty() && file.starts_with(root))
    return file.substr(root.size());
  // Another tree's path: from the first top folder that starts a component, unless the tree's own
  // folder bears such a name (".../plindor/plindor/…").
  for (std::size_t at = 0; at < file.size();) {
    std::string_view rest = file.substr(at);
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) break;
    if (StartsWithTopFolder(rest) && !StartsWithTopFolder(rest.substr(slash + 1))) return rest;
    at += slash + 1;
  }
  return file;
}

}  // namespace plindor
