// The threads of a running process counted by name, as /proc/<pid>/task/*/comm shows them, and a
// wait for a count to show: a thread names itself once it runs, a moment after it was started.
#pragma once

#include <chrono>
#include <map>
#include <string>

namespace testsupport {

using ThreadCounts = std::map<std::string, int>;

// Of process `pid`; 0 is this process. Empty when the process is gone.
ThreadCounts ThreadNames(int pid = 0);

// Waits until `pid` has at least `count` threads named `name`; the last counts seen, either way.
ThreadCounts WaitForThreads(int pid, const std::string& name, int count,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace testsupport
