// The client of the version service of the game's client releases (base address VERSION_URL):
// the index of a version, the list of versions and a release. Every call has a time limit in all
// (10 s unless given), and the service's host has the bound of its request chains calling at once
// (tasks::PeerBound, in the process's host bounds unless given). Safe to share between threads.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/tasks/peer_bound.hpp"

#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plindor::gm {

class VersionService {
 public:
  explicit VersionService(std::string base_url, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                          tasks::PeerBounds* hosts = nullptr)
      : base_(std::move(base_url)), timeout_(timeout), hosts_(hosts) {}
  // The base from VERSION_URL, read now.
  static VersionService FromEnv();

  // The reply's `data` as received. Errors: no answer, no JSON, the reply's `error`, or at once
  // the busy error (tasks::kPeerBusyCode) when the calling chain's kind holds the host's bound.
  Result<boost::json::value> Index(std::string_view version) const;
  // The text elements of the reply's `data`, in order; other elements give empty texts.
  Result<std::vector<std::string>> List() const;
  Result<void> Release(std::int64_t index, std::string_view version) const;

 private:
  Result<boost::json::value> Call(std::string_view method, std::string_view path, std::string body) const;
  std::string base_;
  std::chrono::milliseconds timeout_;
  tasks::PeerBounds* hosts_;
};

}  // namespace plindor::gm
