// One real engine per fuzz process, serving a small route table on 127.0.0.1 (a cheap GET, a POST
// that binds a form under a small body limit, a streamed heavy answer, a folder mount and a
// websocket upgrade), and the client side of one connection to it. A fault on any of the engine's
// threads ends the process, which libFuzzer reports with the input. Used by one thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

// Starts the engine on first use; its port.
int EnginePort();

// The input with its runs expanded: 0xFF, a count byte k and a byte c stand for (k + 1) * 1024
// copies of c, so that a small input reaches the engine's size limits (a long field, a body
// past its limit). The whole is cut at 1 MiB.
std::string Expand(std::string_view input);

// One connection to the engine; every wait ends within 20 s of its start, or the process ends,
// since a server that neither answers nor closes would hold the connection of a client that has
// gone.
class Client {
 public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Writes all of `bytes`, reading what comes meanwhile (nothing more is written once the server
  // has closed).
  void Send(std::string_view bytes);
  // Reads until an answer's head has come; false when the server closed first.
  bool ReadHead();
  // Closes the sending side and reads until the server closes; all that came back.
  std::string Finish();

 private:
  void Pump(std::string_view out, bool until_closed, bool until_head);
  int fd_ = -1;
  std::string answer_;
  bool closed_ = false;
  std::chrono::steady_clock::time_point deadline_;
};

// Ends the process when the engine logged a fault since the last look (a connection's step or an
// I/O handler that threw, a websocket handler that failed): the engine survives those, but each
// is a fault of its own to fix. A handler's fault on the route made to throw is expected.
void CheckLog();

// Sends `bytes` on a fresh connection, closes the sending side and reads what comes back until
// the server closes, then checks the log (CheckLog).
std::string Exchange(std::string_view bytes);

}  // namespace fuzz
