// A design-table set for the exporter: every table of the download list (under its remote name,
// with the local name the download saves it as) and the four platform server lists, with rows
// that carry the keys and value kinds the converters expect. Scale multiplies the rows (and the
// cells of typed-cell tables) for benchmarks. Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport::vandrel {

struct DesignTable {
  std::string remote;   // name on the download server
  std::string local;    // name in the download folder
  std::string content;
};

// The 257 tables, then "Server_WX.json", "Server_DY.json", "Server_MT.json", "Server_TovTov.json"
// (all four saved as "Server_WX.json"; their server ids start at 100, 200, 300 and 400).
std::vector<DesignTable> DesignSet(std::size_t scale = 1);

// A set whose total size is at least about target_bytes, for benchmarks: the generated rows
// without the edge rows, written so that every converter takes them (a run logs no error).
std::vector<DesignTable> LargeDesignSet(std::size_t target_bytes);

// Writes each table under its local name into folder (of the server lists only the WeChat
// one); returns the bytes written.
std::size_t WriteDesignSet(const std::vector<DesignTable>& set, const std::string& folder);

// Names of the tables that the extraction steps copy unchanged: generated with unusual spacing
// and escapes, so that only a byte-for-byte copy reproduces them.
bool IsPlainCopyTable(const std::string& local);

}  // namespace testsupport::vandrel
