// The turns of heavy requests: at most `slots` run at once in all, and at most `per_client` of one
// client; the rest wait in their client's own queue, bounded: past it a request is refused at once.
// A freed slot goes to the waiting client whose requests have held slots the least time (start-time
// fair queueing by slot time, measured here from a task's start to its Done), signed-in clients
// before anonymous ones, so that cheap work goes ahead of work that holds slots for seconds. A new
// or idle client counts from the latest start: it goes next, but with nothing saved up, and slot
// time held while nobody waited counts against no one. An idle client is remembered only while it
// has held more than that, so that leaving and coming back does not wipe it, and at most
// `idle_clients` of each kind, the one owing least forgotten first. Beyond the slots, `light_slots`
// more are kept for light clients (their requests have held a slot less than `light_weight` on
// average, or they are not known), one of them at a time each, so that a short request never
// waits for a long one to end. Thread-safe; the tasks it starts run outside its lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace plindor::http {

class FairQueue {
 public:
  struct Limits {
    unsigned slots = 1;
    unsigned per_client = 1;
    std::size_t queue_per_client = 0;  // waiting requests of one client
    std::size_t idle_clients = 4096;   // remembered with nothing running nor waiting, of each kind
    unsigned light_slots = 0;          // further slots, for light clients only
    // A client lighter than this on average is light; a heavier one is remembered as heavy, at
    // most `idle_clients` of them, after the turns have forgotten it.
    std::chrono::nanoseconds light_weight = std::chrono::milliseconds(200);
  };
  using Task = std::function<void()>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit FairQueue(Limits limits, Clock clock = std::chrono::steady_clock::now);

  enum class Admit { kStarted, kQueued, kFull };
  // Starts `task` on this thread when its client has a turn free, else queues it. A started task
  // must call Done with its key once it is over, on whatever thread.
  Admit Submit(const std::string& key, bool signed_in, Task task);
  // The slot of a task of `key` is free: the next client in turn starts its task on this thread.
  void Done(const std::string& key);

  // How long the client's requests have held a slot, on average over its recent ones (each new
  // one counting a quarter); zero for a client not known. Chains that wait for a database
  // connection go lighter first by it (tasks::WaitWeight).
  std::chrono::nanoseconds Weight(const std::string& key) const;

  std::size_t Running() const;       // in all, the light slots' included
  std::size_t RunningLight() const;  // in the light slots
  std::size_t Waiting() const;
  std::size_t Clients() const;  // running, waiting or remembered

 private:
  using Time = std::chrono::steady_clock::time_point;
  // Slot time held, on the clock of the client's kind: what it has used, or where it caught up.
  using Tag = std::chrono::nanoseconds;
  using Spot = std::pair<Tag, std::uint64_t>;  // the tag, then the order of arrival among equal ones

  enum class Place : std::uint8_t { kNone, kReady, kIdle };
  struct Client {
    unsigned running = 0;
    bool signed_in = false;
    std::deque<Task> waiting;
    Tag tag{0};
    Time counted{};  // the slot time of its running tasks is in `tag` up to here
    Place place = Place::kNone;
    Spot spot{};
    Tag held{0};         // slot time held in all, without the catching up of `tag`
    Tag held_at_done{0};  // `held` at the latest Done
    Tag weight{0};        // the slot time a request of it held, on average
    bool weighed = false;
    bool light_held = false;  // it holds a light slot, given back by the first of its tasks to end
    bool in_light = false;    // in its kind's `light` order too
  };
  using ClientMap = std::map<std::string, Client, std::less<>>;  // its iterators stay valid in the orders
  using Order = std::map<Spot, ClientMap::iterator>;

  // Signed-in clients, or anonymous ones: each kind has its own clock.
  struct Kind {
    Tag now{0};       // the tag of the latest start; never goes back
    Tag highest{0};   // of any client of the kind
    std::size_t running = 0;
    Order ready;      // waiting with a turn free, the least held first
    Order light;      // of those, the ones that may take a light slot
    Order idle;       // nothing running nor waiting, and ahead of `now`
  };

  Kind& KindOf(const Client& c) { return c.signed_in ? signed_in_ : anonymous_; }
  bool MayTakeLight(const Client& c) const;
  bool SlotFree() const;
  bool LightSlotFree() const;
  void Occupy(Client& c, Kind& k, bool light);
  void Count(Client& c, Time now);
  void Unplace(Client& c);
  // Puts the client where its state says: ready, idle, held while it runs, or forgotten (then `it`
  // is gone).
  void Settle(ClientMap::iterator it);
  void Forget(Order& order, Order::iterator at);
  // Drops the client from the turns, its weight kept if it is heavy.
  void Erase(ClientMap::iterator it);
  void ForgetBehind(Kind& k);
  // The next task to start, its slot already counted; empty when none may start.
  Task TakeNext(Time now);
  Task StartFirst(Kind& k, Order& order, bool light, Time now);
  // With none of its kind running nor waiting, what each has held no longer matters.
  void RestIfIdle(Kind& k);

  const Limits limits_;
  const Clock clock_;
  mutable std::mutex mu_;
  ClientMap clients_;
  Kind signed_in_, anonymous_;
  std::uint64_t arrivals_ = 0;
  std::size_t running_ = 0;
  std::size_t light_running_ = 0;
  std::size_t waiting_ = 0;
  // Heavy clients the turns have forgotten, so that coming back does not make them light; the
  // oldest dropped first.
  struct Kept {
    Tag weight;
    std::uint64_t order;
  };
  std::map<std::string, Kept, std::less<>> kept_;
  std::map<std::uint64_t, std::string> kept_order_;
  std::uint64_t kept_count_ = 0;
};

}  // namespace plindor::http
