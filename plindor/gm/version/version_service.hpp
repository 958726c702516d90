// The client of the version service of the game's client releases (base address VERSION_URL):
// the index of a version, the list of versions and a release. Every call has a time limit.
// Safe to share between threads.
#pragma once

#include "plindor/platform/error.hpp"

#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plindor::gm {

class VersionService {
 public:
  explicit VersionService(std::string base_url, std::chrono::milliseconds timeout = std::chrono::seconds(10))
      : base_(std::move(base_url)), timeout_(timeout) {}
  // The base from VERSION_URL, read now.
  static VersionService FromEnv();

  // The reply's `data` as received. Errors: no answer, no JSON, or the reply's `error`.
  Result<boost::json::value> Index(std::string_view version) const;
  // The text elements of the reply's `data`, in order; other elements give empty texts.
  Result<std::vector<std::string>> List() const;
  Result<void> Release(std::int64_t index, std::string_view version) const;

 private:
  Result<boost::json::value> Call(std::string_view method, std::string_view path, std::string body) const;
  std::string base_;
  std::chrono::milliseconds timeout_;
};

}  // namespace plindor::gm
