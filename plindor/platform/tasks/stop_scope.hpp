// Whether the client the calling thread works for is still there. The engine marks the thread
// running a request's chain with the request's stop token, so that long work (an export's
// batches, a large page) stops at its next step once the client has gone, without every layer
// passing the token on. A scope belongs to one thread; ClientGone is for that thread only.
#pragma once

#include <stop_token>

namespace plindor::tasks {

class StopScope {
 public:
  explicit StopScope(std::stop_token token);
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

 private:
  std::stop_token previous_;
};

// True once the client of the request this thread works for has gone; false outside a request.
bool ClientGone();

}  // namespace plindor::tasks
