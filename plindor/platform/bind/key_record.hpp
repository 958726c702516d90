// The keys the binder reads, noted while a KeyRecord is open on the calling thread: every form a
// binding fills adds each key it declares, where it is read from and what it reads as. A test
// build learns each route's keys this way (the route sweep); nothing in the served binary opens
// one, so a binding there only looks at one thread-local pointer. A record belongs to its thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plindor::bind {

struct ReadKey {
  std::string key;    // the form key, or the JSON key when the JSON body is read
  std::string where;  // "query", "form" (the form fields, then the query) or "json"
  std::string type;   // what the value reads as: "a 64-bit integer", "a text", "a date", "a list", ...
  std::string item;   // a list's element type; empty for any other field
  std::string field;  // the declared name, e.g. "PageSize"
  bool required = false;
};

class KeyRecord {
 public:
  KeyRecord();  // opens on this thread until destroyed; an outer record resumes afterwards
  ~KeyRecord();
  KeyRecord(const KeyRecord&) = delete;
  KeyRecord& operator=(const KeyRecord&) = delete;

  // The open record of this thread, or nullptr.
  static KeyRecord* Current();

  void Note(ReadKey key) { keys_.push_back(std::move(key)); }
  const std::vector<ReadKey>& Keys() const { return keys_; }

 private:
  std::vector<ReadKey> keys_;
  KeyRecord* outer_;
};

}  // namespace plindor::bind
