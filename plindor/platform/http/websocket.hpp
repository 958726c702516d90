// One websocket connection taken over from a request (Context::Upgrade). Read and Write block the
// calling thread; one thread may read while others write, and each write goes out whole before
// the next. Safe to share between threads.
#pragma once

#include "plindor/platform/error.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace plindor::http {

class WebSocket {
 public:
  struct Message {
    bool text = true;
    std::string data;
  };
  struct Impl;  // defined with the connection code

  explicit WebSocket(std::shared_ptr<Impl> impl);
  ~WebSocket();  // starts closing when not closed yet; does not wait
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // The next whole message; an error once the peer closed or the connection failed.
  Result<Message> Read();
  Result<void> Write(std::string_view data, bool text = true);
  // Sends the close frame and waits (a few seconds at most) for the peer's.
  void Close();

 private:
  std::shared_ptr<Impl> impl_;
};

// Gets the connection on a worker thread once the handshake is done; it should hand the
// connection to threads of its own and return.
using WebSocketHandler = std::function<void(std::shared_ptr<WebSocket>)>;

}  // namespace plindor::http
