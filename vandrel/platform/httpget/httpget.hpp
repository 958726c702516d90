// One HTTP GET into a file, on a connection of its own: a 10 s connect time-out and a deadline
// 20 s after the start for everything else; redirects followed; no compressed transfer asked
// for; HTTPS verified the standard way. The file is replaced only by the whole body of a
// status-200 answer. Thread-safe (each call has its own handle).
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace vandrel::httpget {

struct Limits {
  std::chrono::milliseconds connect{10000};
  std::chrono::milliseconds deadline{20000};
};

// None on success; else the client's error, or the status code in decimal ("404") when the
// answer's status is not 200.
std::optional<std::string> GetToFile(const std::string& url, const std::string& dest, const Limits& limits = {});

}  // namespace vandrel::httpget
