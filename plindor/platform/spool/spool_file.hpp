// What makes a file the record spool's own, told before anything writes to it: the application id
// this back end stamps in the file's header, or, for a file of the release before (which had none),
// its exact tables. A fresh spool is made whole under a name of its own and only then moved into
// place, so that no crash leaves a file at the spool's path that proves nothing. Thread-safe: no
// state of its own.
#pragma once

#include "plindor/platform/error.hpp"

#include <cstdint>
#include <string>

namespace plindor::spool {

// "plsp" in the file's header (the application id at offset 68).
inline constexpr std::int32_t kSpoolApplicationId = 0x706c7370;

// Every text is kept as bytes: length() then counts bytes, and nothing is re-encoded.
inline constexpr const char* kRecordsTable =
    "records(row INTEGER PRIMARY KEY, ord INTEGER NOT NULL, subject BLOB NOT NULL, msg_id BLOB NOT NULL, "
    "body BLOB NOT NULL)";
inline constexpr const char* kRecordsIndex = "records_order ON records(ord, row)";
inline constexpr const char* kIdentityTable = "spool(identity INTEGER NOT NULL)";

enum class SpoolFile {
  kNone,      // nothing at the path (nor a log of the library's beside it)
  kStamped,   // made by this back end, its id in the header
  kOfBefore,  // no id, but exactly a spool's tables: a file of the release before
};

// Reads the file without writing to it, nor letting the library write or make a file beside it.
// Anything else (another SQLite database, a text, an empty file) is an error that names the
// path and what it is.
Result<SpoolFile> ProveSpoolFile(const std::string& path);

// Makes an empty stamped spool at `path`, where there must be none: built beside it under a
// temporary name, then moved into place without replacing anything.
Result<> MakeSpoolFile(const std::string& path);

// Moves the file `from` to `to` when nothing is there; an error otherwise. The folder is synced.
Result<> MoveIntoPlace(const std::string& from, const std::string& to);

}  // namespace plindor::spool
