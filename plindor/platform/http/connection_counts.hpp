// The engine's open connections by client address (AddressKey), within its room among the
// process's descriptors. A connection is counted by the address of its peer, at accept: a trusted
// proxy's forwarded address is known only once a request is read, and one proxy connection
// carries many clients' requests in turn, so a proxy's address has a larger bound of its own.
// A websocket through a proxy carries one client for good: once its handshake is read it counts
// by the forwarded address too, so that one client of the proxy can't hold the proxy's bound.
// The last part of the room takes only addresses that hold few connections, so that whatever
// the others hold, a new address is still accepted. Safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace plindor::http {

class ConnectionCounts {
 public:
  struct Limits {
    std::size_t per_address = 0;  // of an address that is not a trusted proxy
    std::size_t per_proxy = 0;    // of a trusted proxy's address
    std::size_t room = 0;         // of all addresses
    std::size_t kept = 0;         // the last of `room`: only addresses holding fewer than kFew
  };
  static constexpr std::size_t kFew = 4;
  static constexpr std::size_t kProxyTimes = 8;  // a proxy's bound, in bounds of one address

  // Of `descriptors` the process may hold, the room left once the rest of the process (its
  // databases, peers, files and logs) has its part.
  static Limits For(std::uint64_t descriptors, std::size_t per_address);

  enum class Fit { kYes, kAddressFull, kRoomFull };

  // One open connection of an address, given back when it goes.
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& o) noexcept;
    Lease& operator=(Lease&& o) noexcept;
    ~Lease() { Release(); }
    void Release();

   private:
    friend class ConnectionCounts;
    ConnectionCounts* counts_ = nullptr;
    std::string key_;
    bool in_room_ = true;  // a forwarded client's place is in its address's count only
  };

  void SetLimits(Limits limits);
  Limits limits() const;
  // A place for one more connection of `key`; `out` holds it when the answer is kYes.
  Fit Take(const std::string& key, bool proxy, Lease& out);
  // A place for a connection accepted from a trusted proxy among those of the client `key` it
  // forwards, within the bound of one address; it takes no more of the room, which the proxy's
  // lease holds already.
  Fit TakeForwarded(const std::string& key, Lease& out);
  std::size_t Open() const;
  std::size_t OpenOf(std::string_view key) const;

 private:
  void Give(const std::string& key, bool in_room);
  void Hand(Lease& out, const std::string& key, bool in_room);

  mutable std::mutex mu_;
  Limits limits_;
  std::size_t open_ = 0;
  std::unordered_map<std::string, std::size_t> by_key_;  // no more keys than twice the open connections
};

}  // namespace plindor::http
