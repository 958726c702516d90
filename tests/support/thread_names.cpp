/*
 * Counts a process's threads by the name read from /proc, and polls that count every 5 ms until it
 * is high enough or time runs out.
 */
#include "tests/support/thread_names.hpp"

#include <filesystem>
#include <fstream>
#include <thread>

namespace testsupport {

ThreadCounts ThreadNames(int pid) {
  ThreadCounts out;
  std::string tasks = pid == 0 ? "/proc/self/task" : "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  // With the error code, a missing folder gives an empty listing instead of an exception.
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    // A thread that ended since the listing has no file left: it is not counted.
    if (std::getline(comm, name)) ++out[name];
  }
  return out;
}

ThreadCounts WaitForThreads(int pid, const std::string& name, int count, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    ThreadCounts seen = ThreadNames(pid);
    // Indexing adds name with 0 when absent, so the result has an entry for it either way.
    if (seen[name] >= count || std::chrono::steady_clock::now() >= deadline) return seen;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace testsupport
