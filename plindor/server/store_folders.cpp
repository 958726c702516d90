#include "plindor/server/store_folders.hpp"

#include "plindor/config/env.hpp"
#include "plindor/platform/log/log.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace plindor::server {

namespace {

Error FolderError(const std::string& folder, int err) {
  return Error("mkdir " + folder + ": " + std::strerror(err), err);
}

}  // namespace

Result<> MakeParentFolders(const std::string& file) {
  auto slash = file.find_last_of('/');
  if (slash == std::string::npos) return {};
  // Each prefix that ends before a slash, from the top down; the root needs nothing.
  for (std::size_t end = file.find('/', 1); end != std::string::npos && end <= slash; end = file.find('/', end + 1)) {
    if (file[end - 1] == '/') continue;  // "a//b"
    std::string folder = file.substr(0, end);
    if (::mkdir(folder.c_str(), 0700) == 0) continue;
    if (errno != EEXIST) return std::unexpected(FolderError(folder, errno));
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return std::unexpected(FolderError(folder, errno));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(FolderError(folder, ENOTDIR));
  }
  return {};
}

void PrepareStoreFolders() {
  for (const char* name : {"STORAGE_EMAILS", "STORAGE_NOTICE"}) {
    std::string file = config::Getenv(name);
    if (auto made = MakeParentFolders(file); !made)
      log::Fatal("存储目录创建失败 {}={}: {}", name, file, made.error().message);
  }
}

}  // namespace plindor::server
