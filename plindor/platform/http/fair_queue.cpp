#include "plindor/platform/http/fair_queue.hpp"

#include <algorithm>

namespace plindor::http {

FairQueue::FairQueue(Limits limits) : limits_(limits) {}

FairQueue::Admit FairQueue::Submit(const std::string& key, bool signed_in, Task task) {
  {
    std::lock_guard lock(mu_);
    auto it = clients_.try_emplace(key).first;
    Client& c = it->second;
    c.signed_in = c.signed_in || signed_in;
    // Whoever waits already goes first; a request only starts at once when nobody does.
    bool free = running_ < std::max(1u, limits_.slots) && c.running < std::max(1u, limits_.per_client) &&
                signed_in_turns_.empty() && (signed_in || anonymous_turns_.empty());
    if (!free) {
      if (c.waiting.size() >= limits_.queue_per_client) {
        if (c.running == 0 && c.waiting.empty()) clients_.erase(it);
        return Admit::kFull;
      }
      c.waiting.push_back(std::move(task));
      ++waiting_;
      Enlist(it);
      return Admit::kQueued;
    }
    ++c.running;
    ++running_;
  }
  task();
  return Admit::kStarted;
}

void FairQueue::Done(const std::string& key) {
  std::vector<Task> next;
  {
    std::lock_guard lock(mu_);
    auto it = clients_.find(key);
    if (it != clients_.end()) {
      Client& c = it->second;
      if (c.running > 0) --c.running;
      if (running_ > 0) --running_;
      if (c.running == 0 && c.waiting.empty()) clients_.erase(it);
      else Enlist(it);
    }
    for (Task t = TakeNext(); t; t = TakeNext()) next.push_back(std::move(t));
  }
  for (Task& t : next) t();
}

// A client is in its ring while it waits and has a turn free; it leaves the front of the ring
// with one task, and goes to the back when it has more.
void FairQueue::Enlist(Clients::iterator it) {
  Client& c = it->second;
  if (c.in_turn || c.waiting.empty() || c.running >= std::max(1u, limits_.per_client)) return;
  (c.signed_in ? signed_in_turns_ : anonymous_turns_).push_back(it);
  c.in_turn = true;
}

FairQueue::Task FairQueue::TakeNext() {
  if (running_ >= std::max(1u, limits_.slots)) return {};
  auto& ring = signed_in_turns_.empty() ? anonymous_turns_ : signed_in_turns_;
  if (ring.empty()) return {};
  auto it = ring.front();
  ring.pop_front();
  Client& c = it->second;
  c.in_turn = false;
  Task t = std::move(c.waiting.front());
  c.waiting.pop_front();
  --waiting_;
  ++c.running;
  ++running_;
  Enlist(it);
  return t;
}

std::size_t FairQueue::Running() const {
  std::lock_guard lock(mu_);
  return running_;
}

std::size_t FairQueue::Waiting() const {
  std::lock_guard lock(mu_);
  return waiting_;
}

}  // namespace plindor::http
