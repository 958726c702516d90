#include "plindor/platform/http/fair_queue.hpp"

#include <algorithm>
#include <iterator>

namespace plindor::http {

FairQueue::FairQueue(Limits limits, Clock clock) : limits_(limits), clock_(std::move(clock)) {}

FairQueue::Admit FairQueue::Submit(const std::string& key, bool signed_in, Task task) {
  {
    std::lock_guard lock(mu_);
    const Time now = clock_();
    auto [it, fresh] = clients_.try_emplace(key);
    Client& c = it->second;
    if (!fresh && signed_in && !c.signed_in) {
      // The same key now signed in: it starts afresh among the signed-in clients.
      Unplace(c);
      anonymous_.running -= c.running;
      signed_in_.running += c.running;
      c.signed_in = true;
      c.tag = signed_in_.now;
      RestIfIdle(anonymous_);
    }
    if (fresh) {
      c.signed_in = signed_in;
      c.tag = KindOf(c).now;
      c.counted = now;
    }
    Count(c, now);
    if (c.place == Place::kIdle) Unplace(c);
    Kind& kind = KindOf(c);
    // Whoever waits already goes first; a request only starts at once when nobody does.
    bool free = running_ < std::max(1u, limits_.slots) && c.running < std::max(1u, limits_.per_client) &&
                c.waiting.empty() && signed_in_.ready.empty() && (c.signed_in || anonymous_.ready.empty());
    if (!free) {
      if (c.waiting.size() >= limits_.queue_per_client) {
        Settle(it);
        return Admit::kFull;
      }
      c.waiting.push_back(std::move(task));
      ++waiting_;
      Settle(it);
      return Admit::kQueued;
    }
    // Nobody of its kind waits: what it has held beyond the others' latest start cost nobody a
    // turn, and its start is the latest now.
    c.tag = std::max(c.tag, kind.now);
    kind.now = c.tag;
    ForgetBehind(kind);
    ++c.running;
    ++kind.running;
    ++running_;
  }
  task();
  return Admit::kStarted;
}

void FairQueue::Done(const std::string& key) {
  std::vector<Task> next;
  {
    std::lock_guard lock(mu_);
    const Time now = clock_();
    auto it = clients_.find(key);
    if (it != clients_.end()) {
      Client& c = it->second;
      Count(c, now);
      // What it held since its last end is this request's share: with one request at a time,
      // exactly its slot time.
      const Tag took = c.held - c.held_at_done;
      c.held_at_done = c.held;
      c.weight = c.weighed ? c.weight + (took - c.weight) / 4 : took;
      c.weighed = true;
      if (c.running > 0) {
        --c.running;
        --KindOf(c).running;
        --running_;
      }
      Settle(it);
    }
    for (Task t = TakeNext(now); t; t = TakeNext(now)) next.push_back(std::move(t));
    RestIfIdle(signed_in_);
    RestIfIdle(anonymous_);
  }
  for (Task& t : next) t();
}

// The slot time of the client's running tasks up to now.
void FairQueue::Count(Client& c, Time now) {
  if (c.running > 0 && now > c.counted) {
    const Tag slot_time = static_cast<Tag::rep>(c.running) * (now - c.counted);
    c.tag += slot_time;
    c.held += slot_time;
  }
  c.counted = now;
  Kind& k = KindOf(c);
  k.highest = std::max(k.highest, c.tag);
}

void FairQueue::Unplace(Client& c) {
  if (c.place == Place::kReady) KindOf(c).ready.erase(c.spot);
  if (c.place == Place::kIdle) KindOf(c).idle.erase(c.spot);
  c.place = Place::kNone;
}

void FairQueue::Settle(ClientMap::iterator it) {
  Client& c = it->second;
  Kind& k = KindOf(c);
  if (!c.waiting.empty() && c.running < std::max(1u, limits_.per_client)) {
    // Behind the clock a client catches up: what it did not use while it had nothing to wait for
    // is not saved up.
    c.tag = std::max(c.tag, k.now);
    if (c.place == Place::kReady && c.spot.first == c.tag) return;  // keeps its place among equals
    Unplace(c);
    c.spot = {c.tag, arrivals_++};
    k.ready.emplace(c.spot, it);
    c.place = Place::kReady;
    return;
  }
  Unplace(c);
  if (c.running > 0) return;  // settled again when a task of its own ends
  if (c.tag <= k.now) {
    clients_.erase(it);
    return;
  }
  c.spot = {c.tag, arrivals_++};
  k.idle.emplace(c.spot, it);
  c.place = Place::kIdle;
  while (k.idle.size() > limits_.idle_clients) Forget(k.idle, k.idle.begin());
}

void FairQueue::Forget(Order& order, Order::iterator at) {
  auto it = at->second;
  order.erase(at);
  clients_.erase(it);
}

// An idle client the clock has passed would start at the clock anyway.
void FairQueue::ForgetBehind(Kind& k) {
  while (!k.idle.empty() && k.idle.begin()->first.first <= k.now) Forget(k.idle, k.idle.begin());
}

FairQueue::Task FairQueue::TakeNext(Time now) {
  if (running_ >= std::max(1u, limits_.slots)) return {};
  Kind& k = signed_in_.ready.empty() ? anonymous_ : signed_in_;
  if (k.ready.empty()) return {};
  // The first client's place dates from when it was put in order; the slot time its running
  // tasks have held since may put it behind the next one. Each client moves at most once.
  for (;;) {
    auto first = k.ready.begin();
    Client& c = first->second->second;
    Count(c, now);
    auto second = std::next(first);
    if (c.tag <= first->first.first || second == k.ready.end() || c.tag <= second->first.first) break;
    Settle(first->second);
  }
  auto first = k.ready.begin();
  auto it = first->second;
  Client& c = it->second;
  k.now = std::max(k.now, first->first.first);
  k.ready.erase(first);
  c.place = Place::kNone;
  c.tag = std::max(c.tag, k.now);
  Task t = std::move(c.waiting.front());
  c.waiting.pop_front();
  --waiting_;
  ++c.running;
  ++k.running;
  ++running_;
  Settle(it);
  ForgetBehind(k);
  return t;
}

void FairQueue::RestIfIdle(Kind& k) {
  if (k.running > 0 || !k.ready.empty()) return;
  k.now = std::max(k.now, k.highest);
  while (!k.idle.empty()) Forget(k.idle, k.idle.begin());
}

std::chrono::nanoseconds FairQueue::Weight(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = clients_.find(key);
  return it == clients_.end() ? Tag{0} : it->second.weight;
}

std::size_t FairQueue::Running() const {
  std::lock_guard lock(mu_);
  return running_;
}

std::size_t FairQueue::Waiting() const {
  std::lock_guard lock(mu_);
  return waiting_;
}

std::size_t FairQueue::Clients() const {
  std::lock_guard lock(mu_);
  return clients_.size();
}

}  // namespace plindor::http
