// JSON files that the back end rewrites whole (the GM letter store keeps its letters this way).
// A save writes a temporary file beside the target, flushes it to disk and renames it over the
// target, so readers see the old file or the new one, never a part. Thread-safe: saves that pass
// the same mutex are serialised, and the mutex is held for the whole save.
#pragma once

#include <boost/json/value.hpp>
#include <boost/json/value_from.hpp>
#include <boost/json/value_to.hpp>

#include <exception>
#include <mutex>
#include <string>

#include "plindor/platform/error.hpp"
#include "plindor/platform/json/write.hpp"

namespace plindor::utility {

namespace detail {
// Replaces `path` by `text`; logs and returns what failed. The caller holds its lock.
Result<> ReplaceFile(const std::string& text, const std::string& path);
Result<> EncodeFailed(const std::exception& e);
}  // namespace detail

// Encodes `value` as compact JSON and replaces the file at `path` with it. An encoding failure
// leaves the file untouched.
template <class Mutex, class T>
Result<> SaveDb(Mutex& mu, const T& value, const std::string& path) {
  std::lock_guard lock(mu);
  boost::json::value jv;
  try {
    jv = boost::json::value_from(value);
  } catch (const std::exception& e) {
    return detail::EncodeFailed(e);
  }
  return detail::ReplaceFile(json::Serialize(jv), path);
}

// Reads the JSON file at `path`. Takes no lock: the store loads it before other tasks use it.
Result<boost::json::value> LoadDb(const std::string& path);

// Reads the file into `out`; on a decoding error `out` is left as it was.
template <class T>
Result<> LoadDb(const std::string& path, T& out) {
  auto jv = LoadDb(path);
  if (!jv) return std::unexpected(jv.error());
  try {
    out = boost::json::value_to<T>(*jv);
  } catch (const std::exception& e) {
    return Fail(std::string("decode ") + path + ": " + e.what());
  }
  return {};
}

}  // namespace plindor::utility
