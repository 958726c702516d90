// One connection of an engine: reads its requests within the header limit, the body budget and
// the idle times, hands each chain to its lane, writes the answers and watches the deadlines; a
// websocket handshake takes the connection over. One thread at a time touches the connection:
// its reads and their completions run on the connection's strand; a chain runs on an I/O thread
// (cheap, inline) or a worker, which then writes the answer, may close the socket and starts the
// next read. While a heavy or ranked chain waits or runs the strand keeps a wait for the client's
// close pending; the worker only peeks at the socket until EndWatch has ended that wait on the strand.
//
// A half-close, on every lane alike (cheap, heavy, login, pipelined): a client that shuts down its
// sending side after a complete request is answered, each of its pipelined requests too, and the
// connection is closed after the last. Only a reset, an error, or a write that fails says the
// client has gone. A closed browser tab sends the same end of input as a half-close, so while a
// heavy or ranked request waits or runs and that end comes, the connection writes the client an
// interim "100 Continue" (HTTP/1.1 lets a server send one at any time, and its clients must read
// past it): a client that has closed for good answers it with a reset, and the request's work
// stops at its next step (Context::Cancelled); one that only half-closed takes it. The trade-off:
// a half-closed HTTP/1.1 client reads a 100 before such an answer; an HTTP/1.0 one may be sent
// none, so its closed tab is found only when its answer's write fails, and the work runs to its
// end; a cheap chain is answered without a look, being short.
#pragma once

#include "plindor/platform/http/engine_impl.hpp"
#include "plindor/platform/http/websocket.hpp"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/http/message_generator.hpp>

#include <array>
#include <condition_variable>
#include <memory_resource>
#include <mutex>
#include <chrono>
#include <limits>
#include <memory>

namespace plindor::http {

// The address of the socket's peer, an IPv4-mapped one as IPv4; empty when it has none.
std::string PeerIP(const tcp::socket& s);

// A request's header fields, kept in the connection's arena (Session::fields_arena_).
using RequestFields = bhttp::basic_fields<std::pmr::polymorphic_allocator<char>>;

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Engine::Impl& engine, tcp::socket socket, LaneLease lane, ConnectionCounts::Lease counted)
      : engine_(engine),
        lane_(std::move(lane)),
        counted_(std::move(counted)),
        peer_ip_(PeerIP(socket)),
        stream_(std::move(socket)) {
    beast::error_code ec;
    stream_.socket().non_blocking(true, ec);  // answers are first tried without waiting
    stream_.socket().set_option(tcp::no_delay(true), ec);
  }

  void Start() { ReadHeader(); }

 private:
  const EngineOptions& Options() const { return engine_.options; }

  void ReadHeader();

  // Reads the next piece into the buffer, then parses it.
  void ReadMore();

  // Hands the parser what the buffer holds and goes on to the header's checks, the body or the
  // request, or reads more.
  void Parse();

  // Runs one step of the connection. Nothing a client sends may end the process: a step that
  // throws closes its connection, with one line of the main log.
  template <class Step>
  void Guarded(Step&& step) noexcept {
    try {
      step();
    } catch (const std::exception& e) {
      Failed(e.what());
    } catch (...) {
      Failed("an unknown exception");
    }
  }
  void Failed(std::string_view what) noexcept;

  // True when a line of the head read so far ends in LF alone; each byte is looked at once.
  bool HeadHasBareLF();

  // The address the rest of the back end sees as the client's.
  std::string ClientOf(const RequestFields& f) const;

  // A websocket handshake through a trusted proxy takes a place among the connections of the
  // client it forwards, since the connection will carry that one client for good; false when that
  // client holds its bound already.
  bool CountForwarded();

  void OnHeader();

  void StartBody();

  void RejectShort(BodyBudget::Fit fit);

  // The body a piece at a time, each held against the engine's budget as it comes. A body that
  // stops arriving is cut after the idle time, so that it cannot hold its bytes for the whole
  // request's time.
  void ReadBody();

  void OnReadError(beast::error_code ec);

  void OnRequest();

  void RunHeavy(Context& c, const Router::Match& route);

  // Hands a ranked route's chain to the engine's owner (EngineOptions::ranked_lane).
  void RunRanked(const std::shared_ptr<Context>& ctx, Router::Match route);

  // The client's own queue of heavy requests is full: answered at once, the connection lives.
  void RefuseBusy(Context& c);

  // What a look at the socket, taking nothing, finds of the client.
  enum class Peer { kInput, kNothing, kEnded, kReset };
  Peer LookAtPeer();

  // While a heavy request waits or runs no read of this connection is pending, so its close
  // would go unseen: a wait for input sees a reset at once, and the end of input of a client
  // that may have closed for good starts the probe (the top of this file). Input that is a next
  // request (pipelined) shows the client is still there.
  void WatchForClose(const std::shared_ptr<Context>& ctx);
  void AwaitClose(std::weak_ptr<Context> ctx, tcp::socket::wait_type what);
  // On the strand, once the awaited event came.
  void OnPeerEvent(const std::shared_ptr<Context>& ctx, tcp::socket::wait_type what);
  // Once a request: the probe, then a wait for the reset that would answer it.
  void StartProbe(const std::shared_ptr<Context>& ctx);
  // Writes the interim answer that a client closed for good answers with a reset; false when the
  // socket shows that it has gone already.
  bool Probe();
  // What the socket did not take of the probe, before anything else is written; false when
  // it could not be written.
  bool FinishProbe();

  // Before the worker writes, closes or reads the socket: cancels the close watch on the strand
  // and waits until its handler has run, so that no other thread touches the connection then.
  // On the strand itself the cancel is enough: the handler runs after this step.
  void EndWatch();
  void WatchStepDone();

  // Writes the answer, then runs the work left for after it (its access line and record).
  void AnswerAndFinish(Context& c);

  // Runs on the worker thread that ran the chain. No operation of this connection is pending
  // then, so the answer goes out from here; only what the socket does not take at once is left
  // to the I/O threads. That spares a thread hop per request.
  void Write(Context& c);

  // A streamed answer's body, written from the worker thread that runs the chain: no operation
  // of this connection is pending meanwhile, so it writes the socket directly.
  class SocketStream : public BodyStream {
   public:
    SocketStream(Session& s, bool head_only) : s_(s), head_only_(head_only) {}
    bool Write(std::string_view bytes) override {
      if (failed_) return false;
      if (head_only_) return true;
      failed_ = !s_.WriteNow(bytes);
      return !failed_;
    }
    // An empty head means it could not be built: the stream takes nothing.
    void Head(std::string_view bytes) { failed_ = bytes.empty() || !s_.WriteNow(bytes); }

   private:
    Session& s_;
    bool head_only_;
    bool failed_ = false;
  };

  std::unique_ptr<BodyStream> StartStream(const Answer& a, std::uint64_t length);

  // All of `bytes` on the non-blocking socket; false once the socket took nothing for the write
  // idle time.
  bool WriteNow(std::string_view bytes);

  void WriteString(const Answer& a, bool keep);




  // What the socket did not take at once, kept for the I/O threads to send, held against the
  // answers' budget.
  struct Outgoing {
    std::string head, body;
    std::size_t sent = 0;
    BodyBudget::Lease lease;
    bool Done() const { return sent >= head.size() + body.size(); }
    std::array<asio::const_buffer, 2> Pending() const { return Rest(head, body, sent); }
  };

  static std::array<asio::const_buffer, 2> Rest(std::string_view head, std::string_view body, std::size_t sent);


  // The header and the body of an answer held in memory, sent together: one system call and one
  // segment where the serializer would hand them out one at a time.
  void SendGathered(std::string_view head, std::string_view body, bool keep);

  // Each piece the socket takes gives the client the write idle time again, so an answer of any
  // size goes out to a client that reads, and one that stops reading is cut after that time.
  void SendRest(std::shared_ptr<Outgoing> out, bool keep);

  void Send(bhttp::message_generator msg, bool keep);

  // A file's answer a piece at a time, as SendRest sends the rest of one held in memory.
  void SendPieces(std::shared_ptr<bhttp::message_generator> msg, bool keep);

  // The read tried at once after an answer mostly finds nothing yet; waiting for input instead
  // would cost the reactor a registration change per request, no cheaper than that read.
  void AfterAnswer(bool keep);

  // The connection leaves this session for good: handshake, then the handler on a worker.
  void TakeOver(WebSocketHandler on_open, UpgradeFailure on_fail);

  // What was read of the request being refused; never its body.
  Request SeenRequest() const;

  // Tells the refusal handler; its answer, when it gives one.
  std::optional<RefusalAnswer> Tell(RefusalKind kind, std::uint64_t limit);

  std::optional<RefusalAnswer> TellWith(RefusalKind kind, std::uint64_t limit, const Request& seen,
                                        std::optional<std::uint64_t> length);

  // Answers a request that cannot be read and ends the connection.
  void Reject(RefusalKind kind, std::uint64_t limit = 0);

  // Stops sending and reads what the client still sends for a moment, so that closing with
  // unread input does not reset the connection before the client has read the answer.
  void Linger();

  void Drain();

  void Shutdown();

  void Close();

  // One timer per connection stands in for the stream's own timers: those arm and cancel a timer
  // for every read, and each cancel wakes another I/O thread. The time limit of the pending
  // operation (or of the next one) ends at `deadline_`; the timer looks again when it fires.
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::rep kNever = std::numeric_limits<Clock::rep>::max();

  void Deadline(Clock::duration d) { DeadlineAt((Clock::now() + d).time_since_epoch().count()); }
  void DeadlineAt(Clock::rep at);
  void NoDeadline() { deadline_ = kNever; }

  // On the connection's strand. A lapsed limit closes the socket, which ends the pending
  // operation with an error, as the stream's own timer would.
  void Watch();

  Engine::Impl& engine_;
  LaneLease lane_;  // the lane whose context runs the socket; leaves with it to a websocket
  ConnectionCounts::Lease counted_;  // its place among its address's connections; leaves with it too
  ConnectionCounts::Lease forwarded_;  // a handshake's among its forwarded client's; leaves with it too
  std::string peer_ip_;
  beast::tcp_stream stream_;
  asio::steady_timer watch_{stream_.get_executor()};
  std::atomic<Clock::rep> deadline_{kNever};
  std::atomic<Clock::rep> watched_until_{kNever};  // when the timer fires next; never: not set
  std::atomic<bool> stopped_{false};
  beast::flat_buffer buffer_;
  // The parser's fields are laid out in a block of the connection's, taken back whole before
  // each request: a usual header costs no allocation; a larger one borrows from the heap, which
  // it keeps until the next request of the connection starts (or the connection ends).
  alignas(std::max_align_t) std::array<std::byte, 2048> fields_block_;
  std::pmr::monotonic_buffer_resource fields_arena_{fields_block_.data(), fields_block_.size()};
  std::optional<bhttp::request_parser<bhttp::string_body, std::pmr::polymorphic_allocator<char>>> parser_;
  BodyBudget::Lease body_lease_;  // of the body being read
  std::uint64_t body_limit_ = 0;  // of the request's route
  std::string client_ip_;         // of the request being read, once its header is
  std::string client_key_;        // its AddressKey, made once for the budgets and the request
  std::optional<Clock::time_point> header_at_;
  Clock::rep request_deadline_ = kNever;  // when the whole request must have been read
  bool body_idle_ends_ = false;           // the body's idle time ends before the request's time
  std::atomic<bool> reading_body_{false};
  std::atomic<bool> stalled_{false};  // the time limit ended the body being read
  std::optional<bhttp::request<bhttp::empty_body>> upgrade_req_;  // kept for a websocket handshake
  bool keep_alive_ = false;
  bool stream_keep_ = false;
  bool head_ = false;
  unsigned version_ = 11;
  std::string head_text_;  // the head of the answer being sent
  std::unique_ptr<std::array<char, 16384>> scratch_;
  std::size_t drained_ = 0;
  std::size_t header_bytes_ = 0;  // of the request being read
  std::size_t framing_ = 0;       // of its chunked body since the last piece of data
  // How far its head was looked at for a bare LF (kHeadEnded: to its end), where its current line
  // starts, and the last byte looked at; each counted from the head's first byte.
  std::size_t head_checked_ = 0;
  std::size_t head_line_ = 0;
  char head_last_ = 0;
  static constexpr std::size_t kHeadEnded = std::numeric_limits<std::size_t>::max();
  // Close watches whose handler has not run, and cancels posted to the strand not yet run.
  std::atomic<int> watch_steps_{0};
  std::atomic<bool> watch_ending_{false};  // EndWatch has begun: no wait starts, nothing is written
  bool probed_ = false;                    // of the request being served; on the strand
  std::size_t probe_sent_ = kNoProbe;      // of the probe being written; set and read under the watch's order
  static constexpr std::size_t kNoProbe = std::numeric_limits<std::size_t>::max();
  std::mutex watch_mu_;
  std::condition_variable watch_ended_;  // the last of the watch's steps has run
  static constexpr std::size_t kReadPiece = 64 * 1024;
};

}  // namespace plindor::http
