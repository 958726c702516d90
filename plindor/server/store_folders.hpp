// The folders of the two stores that live in files, the letter store (STORAGE_EMAILS) and the
// notice backup (STORAGE_NOTICE): made at start-up, so that a save never fails for want of its
// folder. Main thread, before any task starts.
#pragma once

#include "plindor/platform/error.hpp"

#include <string>

namespace plindor::server {

// Makes each missing folder above `file`, owner-only (0700); folders already there are left as
// they are. A bare file name or an empty path needs none. The error names the folder.
Result<> MakeParentFolders(const std::string& file);

// The folders of both stores; one that cannot be made ends start-up with a fatal line naming
// the variable and its path.
void PrepareStoreFolders();

// Takes the lock of the letters file for the life of the process; when another running back end
// holds it, start-up ends with one line naming STORAGE_EMAILS and the file.
void LockLetterFile();

// Opens the spool of the administrators' operation records (ADMIN_RECORD_SPOOL), making its
// folders, and starts their sender, which sends what an earlier run left there. A spool that
// cannot be opened (held by another running back end, a folder it may not write to) or a size
// setting out of its range ends start-up with a line naming the setting.
void OpenRecordSpool();

}  // namespace plindor::server
