// The websockets an engine took over and that have not ended yet, so that stopping the engine ends
// them too: whoever holds a connection (the hub's registry) then learns of its end, and none keeps
// a socket of a stopped context. Only platform/http's sources include this. Thread-safe.
#pragma once

#include "plindor/platform/http/websocket.hpp"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace plindor::http {

class WebSocketSet {
 public:
  void Add(const std::shared_ptr<WebSocket::Impl>& impl) {
    std::lock_guard l(mu_);
    live_.emplace(impl.get(), impl);
  }
  void Remove(const WebSocket::Impl* impl) {
    std::lock_guard l(mu_);
    live_.erase(impl);
  }
  // Ends every one still open; only once no thread runs the engine's I/O contexts any more.
  void EndAll();

 private:
  std::mutex mu_;
  std::unordered_map<const WebSocket::Impl*, std::weak_ptr<WebSocket::Impl>> live_;  // under mu_
};

}  // namespace plindor::http
