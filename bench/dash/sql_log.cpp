/*
 * Counts the statements newly appended to a log file and sums their times. Since polls Read, and
 * Read advances the shared offset past the whole lines it has counted, so no entry counts twice.
 */
#include "bench/dash/sql_log.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace benchdash {

SqlSpent SqlLog::Since() {
  SqlSpent n;
  // Ends after three empty reads in a row, or after 50 reads, about 2.5 seconds, if the log keeps
  // growing.
  for (int quiet = 0, tries = 0; quiet < 3 && tries < 50; ++tries) {
    SqlSpent more = Read();
    n.statements += more.statements;
    n.ms += more.ms;
    quiet = more.statements == 0 ? quiet + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return n;
}

SqlSpent SqlLog::Read() {
  if (path_.empty()) return {};
  std::ifstream in(path_, std::ios::binary);
  in.seekg(offset_);
  std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (chunk.empty()) return {};
  // Only whole entries: a marker may be cut at the end of what is written so far.
  std::size_t last = chunk.rfind('\n');
  if (last == std::string::npos) return {};
  chunk.resize(last + 1);
  // An unfinished last line stays beyond the offset and is read again next time.
  offset_ += static_cast<std::streamoff>(chunk.size());
  SqlSpent n;
  for (std::size_t at = 0; (at = chunk.find("ms] [rows:", at)) != std::string::npos; ++at) {
    ++n.statements;
    std::size_t open = chunk.rfind('[', at);
    if (open != std::string::npos) n.ms += std::strtod(chunk.c_str() + open + 1, nullptr);
  }
  return n;
}

}  // namespace benchdash
