// One request on its way through a handler chain: what the client sent, the answer being built,
// values that middleware attach for later handlers ("user", "admin_id", ...), and the chain's
// position. A Context belongs to one request and is used by one thread at a time; not shareable.
#pragma once

#include "plindor/platform/http/address_key.hpp"
#include "plindor/platform/http/trusted_proxies.hpp"
#include "plindor/platform/http/websocket.hpp"

#include <boost/container/small_vector.hpp>

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace plindor::http {

class Context;
using Handler = std::function<void(Context&)>;

// A header name or value: text of its own, or a view of text that lives as long as the process
// (a literal, a table made once), which costs no copy per answer.
class HeaderText {
 public:
  HeaderText() = default;
  HeaderText(std::string text) : owned_(std::move(text)) {}  // NOLINT: text is a header text
  static HeaderText Lasting(std::string_view text) {
    HeaderText t;
    t.lasting_ = text;
    t.is_lasting_ = true;
    return t;
  }
  std::string_view view() const { return is_lasting_ ? lasting_ : std::string_view(owned_); }
  operator std::string_view() const { return view(); }  // NOLINT: read like a string
  std::size_t size() const { return view().size(); }
  bool empty() const { return view().empty(); }
  friend bool operator==(const HeaderText& a, std::string_view b) { return a.view() == b; }

 private:
  std::string owned_;
  std::string_view lasting_;
  bool is_lasting_ = false;
};

// Header fields in arrival order; names compare without regard to case.
class Headers {
 public:
  using Field = std::pair<HeaderText, HeaderText>;

  // The first value of the name, or empty.
  std::string_view Get(std::string_view name) const;
  std::vector<std::string_view> GetAll(std::string_view name) const;
  bool Has(std::string_view name) const;
  void Add(std::string name, std::string value);
  // Replaces every field of that name by one.
  void Set(std::string_view name, std::string value);
  // The same with a name and value that live as long as the process: nothing is copied.
  void SetLasting(std::string_view name, std::string_view value);
  void AddLasting(std::string_view name, std::string_view value);
  void Remove(std::string_view name);
  void Clear() { fields_.clear(); }
  void Reserve(std::size_t n) { fields_.reserve(n); }

  std::size_t size() const { return fields_.size(); }
  bool empty() const { return fields_.empty(); }
  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }

 private:
  void Put(std::string_view name, HeaderText&& stored_name, HeaderText&& value);
  // A usual request's or answer's fields fit in place: no allocation of their own.
  boost::container::small_vector<Field, 8> fields_;
};

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

using QueryParams = std::vector<std::pair<std::string, std::string>>;
// "a=1&b=x+y&a=%32" -> (a,1) (b,"x y") (a,2), in order; pairs with a bad escape are skipped.
QueryParams ParseQuery(std::string_view raw);
// Percent-decodes; '+' becomes a blank only when plus_is_space. False on a malformed escape.
bool PercentDecode(std::string_view in, std::string& out, bool plus_is_space);
std::string HtmlEscape(std::string_view in);

// The client's address: the peer, or when the peer is a trusted front proxy, the nearest
// untrusted address it forwards in "X-Forwarded-For" (trusted hops skipped; its lines read as one
// list in order) or "X-Real-IP".
std::string ResolveClientIP(std::string_view peer_ip, const Headers& headers,
                            const TrustedProxies& trusted = TrustedProxies());

struct Request {
  std::string method;
  std::string target;     // as sent: path and query
  std::string path;       // percent-decoded, without the query
  std::string raw_query;  // after "?", still encoded
  Headers headers;
  std::string body;
  std::string peer_ip;    // address of the connection's peer
  std::string client_ip;  // the peer, or the address a trusted front proxy forwards
  std::string client_key;  // AddressKey(client_ip) when the engine made it already; else empty
};

struct Answer {
  int status = 200;
  Headers headers;
  std::string body;
  std::string file;  // when set, the body is this file's content, streamed by the engine
};

// The body of an answer sent while its handler runs, once the status and headers have gone out.
// Used by the request's own task only.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  // False once the client is gone or stopped taking bytes in time; nothing more reaches it then.
  virtual bool Write(std::string_view bytes) = 0;
};

// How a connection starts a streamed answer: sends `head` (status, headers) with Content-Length
// `length` and gives the stream that carries the body.
using StreamStart = std::function<std::unique_ptr<BodyStream>(const Answer& head, std::uint64_t length)>;

class CountedStream;

class Context {
 public:
  Context() = default;
  explicit Context(Request request);
  Context(Context&&) = default;
  Context& operator=(Context&&) = default;

  // ---- request ----
  const Request& Req() const { return request_; }
  Request& MutableReq() { return request_; }
  const std::string& Method() const { return request_.method; }
  const std::string& Path() const { return request_.path; }
  const std::string& Body() const { return request_.body; }
  const std::string& ClientIP() const { return request_.client_ip; }
  // The client address's AddressKey (an IPv6 one by its /64), made once with the context: every
  // place that counts the request's client reads it here.
  const std::string& ClientAddressKey() const { return client_key_; }
  std::string_view Header(std::string_view name) const { return request_.headers.Get(name); }
  // Decoded query parameters, parsed on first use.
  const QueryParams& Queries() const;
  // The first value of the query parameter, or empty.
  std::string Query(std::string_view key) const;
  // The registered path of the matched route; empty when nothing matched.
  const std::string& FullPath() const { return full_path_; }

  // ---- answer ----
  const Answer& Ans() const { return answer_; }
  Answer& MutableAns() { return answer_; }
  int Status() const { return answer_.status; }
  void SetStatus(int status) { answer_.status = status; }
  void SetHeader(std::string_view name, std::string value) { answer_.headers.Set(name, std::move(value)); }
  // What was written as the body; of a streamed one, what was kept of it (see KeepStreamed).
  const std::string& ResponseBody() const;
  // Sets status, content type and body, replacing any body written before.
  void Data(int status, std::string_view content_type, std::string body);
  void String(int status, std::string body) { Data(status, "text/plain; charset=utf-8", std::move(body)); }
  // An HTML redirect answer with the Location header.
  void Redirect(int status, const std::string& location);
  void File(std::string path, std::string_view content_type);
  // Sends the status and headers set so far, with Content-Length `length`, and gives the stream
  // of the body. The connection closes after the chain unless exactly `length` bytes were
  // written, and nothing set on the answer afterwards reaches the client. A second call gives the
  // same stream. Without a connection (Engine::Serve) the bytes land in the answer's body.
  BodyStream& StreamBody(std::uint64_t length);
  bool Streamed() const { return stream_ != nullptr; }
  // The length a streamed body announced; 0 when none was streamed.
  std::uint64_t StreamedLength() const;
  // How much of the start of a streamed body the context keeps for the work after the answer,
  // set before the stream starts: nothing unless asked, so that a large file costs no memory.
  // Without a connection the whole body is kept.
  void KeepStreamed(std::size_t bytes) { keep_streamed_ = bytes; }
  // The stream took all the bytes it announced, and the client all it was sent.
  bool StreamComplete() const;
  // Set by the engine before the chain runs; a middleware may wrap it for the rest of the chain.
  void SetStreamStart(StreamStart start) { stream_start_ = std::move(start); }
  const StreamStart& StreamStarter() const { return stream_start_; }
  // Once the chain is done the connection becomes a websocket handed to `on_open`, instead of
  // getting the answer; a request that is no websocket handshake is answered 400. `on_fail`
  // hears of a request that is no handshake or a handshake that fails.
  void Upgrade(WebSocketHandler on_open, UpgradeFailure on_fail = {}) {
    upgrade_ = std::move(on_open);
    upgrade_failed_ = std::move(on_fail);
  }
  const WebSocketHandler& UpgradeHandler() const { return upgrade_; }
  const UpgradeFailure& UpgradeFailureHandler() const { return upgrade_failed_; }

  // ---- the client ----
  // Set once the client has gone (its connection closed): work done for it stops at its next
  // step, a page or an export at its next batch. Cancel is safe from any thread.
  bool Cancelled() const { return stop_.stop_requested(); }
  // A ranked route's chain whose place in its queue went to others: it answers busy at once.
  // Set by the engine.
  bool LaneRefused() const { return lane_refused_; }
  void SetLaneRefused() { lane_refused_ = true; }
  std::stop_token StopToken() const { return stop_.get_token(); }
  void Cancel() { stop_.request_stop(); }

  // ---- values attached by middleware ----
  // A value's address stays while the context lives (attaching more moves none); setting a key
  // again replaces its value in place.
  void Set(std::string key, std::any value);
  const std::any* Get(const std::string& key) const;
  template <class T>
  const T* Value(const std::string& key) const {
    const std::any* v = Get(key);
    return v ? std::any_cast<T>(v) : nullptr;
  }

  // ---- chain ----
  // Runs the rest of the chain; returns when it is done. Middleware call it between "before" and "after".
  void Next();
  // No later handler of the chain runs; the caller's own code goes on.
  void Abort() { index_ = kAborted; }
  bool IsAborted() const { return index_ >= kAborted; }

  // Used by the engine to start a chain.
  void Run(const std::vector<Handler>* chain, std::string full_path);

  // ---- after the answer ----
  // Work that needs the finished request but not the client's wait (the request's log lines):
  // the engine runs it once the answer has been handed to the connection, whatever became of
  // the write, in the order given. A chain that ends by a fault leaves none.
  // `task` is called with the context; one that holds no more than a shared pointer and a
  // pointer is kept in place, with no allocation of its own.
  template <class Task>
  void AfterAnswer(Task task) {
    AddAfterAnswer([task = std::move(task)](const Context* c) mutable { task(*c); });
  }
  // Runs and forgets the tasks; the engine calls it.
  void RunAfterAnswer();

 private:
  // Of a pointer: a move-only function of a reference to the class being declared can't be a
  // member of it with this standard library.
  using AfterAnswerTask = std::move_only_function<void(const Context*)>;
  void AddAfterAnswer(AfterAnswerTask task);
  static constexpr std::size_t kAborted = static_cast<std::size_t>(-1) / 2;
  Request request_;
  std::string client_key_;
  Answer answer_;
  // A request holds a handful: looked through in order, in one block made at the first and never
  // grown, the rest in a list, so that a value read stays where it is while more are attached.
  std::vector<std::pair<std::string, std::any>> values_;
  std::list<std::pair<std::string, std::any>> more_values_;
  bool lane_refused_ = false;
  mutable QueryParams queries_;
  mutable bool queries_parsed_ = false;
  std::string full_path_;
  WebSocketHandler upgrade_;
  UpgradeFailure upgrade_failed_;
  StreamStart stream_start_;
  std::shared_ptr<CountedStream> stream_;
  std::size_t keep_streamed_ = 0;
  std::stop_source stop_;
  const std::vector<Handler>* chain_ = nullptr;
  std::size_t index_ = 0;
  AfterAnswerTask after_answer_;
};

// The answer of a path that matches no route: 404, plain text "404 page not found".
void NotFound(Context& c);

}  // namespace plindor::http
