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
      if (auto kept = kept_.find(key); kept != kept_.end()) {
        c.weight = kept->second.weight;
        c.weighed = true;
        kept_order_.erase(kept->second.order);
        kept_.erase(kept);
      }
    }
    Count(c, now);
    if (c.place == Place::kIdle) Unplace(c);
    Kind& kind = KindOf(c);
    // Whoever waits already goes first; a request only starts at once when nobody does. A light
    // client takes a light slot only when the others are taken, so that one of them stays free.
    const bool turn = c.running < std::max(1u, limits_.per_client) && c.waiting.empty();
    const bool free = turn && SlotFree() && signed_in_.ready.empty() && (c.signed_in || anonymous_.ready.empty());
    const bool light = !free && turn && LightSlotFree() && MayTakeLight(c) && signed_in_.light.empty() &&
                       (c.signed_in || anonymous_.light.empty());
    if (!free && !light) {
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
    Occupy(c, kind, light);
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
        if (c.light_held) {
          c.light_held = false;
          --light_running_;
        }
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

bool FairQueue::MayTakeLight(const Client& c) const {
  return limits_.light_slots > 0 && !c.light_held && (!c.weighed || c.weight < limits_.light_weight);
}

bool FairQueue::SlotFree() const { return running_ - light_running_ < std::max(1u, limits_.slots); }

bool FairQueue::LightSlotFree() const { return light_running_ < limits_.light_slots; }

void FairQueue::Occupy(Client& c, Kind& k, bool light) {
  ++c.running;
  ++k.running;
  ++running_;
  if (light) {
    c.light_held = true;
    ++light_running_;
  }
}

void FairQueue::Unplace(Client& c) {
  if (c.in_light) KindOf(c).light.erase(c.spot);
  c.in_light = false;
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
    if (c.place != Place::kReady || c.spot.first != c.tag) {  // else it keeps its place among equals
      Unplace(c);
      c.spot = {c.tag, arrivals_++};
      k.ready.emplace(c.spot, it);
      c.place = Place::kReady;
    }
    const bool light = MayTakeLight(c);
    if (light && !c.in_light) k.light.emplace(c.spot, it);
    if (!light && c.in_light) k.light.erase(c.spot);
    c.in_light = light;
    return;
  }
  Unplace(c);
  if (c.running > 0) return;  // settled again when a task of its own ends
  if (c.tag <= k.now) {
    Erase(it);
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
  Erase(it);
}

void FairQueue::Erase(ClientMap::iterator it) {
  const Client& c = it->second;
  if (limits_.light_slots > 0 && c.weighed && c.weight >= limits_.light_weight && limits_.idle_clients > 0) {
    if (auto was = kept_.find(it->first); was != kept_.end()) {
      kept_order_.erase(was->second.order);
      kept_.erase(was);
    }
    const std::uint64_t order = kept_count_++;
    kept_order_.emplace(order, it->first);
    kept_.emplace(it->first, Kept{c.weight, order});
    while (kept_.size() > limits_.idle_clients) {
      kept_.erase(kept_order_.begin()->second);
      kept_order_.erase(kept_order_.begin());
    }
  }
  clients_.erase(it);
}

// An idle client the clock has passed would start at the clock anyway.
void FairQueue::ForgetBehind(Kind& k) {
  while (!k.idle.empty() && k.idle.begin()->first.first <= k.now) Forget(k.idle, k.idle.begin());
}

FairQueue::Task FairQueue::TakeNext(Time now) {
  if (SlotFree()) {
    Kind& k = signed_in_.ready.empty() ? anonymous_ : signed_in_;
    if (!k.ready.empty()) return StartFirst(k, k.ready, false, now);
  }
  if (LightSlotFree()) {
    Kind& k = signed_in_.light.empty() ? anonymous_ : signed_in_;
    if (!k.light.empty()) return StartFirst(k, k.light, true, now);
  }
  return {};
}

// Starts the first client of `order`, one of the kind's orders.
FairQueue::Task FairQueue::StartFirst(Kind& k, Order& order, bool light, Time now) {
  // The first client's place dates from when it was put in order; the slot time its running
  // tasks have held since may put it behind the next one. Each client moves at most once, and
  // stays in the order: what it may take is not changed by its running tasks' time.
  for (;;) {
    auto first = order.begin();
    Client& c = first->second->second;
    Count(c, now);
    auto second = std::next(first);
    if (c.tag <= first->first.first || second == order.end() || c.tag <= second->first.first) break;
    Settle(first->second);
  }
  auto first = order.begin();
  auto it = first->second;
  Client& c = it->second;
  k.now = std::max(k.now, first->first.first);
  Unplace(c);
  c.tag = std::max(c.tag, k.now);
  Task t = std::move(c.waiting.front());
  c.waiting.pop_front();
  --waiting_;
  Occupy(c, k, light);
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

std::size_t FairQueue::RunningLight() const {
  std::lock_guard lock(mu_);
  return light_running_;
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
