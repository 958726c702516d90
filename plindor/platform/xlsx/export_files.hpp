// The temporary files of the exports: "plindor-export-<pid>-XXXXXX<suffix>" in the temporary folder,
// held open and flock-ed by the process that made them and listed until released. A stop removes
// the names still listed; a start removes the files of processes that are gone (a crash), keeping
// those a running process holds. The writer reaches a file through its descriptor, so that one
// still writing at a stop can't bring the name back. Thread-safe.
#pragma once

#include "plindor/platform/error.hpp"

#include <cstddef>
#include <string>

namespace plindor::xlsx {

// An open export file: `path` is its name, for readers; `write_path` is what a writer opens
// (/proc/self/fd/<fd> where /proc reaches it, else the name). Valid until ReleaseExportFile.
struct ExportFile {
  int fd = -1;
  std::string path;
  std::string write_path;
};

// The folder of the export files: TMPDIR, else /tmp.
std::string ExportFolder();

// A new empty export file in `dir`, its name ending in `suffix` (".xlsx").
Result<ExportFile> OpenExportFile(const std::string& dir, const std::string& suffix);

// A new file in `dir` that is only read and written through its descriptor: without a name from
// the start, or named for an instant.
Result<int> OpenNamelessFile(const std::string& dir);

// A new folder in `dir`, named as the export files are and listed like them, for the workbook
// library's own temporary files: the library names each for an instant, and a stop that ends the
// process inside that instant would leave it in the shared folder.
Result<std::string> OpenWorkFolder(const std::string& dir);

// Removes the folder with what it holds unless the stop has; `path` is empty afterwards.
void ReleaseWorkFolder(std::string& path);

// Closes the file and removes its name unless the stop has; `file` is empty afterwards.
void ReleaseExportFile(ExportFile& file);

// At a stop: removes the names of the files and the folders still listed. Whoever has one open goes on reading it.
void RemoveLiveExportFiles();

// The process's stop: removes the names still listed, as above, and refuses every export file
// asked for after it (requests still run while the process ends, and no later stop removes one).
void EndExportFiles();

// At a start: removes the export files of `dir` whose process is gone, keeping those of a process
// that runs and those another holds locked (a back end in another pid namespace). The count removed.
std::size_t RemoveStaleExportFiles(const std::string& dir);

}  // namespace plindor::xlsx
