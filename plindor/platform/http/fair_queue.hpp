// The turns of heavy requests: at most `slots` run at once in all, and at most `per_client` of one
// client; the rest wait in their client's own queue, and a freed slot goes to the next client in
// turn, signed-in clients before anonymous ones, so that no client holds the slots against the
// others. A client's queue is bounded: past it a request is refused at once. Thread-safe; the
// tasks it starts run outside its lock.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <map>
#include <vector>

namespace plindor::http {

class FairQueue {
 public:
  struct Limits {
    unsigned slots = 1;
    unsigned per_client = 1;
    std::size_t queue_per_client = 0;  // waiting requests of one client
  };
  using Task = std::function<void()>;

  explicit FairQueue(Limits limits);

  enum class Admit { kStarted, kQueued, kFull };
  // Starts `task` on this thread when its client has a turn free, else queues it. A started task
  // must call Done with its key once it is over, on whatever thread.
  Admit Submit(const std::string& key, bool signed_in, Task task);
  // The slot of a task of `key` is free: the next client in turn starts its task on this thread.
  void Done(const std::string& key);

  std::size_t Running() const;
  std::size_t Waiting() const;

 private:
  struct Client {
    unsigned running = 0;
    bool signed_in = false;
    bool in_turn = false;  // listed in its ring: it waits and has a turn free
    std::deque<Task> waiting;
  };
  using Clients = std::map<std::string, Client, std::less<>>;  // its iterators stay valid in the rings

  // The next task to start, its slot already counted; empty when none may start.
  Task TakeNext();
  void Enlist(Clients::iterator it);

  const Limits limits_;
  mutable std::mutex mu_;
  Clients clients_;
  std::list<Clients::iterator> signed_in_turns_, anonymous_turns_;
  std::size_t running_ = 0;
  std::size_t waiting_ = 0;
};

}  // namespace plindor::http
