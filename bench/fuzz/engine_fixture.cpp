/*
 * Runs a real engine on a loopback port inside the fuzz process and plays the client against it.
 * The server half is built once, on first use: a temporary folder, the engine, its log, routes and
 * listening port, in that order. An exchange writes its bytes while reading, works out from them
 * which answers to expect, waits until those are complete or the line goes quiet, then half-closes
 * and drains. For the fixture's own engine the log is read afterwards from where the last look
 * stopped, so a fault falls to the input just sent. The shared state on the client side has no
 * lock, hence the one calling thread.
 */
#include "engine_fixture.hpp"

#include "plindor/forms/core.hpp"
#include "plindor/forms/http_bind.hpp"
#include "plindor/platform/bind/text.hpp"
#include "plindor/platform/http/engine.hpp"
#include "plindor/platform/json/write.hpp"
#include "plindor/platform/log/log.hpp"

#include <boost/json/value_from.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

namespace fuzz {

namespace {

namespace http = plindor::http;
using namespace std::chrono_literals;

constexpr std::size_t kMaxInput = 1024 * 1024;
// Tested before an append, so the kept text can pass it by up to one read of 64 KiB. Later bytes
// are still taken off the socket but dropped, so that the engine's writes do not stall.
constexpr std::size_t kKeptAnswer = 8 * 1024 * 1024;
// Counted once from a client's construction and never renewed: connecting, sending and all reads
// share these 20 s.
constexpr auto kGiveUp = 20s;
// Messages echoed on one connection before the handler closes it: a run of many tiny frames
// would otherwise cost seconds an input, each message a round trip between threads.
constexpr int kMessagesEchoed = 100;

// Echoes every message back, blocking the worker it was given, as a handler that keeps the
// connection to itself would.
void EchoBlocking(const std::shared_ptr<http::WebSocket>& ws) {
  for (int n = 0; n < kMessagesEchoed; ++n) {
    auto message = ws->Read();
    if (!message || !ws->Write(message->data, message->text)) break;
  }
  ws->Close();
}

// The same on the Async forms with an idle cut, as the console hub serves its connections.
struct AsyncEcho : std::enable_shared_from_this<AsyncEcho> {
  explicit AsyncEcho(std::shared_ptr<http::WebSocket> w) : ws(std::move(w)) {}
  void ReadNext() {
    // Each pending callback holds `self`, which is all that keeps this object alive between steps;
    // it must therefore be owned by a shared_ptr before the first call. When no new step is
    // started, the last callback lets it go.
    ws->AsyncRead([self = shared_from_this()](plindor::Result<http::WebSocket::Message> message) {
      if (!message) return self->ws->CloseAsync(http::CloseCode::GoingAway, message.error().message);
      // The count goes up before the echo, so the hundredth message closes the connection and is
      // not sent back.
      if (++self->echoed == kMessagesEchoed) return self->ws->CloseAsync();
      auto text = std::make_shared<const std::string>(std::move(message->data));
      // The next read starts only once this write has completed, so one message at a time is in
      // hand and `echoed` needs no lock.
      self->ws->AsyncWrite(text, [self](plindor::Result<void> written) {
        if (!written) return self->ws->Abort();
        self->ReadNext();
      });
    });
  }
  std::shared_ptr<http::WebSocket> ws;
  int echoed = 0;
};

std::string TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "plindor-fuzz-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` holds the real path from here on.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
  std::ofstream(pattern + "/index.html") << "<p>index</p>";
  std::ofstream(pattern + "/a.txt") << std::string(20000, 'a');
  std::filesystem::create_directory(pattern + "/sub");
  return pattern;
}

void AddRoutes(http::Engine& engine, const std::string& folder) {
  engine.Use([](http::Context& c) {
    c.SetHeader("X-Seen", std::to_string(c.Req().headers.size()));
    c.Next();
  });
  engine.Handle("GET", "/api/ping", {[](http::Context& c) {
                  // Adds up the lengths of keys and values: ?a=1&bc=2 gives 1 + 1 + 2 + 1 = 5, and
                  // the answer begins "pong 5 1".
                  std::size_t total = 0;
                  for (const auto& [key, value] : c.Queries()) total += key.size() + value.size();
                  c.String(200, "pong " + std::to_string(total) + " " + c.Query("a") + " " + c.ClientIP());
                }},
                0, http::Lane::kCheap);
  engine.Handle("POST", "/api/user/login", {[](http::Context& c) {
                  plindor::forms::UserLoginReq form;
                  // A form that does not bind is also answered with 200, its message as the body;
                  // only the text tells the two outcomes apart.
                  if (auto e = plindor::forms::Bind(c, form)) return c.String(200, e->message);
                  c.Data(200, "application/json; charset=utf-8",
                         plindor::json::Serialize(boost::json::value_from(form)));
                }},
                1024);
  engine.Handle("POST", "/api/upload", {[](http::Context& c) {
                  c.String(200, "got " + std::to_string(c.Body().size()) + " " + std::string(c.Header("Content-Type")));
                }});
  // A streamed answer of ?n= bytes; with ?short=1 the handler stops halfway.
  engine.Handle("GET", "/api/export", {[](http::Context& c) {
                  // A missing or malformed n, or one outside 0 to 1 MiB, falls back to 1000 bytes.
                  auto n = plindor::bind::ParseInt(c.Query("n"), 0, 1024 * 1024);
                  std::uint64_t length = n ? static_cast<std::uint64_t>(*n) : 1000;
                  // Any non-empty value of `short` counts. The full length is still announced
                  // below, so ?n=3&short=1 promises 3 bytes and sends 1.
                  std::uint64_t send = c.Query("short").empty() ? length : length / 2;
                  c.SetHeader("Content-Type", "text/csv");
                  http::BodyStream& out = c.StreamBody(length);
                  std::string piece(16 * 1024, 'e');
                  // One 16 KiB buffer serves all pieces: n=40000 goes out as 16384, 16384 and 7232
                  // bytes. A failed write or a cancelled request ends the loop early.
                  while (send > 0 && !c.Cancelled()) {
                    std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(send, piece.size()));
                    if (!out.Write(std::string_view(piece).substr(0, k))) break;
                    send -= k;
                  }
                }});
  // CheckLog passes over the line this route logs, by its path; renaming the route means changing
  // the text there too.
  engine.Handle("GET", "/api/throw", {[](http::Context&) -> void { throw std::runtime_error("handler fault"); }});
  engine.Handle("GET", "/ws", {[](http::Context& c) {
                  bool async = !c.Query("async").empty();
                  c.Upgrade([async](std::shared_ptr<http::WebSocket> ws) {
                    if (!async) return EchoBlocking(ws);
                    ws->SetIdleTimeout(300ms, http::CloseCode::GoingAway, "idle");
                    // The temporary pointer dies at the end of this statement; the callback
                    // registered by ReadNext carries the object on.
                    std::make_shared<AsyncEcho>(std::move(ws))->ReadNext();
                  });
                }},
                0, http::Lane::kCheap);
  engine.Static("/public", folder, {.list_folders = true});
}

http::EngineOptions Options() {
  http::EngineOptions o;
  o.io_threads = 2;
  o.workers = 2;
  o.cheap_workers = 1;
  o.client_heavy = 2;
  o.client_queue = 4;
  o.header_limit = 8 * 1024;
  o.body_limit = 16 * 1024;
  o.bodies_in_flight = 256 * 1024;
  // An input that stalls ends quickly; the client side closes its sending half at once anyway.
  o.read_timeout = 500ms;
  o.body_idle_timeout = 300ms;
  o.write_idle_timeout = 1s;
  // A non-empty X-Admin is itself the key, with the flag set, so an input can choose which client
  // it counts as; otherwise the address decides.
  o.client_key = [](const http::Context& c) {
    std::string_view admin = c.Header("X-Admin");
    if (!admin.empty()) return http::ClientKey{std::string(admin), true};
    return http::ClientKey{c.ClientIP(), false};
  };
  o.on_refusal = [](const http::Refusal& r) -> std::optional<http::RefusalAnswer> {
    if (r.kind == http::RefusalKind::kBodyStalled) return std::nullopt;
    // Only numbers are put in, the sizes of the path and of the field list, so no text from the
    // request needs JSON escaping.
    std::string body = "{\"code\":" + std::to_string(r.status) + ",\"path\":" + std::to_string(r.request.path.size()) +
                       ",\"fields\":" + std::to_string(r.request.headers.size()) + "}";
    return http::RefusalAnswer{"application/json; charset=utf-8", std::move(body)};
  };
  return o;
}

struct Served {
  // `folder` is declared before `engine` and so is filled first; the log file and the static mount
  // both need it to exist.
  Served() : folder(TempFolder()), engine(Options()) {
    // Only faults reach the log: a refusal is a warning.
    plindor::log::SetupMain(plindor::log::Level::Error,
                            {.file = {.path = folder + "/main.log", .compress = false}, .echo_fd = -1});
    AddRoutes(engine, folder);
    // Port 0 lets the system pick a free one, so parallel fuzz processes do not collide;
    // EnginePort reads back the choice.
    if (!engine.Listen("127.0.0.1:0")) {
      std::fprintf(stderr, "fuzz: the engine could not listen\n");
      std::abort();
    }
    engine.Start();
    // atexit takes a plain function pointer, so the lambda captures nothing and reaches the folder
    // through Instance, which is still there because it is never destroyed.
    std::atexit([] { std::filesystem::remove_all(Instance().folder); });
  }
  static Served& Instance() {
    // Never destroyed: the engine's threads serve until the process ends.
    static Served* served = new Served();
    return *served;
  }
  std::string folder;
  http::Engine engine;
  // Offset in main.log of the first byte CheckLog has not yet looked at.
  std::size_t log_read = 0;
};

// Aborting, rather than throwing or exiting, is what makes libFuzzer report a crash and save the
// input.
[[noreturn]] void Stuck(const char* what) {
  std::fprintf(stderr, "fuzz: %s\n", what);
  std::abort();
}

}  // namespace

int EnginePort() { return Served::Instance().engine.Port(); }

std::string Expand(std::string_view input) {
  std::string out;
  out.reserve(std::min(input.size(), kMaxInput));
  for (std::size_t i = 0; i < input.size() && out.size() < kMaxInput; ++i) {
    auto byte = static_cast<unsigned char>(input[i]);
    // A 0xFF among the last two bytes has no full run after it and is copied as it is. The bytes
    // FF 01 61 give 2048 times 'a'; a count byte of FF gives 256 KiB.
    if (byte == 0xFF && i + 2 < input.size()) {
      std::size_t count = (static_cast<unsigned char>(input[i + 1]) + 1u) * 1024u;
      // Trimmed to the room left, so the result never passes 1 MiB even when a run starts just
      // below it.
      out.append(std::min(count, kMaxInput - out.size()), input[i + 2]);
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

Client::Client() : Client(EnginePort()) {}

Client::Client(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) Stuck("no socket");
  deadline_ = std::chrono::steady_clock::now() + kGiveUp;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The client closes its sending side first, so each connection leaves its port waiting out
  // the close for a minute: a fast loop from one address would run out of ports. Each connection
  // comes from the next address of 127.1.0.0/16 (loopback, so a trusted proxy's as well).
  static std::uint32_t next_source = 0;
  // Cycles through 1 to 65024, which is 256 * 254: 256 third octets with 254 hosts each.
  next_source = next_source % 65024 + 1;
  sockaddr_in source{};
  source.sin_family = AF_INET;
  source.sin_addr.s_addr = htonl((127u << 24) | (1u << 16) | (next_source / 254) << 8 | (next_source % 254 + 1));
  if (bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) Stuck("no loopback source address");
  // Loopback ports still waiting out their close (other loads on the machine) are no fault of
  // the engine's: tried again. A refused connection is one.
  while (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if ((errno == EADDRNOTAVAIL || errno == EAGAIN || errno == EINTR) && std::chrono::steady_clock::now() < deadline_) {
      std::this_thread::sleep_for(10ms);
      continue;
    }
    std::fprintf(stderr, "fuzz: could not connect to the engine: %s\n", std::strerror(errno));
    std::abort();
  }
  int one = 1;
  // Small writes go out at once instead of waiting for earlier ones to be acknowledged.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

Client::~Client() { close(fd_); }

// Writes while reading, so that neither side waits on a full buffer.
void Client::Pump(std::string_view out, bool until_closed, bool until_head) {
  while (true) {
    // The flags pick the end: Send stops once everything is written, ReadHead also wants a blank
    // line in what came back, and Finish goes on until the server closes.
    if (!until_closed && out.empty()) {
      if (!until_head || answer_.find("\r\n\r\n") != std::string::npos) return;
    }
    if (closed_) return;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) Stuck("the engine neither answered nor closed the connection in 20 s");
    // POLLOUT is asked for only while bytes remain; an idle socket is nearly always writable, and
    // poll would return at once in a busy loop.
    pollfd p{fd_, static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0};
    // After a timeout or a signal `revents` is still 0, so both branches below are skipped and the
    // deadline is looked at again.
    if (poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) Stuck("poll failed");
    if (p.revents & POLLOUT) {
      ssize_t n = send(fd_, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) out.remove_prefix(static_cast<std::size_t>(n));
      else if (n < 0 && errno != EAGAIN && errno != EINTR) out = {};  // the server closed: nothing more goes
    }
    // A hang-up or an error is also taken to recv, which turns it into `closed_`; left alone, it
    // would wake poll again and again.
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[65536];
      ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        if (answer_.size() < kKeptAnswer) answer_.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        closed_ = true;
      }
    }
  }
}

void Client::Send(std::string_view bytes) { Pump(bytes, false, false); }

// Looks at all that was received since the connection opened, so a head that came during Send, or
// an earlier answer's, satisfies it at once.
bool Client::ReadHead() {
  Pump({}, false, true);
  return answer_.find("\r\n\r\n") != std::string::npos;
}

bool Client::ReadSome(std::chrono::milliseconds wait) {
  if (closed_) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
  if (left.count() <= 0) Stuck("the engine neither answered nor closed the connection in 20 s");
  pollfd p{fd_, POLLIN, 0};
  // Sleeps for the shorter of `wait` and the time left to the deadline, so a long `wait` cannot
  // outlast the 20 s.
  if (poll(&p, 1, static_cast<int>(std::min(left, wait).count())) <= 0) return false;
  char buf[65536];
  ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
  if (n > 0) {
    if (answer_.size() < kKeptAnswer) answer_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  if (n == 0 || (errno != EAGAIN && errno != EINTR)) closed_ = true;
  return false;
}

void Client::ReadAnswers(std::string_view sent, std::chrono::milliseconds quiet) {
  const std::vector<bool> awaited = AnswersAwaited(sent);
  // The whole received text is counted afresh after each read, as one read may end in mid-answer
  // or bring several. The quiet time starts anew whenever bytes arrive.
  while (!closed_ && CompleteAnswers(answer_, awaited) < awaited.size())
    if (!ReadSome(quiet)) return;
}

std::string Client::Finish() {
  // Closes only the sending half: the engine sees the end of input while its answers can still be
  // read. Nothing can be sent after this.
  shutdown(fd_, SHUT_WR);
  Pump({}, true, false);
  return answer_;
}

void CheckLog() {
  Served& served = Served::Instance();
  // Lines still held by the logger must be in the file before it is read, or a fault would be
  // missed here and charged to a later input.
  plindor::log::Flush();
  std::ifstream in(served.folder + "/main.log", std::ios::binary);
  in.seekg(static_cast<std::streamoff>(served.log_read));
  std::string line;
  while (std::getline(in, line)) {
    // The extra 1 is the newline that getline removes; without it the next look would start inside
    // a line already seen.
    served.log_read += line.size() + 1;
    if (line.find("/api/throw failed") != std::string::npos) continue;  // the route's own fault
    std::fprintf(stderr, "fuzz: the engine logged a fault: %s\n", line.c_str());
    std::abort();
  }
}

namespace {

// The value of field `name` in an answer's head (names as the engine writes them, any case).
std::string_view FieldOf(std::string_view head, std::string_view name) {
  // Starts at the first line break, so the request or status line is skipped. `head` must keep the
  // line break that ends its last field: that one stops the loop.
  for (std::size_t at = head.find("\r\n"); at != std::string_view::npos && at + 2 < head.size();) {
    std::size_t end = head.find("\r\n", at + 2);
    std::string_view line = head.substr(at + 2, end == std::string_view::npos ? std::string_view::npos : end - at - 2);
    if (line.size() > name.size() && line[name.size()] == ':' &&
        std::equal(name.begin(), name.end(), line.begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                               std::tolower(static_cast<unsigned char>(b)); })) {
      std::string_view value = line.substr(name.size() + 1);
      while (value.starts_with(' ')) value.remove_prefix(1);
      // The first match wins. An absent field and an empty one look the same to the callers, and
      // the view points into `head`.
      return value;
    }
    at = end;
  }
  return {};
}

// Where a chunked body that starts at `at` ends, or npos while it is incomplete.
std::size_t ChunkedEnd(std::string_view s, std::size_t at) {
  while (true) {
    std::size_t line = s.find("\r\n", at);
    if (line == std::string_view::npos) return line;
    std::size_t size = 0;
    // Stops at the first character that is no hex digit, so a chunk extension is ignored. At most
    // 12 digits are read, 48 bits, which cannot overflow.
    for (std::size_t i = at; i < line && i < at + 12 && std::isxdigit(static_cast<unsigned char>(s[i])); ++i)
      size = size * 16 + static_cast<std::size_t>(s[i] <= '9' ? s[i] - '0' : (s[i] | 0x20) - 'a' + 10);
    if (size == 0) {
      // Searched from the size line's own break, so a last chunk without trailers ends right
      // there.
      std::size_t end = s.find("\r\n\r\n", line);  // the trailers' end
      return end == std::string_view::npos ? end : end + 4;
    }
    // Skips the size line, the data and the break after it. For "5\r\nhello\r\n0\r\n\r\n" the line
    // ends at 1, the next chunk starts at 1 + 2 + 5 + 2 = 10, and the body ends at 15.
    at = line + 2 + size + 2;
    if (at > s.size()) return std::string_view::npos;
  }
}

}  // namespace

std::vector<bool> AnswersAwaited(std::string_view sent) {
  std::vector<bool> heads;
  std::size_t at = 0;
  while (at < sent.size()) {
    while (sent.substr(at).starts_with("\r\n")) at += 2;  // empty lines before a request are skipped
    std::size_t line_end = sent.find('\n', at);
    if (line_end == std::string_view::npos) break;
    std::string_view line = sent.substr(at, line_end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::size_t space = line.find(' ');
    bool method = space > 0 && space != std::string_view::npos &&
                  std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(space),
                              [](char ch) { return ch >= 'A' && ch <= 'Z'; });
    // The version with its space takes 9 characters, so at least one is left for the target: "GET
    // / HTTP/1.1" has 14 and passes the bound of 13, while an empty target between two spaces
    // gives 13 and stops. Any break here ends the whole list, since the start of a later request
    // is then unknown.
    if (!method || !(line.ends_with(" HTTP/1.1") || line.ends_with(" HTTP/1.0")) || line.size() <= space + 10) break;
    // Begins one character before the newline, so a request without fields finds its end in the
    // request line's own break.
    std::size_t head_end = sent.find("\r\n\r\n", line_end - 1);
    if (head_end == std::string_view::npos) break;  // its head has not ended: no answer yet
    std::string_view head = sent.substr(at, head_end + 2 - at);
    std::size_t next = head_end + 4;
    if (FieldOf(head, "Transfer-Encoding").find("chunked") != std::string_view::npos) {
      // Up to the last chunk's trailers (a chunk's data that looks like the last chunk counts).
      std::size_t last = sent.find("\r\n0\r\n", head_end);
      // `last + 3` is the line break after the 0, which may itself be the first half of the blank
      // line when there are no trailers.
      std::size_t trailers = last == std::string_view::npos ? last : sent.find("\r\n\r\n", last + 3);
      if (trailers == std::string_view::npos) break;
      next = trailers + 4;
    } else if (std::string_view length = FieldOf(head, "Content-Length"); !length.empty()) {
      // Copied because strtoull needs a terminated string. A number too large comes back as the
      // greatest value, so the next test treats the body as incomplete.
      unsigned long long n = std::strtoull(std::string(length).c_str(), nullptr, 10);
      if (n > sent.size() - next) break;  // its body has not all come
      next += static_cast<std::size_t>(n);
    }
    heads.push_back(line.substr(0, space) == "HEAD");
    at = next;
  }
  return heads;
}

std::size_t CompleteAnswers(std::string_view received, const std::vector<bool>& head_only) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < received.size();) {
    std::size_t head_end = received.find("\r\n\r\n", at);
    if (head_end == std::string_view::npos || received.size() - at < 12) break;
    std::string_view head = received.substr(at, head_end + 2 - at);
    // The three digits after "HTTP/1.1 ", which takes 9 characters.
    int status = std::atoi(std::string(head.substr(9, 3)).c_str());
    at = head_end + 4;
    // What follows an upgrade is websocket frames, which must not be parsed as further answers.
    if (status == 101) return count + 1;
    // `count` stays as it is, so the final answer that follows is still matched with the same
    // request.
    if (status >= 100 && status < 200) continue;  // an interim answer
    // Answers come in the order of their requests, so `count` is also the index of the request
    // being answered. A HEAD answer may name a Content-Length with no body behind it; waiting for
    // those bytes would stall.
    bool bodiless = status == 204 || status == 304 || (count < head_only.size() && head_only[count]);
    if (!bodiless) {
      if (FieldOf(head, "Transfer-Encoding").find("chunked") != std::string_view::npos) {
        at = ChunkedEnd(received, at);
        if (at == std::string_view::npos) break;
      } else {
        std::string_view length = FieldOf(head, "Content-Length");
        // Such an answer is not counted, so the caller goes on reading until the close or the
        // quiet time.
        if (length.empty()) break;  // a body until the close
        at += static_cast<std::size_t>(std::strtoull(std::string(length).c_str(), nullptr, 10));
        if (at > received.size()) break;
      }
    }
    ++count;
  }
  return count;
}

std::string Exchange(std::string_view bytes, int port) {
  // Long enough for a heavy route's first answer on a busy machine; an input cut short of a
  // complete request costs this once.
  constexpr auto kQuiet = 300ms;
  Client client(port ? port : EnginePort());
  client.Send(bytes);
  client.ReadAnswers(bytes, kQuiet);
  std::string answer = client.Finish();
  // Comes after Finish, when the engine has closed the connection and what it logged while serving
  // it can be found.
  if (!port) CheckLog();
  return answer;
}

}  // namespace fuzz
