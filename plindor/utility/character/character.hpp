// Message ids of GM requests, MD5 texts and random tokens shared across the back end.
// Thread-safe: the message-id source is one process-wide atomic.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace plindor::character {

// 32 lower-case hex characters of the MD5 digest.
std::string Md5Content(std::string_view bytes);

// Unix nanoseconds, strictly increasing across the process: max(now, last + 1).
std::int64_t UniqueNanos();

// Md5Content of the decimal text of UniqueNanos(): no two requests of the process share an id.
std::string GenerateMsgId();

// n characters drawn from the operating system's secure random source over the 72-character
// alphabet (digits twice, then letters). Empty for n <= 0.
std::string RandStringRunes(int n);

template <class List, class Key>
bool InSlice(const List& list, const Key& key) {
  return std::find(std::begin(list), std::end(list), key) != std::end(list);
}

}  // namespace plindor::character
