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
#include <vector>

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
  Client();  // to the engine of EnginePort
  explicit Client(int port);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Writes all of `bytes`, reading what comes meanwhile (nothing more is written once the server
  // has closed).
  void Send(std::string_view bytes);
  // Reads until an answer's head has come; false when the server closed first.
  bool ReadHead();
  // Reads until every request of `sent` that looks complete is answered (see AnswersAwaited),
  // the server closes, or nothing came for `quiet` while answers are still missing.
  void ReadAnswers(std::string_view sent, std::chrono::milliseconds quiet);
  // Closes the sending side and reads until the server closes; all that came back.
  std::string Finish();

 private:
  void Pump(std::string_view out, bool until_closed, bool until_head);
  // Waits up to `wait` for bytes; false when none came.
  bool ReadSome(std::chrono::milliseconds wait);
  int fd_ = -1;
  std::string answer_;
  bool closed_ = false;
  std::chrono::steady_clock::time_point deadline_;
};

// Ends the process when the engine logged a fault since the last look (a connection's step or an
// I/O handler that threw, a websocket handler that failed): the engine survives those, but each
// is a fault of its own to fix. A handler's fault on the route made to throw is expected.
void CheckLog();

// The requests of `sent` that have come whole, read one after the other (a request line, a head
// that ended, the body its Content-Length or chunked framing names), one entry each, true for
// HEAD: what a client would wait for. The look is rough (a chunk's data may end a body early),
// so a caller waits with a bound.
std::vector<bool> AnswersAwaited(std::string_view sent);
// How many final answers `received` holds complete, heads of the requests in `head_only` taken
// as bodiless; an upgrade's answer ends the count.
std::size_t CompleteAnswers(std::string_view received, const std::vector<bool>& head_only);

// Sends `bytes` on a fresh connection to `port` (0: the engine of EnginePort), reads the answers
// to its requests (Client::ReadAnswers), then closes the sending side and reads what comes back
// until the server closes. The engine's log is checked only for its own engine (CheckLog).
std::string Exchange(std::string_view bytes, int port = 0);

}  // namespace fuzz
