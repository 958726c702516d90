/*
 * Runs blocking HTTP transfers through libcurl's easy interface. Do and Stream both end in
 * Perform, which takes a place under a concurrency bound, borrows or creates a curl handle, sets
 * it up from the options and the request, and runs it. While curl_easy_perform blocks, the
 * callbacks fill a Transfer on Perform's stack: OnHeader collects the head, OnBody appends the
 * body or passes it to the sink, and OnProgress enforces the header timeout. Afterwards the handle
 * goes back to the client's idle list or is destroyed. The URL helpers at the end stand apart from
 * this, except that HostKey also picks the bound.
 */
#include "plindor/platform/httpclient/client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <mutex>

namespace plindor::httpclient {

namespace {

std::once_flag g_curl_init;

// State of one transfer, reached by the curl callbacks through their user pointer. It lives on
// Perform's stack, so the pointer is good only while that call runs. A null sink means the body is
// collected in the response.
struct Transfer {
  Response response;
  CURL* handle = nullptr;
  const BodySink* sink = nullptr;
  bool head_given = false;
  bool stopped = false;  // by the sink
  std::chrono::steady_clock::time_point started;
  std::chrono::milliseconds header_timeout{0};
  bool headers_done = false;
  bool header_timed_out = false;
};

// The sizes are compared first, so std::equal can't run past the end of b. The casts matter
// because tolower is undefined for negative char values.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Hands the head to the sink once; false when the sink stops the transfer.
bool GiveHead(Transfer& t) {
  // Marked before the sink is called, so the later body chunks and the final call in Perform don't
  // hand the head over again.
  if (t.head_given) return true;
  t.head_given = true;
  curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &t.response.status);
  if (t.sink->head && !t.sink->head(t.response)) t.stopped = true;
  return !t.stopped;
}

// Curl treats a return value other than the number of bytes offered as a failed write and ends the
// transfer, so returning 0 is how a sink stops it. The head goes out before the first chunk, since
// by then the headers have been read.
size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->sink) {
    t->response.body.append(data, size * n);
    return size * n;
  }
  if (!GiveHead(*t)) return 0;
  if (t->sink->body && !t->sink->body(std::string_view(data, size * n))) {
    t->stopped = true;
    return 0;  // aborts the transfer
  }
  return size * n;
}

// Called by curl once for each complete header line, line ending included, which is why the values
// are trimmed.
size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    // A new status line: interim answers (100 Continue) and redirects start over.
    t->response.headers.clear();
    t->response.reason.clear();
    // The reason is what follows the second space: "HTTP/1.1 404 Not Found" has spaces at 8 and
    // 12, giving "Not Found". A line with no second space leaves the reason empty.
    auto sp1 = line.find(' ');
    auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 != std::string_view::npos) t->response.reason = std::string(Trim(line.substr(sp2 + 1)));
  } else if (Trim(line).empty()) {
    t->headers_done = true;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    t->response.headers.push_back(
        {std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1)))});
  }
  return size * n;
}

// Curl calls this throughout the transfer, about once a second when nothing moves, so the limit
// may be noticed a little late. The time runs from before the connection is made, so connecting
// counts too. A limit of 0 switches the check off.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->headers_done || t->header_timeout.count() == 0) return 0;
  if (std::chrono::steady_clock::now() - t->started > t->header_timeout) {
    t->header_timed_out = true;
    return 1;  // aborts the transfer
  }
  return 0;
}

}  // namespace

// Returns the first match when a header is repeated. The pointer leads into this response's
// headers and is valid only while they stay unchanged.
const std::string* Response::Find(std::string_view name) const {
  for (const auto& h : headers)
    if (EqualsIgnoreCase(h.name, name)) return &h.value;
  return nullptr;
}

// Handles not in use, owned by the list. A handle is taken out for the length of a transfer,
// because curl forbids using one from two threads at once.
struct Client::Idle {
  std::mutex mutex;
  std::vector<CURL*> handles;
  ~Idle() {
    for (CURL* h : handles) curl_easy_cleanup(h);
  }
};

Client::Client(Options options) : options_(std::move(options)), idle_(std::make_unique<Idle>()) {
  // The flag is shared by all clients in the process, so curl's global setup runs once however
  // many are created, even at the same time.
  std::call_once(g_curl_init, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // With CURLOPT_NOSIGNAL curl leaves SIGPIPE alone: a write to a peer that hung up must fail
    // with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
  });
}

Client::~Client() = default;

Result<Response> Client::Do(const Request& request) const { return Perform(request, nullptr); }

Result<Response> Client::Stream(const Request& request, const BodySink& sink) const { return Perform(request, &sink); }

Result<Response> Client::Perform(const Request& request, const BodySink* sink) const {
  // Held until Perform returns, so the place covers the whole transfer. The client's own bound
  // goes first; otherwise one is chosen by the URL's scheme and host. A URL for which HostKey
  // gives nothing enters no bound.
  tasks::PeerBound::Place place;
  if (options_.bound) {
    auto p = options_.bound->Enter();
    if (!p) return std::unexpected(p.error());
    place = std::move(*p);
  } else if (std::string key = HostKey(request.url); !key.empty()) {
    tasks::PeerBounds& hosts = options_.hosts ? *options_.hosts : tasks::HostBounds();
    std::string_view name = options_.peer;
    if (name.empty()) name = std::string_view(key).substr(key.find("://") + 3);
    auto p = hosts.Enter(key, name);
    if (!p) return std::unexpected(p.error());
    place = std::move(*p);
  }
  CURL* h = nullptr;
  {
    std::lock_guard lock(idle_->mutex);
    if (!idle_->handles.empty()) {
      // The handle returned last is taken first, as its connection is the likeliest to be still
      // open.
      h = idle_->handles.back();
      idle_->handles.pop_back();
    }
  }
  if (h) {
    // The reset also drops the options of the previous call, whose callback pointers led to a
    // Transfer that is gone.
    curl_easy_reset(h);  // keeps the handle's open connections
  } else if (!(h = curl_easy_init())) {
    return Fail("http client: cannot create a transfer handle");
  }

  Transfer t;
  t.handle = h;
  t.sink = sink;
  t.started = std::chrono::steady_clock::now();
  t.header_timeout = options_.header_timeout;
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count()));
  curl_easy_setopt(h, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // One cached connection per handle, so the idle list's size also limits the connections kept
  // open.
  curl_easy_setopt(h, CURLOPT_MAXCONNECTS, 1L);
  if (!options_.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options_.ca_file.c_str());
  if (!options_.cert_file.empty()) curl_easy_setopt(h, CURLOPT_SSLCERT, options_.cert_file.c_str());
  if (!options_.key_file.empty()) curl_easy_setopt(h, CURLOPT_SSLKEY, options_.key_file.c_str());
  if (!options_.username.empty()) {
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(h, CURLOPT_USERNAME, options_.username.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, options_.password.c_str());
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  // Curl leaves the progress callback uncalled by default; without this line the header timeout
  // would have no effect.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET" || !request.body.empty()) {
    // POSTFIELDS turns the request into a POST, and CUSTOMREQUEST puts the real method name in its
    // place. A plain GET without a body needs neither. Curl doesn't copy the body, so request.body
    // must stay alive until the transfer ends.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }

  curl_slist* headers = nullptr;
  // Without this curl waits for "100 Continue" on larger bodies, which some peers never send.
  headers = curl_slist_append(headers, "Expect:");
  for (const auto& hd : request.headers) {
    // Curl reads "Name:" with nothing after it as an order to leave the header out; "Name;" sends
    // it with an empty value.
    std::string line = hd.name + (hd.value.empty() ? ";" : ": " + hd.value);
    headers = curl_slist_append(headers, line.c_str());
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

  CURLcode rc = curl_easy_perform(h);
  // An answer without a body reaches the sink only here.
  if (rc == CURLE_OK && sink && !GiveHead(t)) rc = CURLE_WRITE_ERROR;
  curl_slist_free_all(headers);
  // The list has been freed and errbuf is about to go out of scope, so the handle must not keep
  // pointers to either while it sits idle.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);

  Result<Response> result;
  if (rc != CURLE_OK) {
    std::string detail = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    // When a callback aborts, curl reports only the abort, so the flags set by the callbacks
    // supply the actual reason. The CURLcode travels along as the error's code.
    if (t.header_timed_out)
      detail = "timed out after " + std::to_string(options_.header_timeout.count()) +
               " ms waiting for the answer's headers";
    else if (t.stopped)
      detail = "stopped by the receiver";
    result = Fail(request.method + " \"" + request.url + "\": " + detail, static_cast<int>(rc));
  } else {
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &t.response.status);
    result = std::move(t.response);
  }

  std::lock_guard lock(idle_->mutex);
  // Only a handle whose transfer succeeded is kept; after a failure, or with max_idle already
  // reached, it is destroyed together with its connection.
  if (rc == CURLE_OK && static_cast<int>(idle_->handles.size()) < options_.max_idle) {
    idle_->handles.push_back(h);
  } else {
    curl_easy_cleanup(h);
  }
  return result;
}

// An unlisted status gives an empty view, so callers must be ready for one.
std::string_view StatusText(long status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return {};
  }
}

std::string HostKey(std::string_view url) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return {};
  std::string_view authority = url.substr(sep + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // Credentials in the address are no part of the host, and never shown in a busy answer.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return {};
  std::string key;
  key.reserve(sep + 3 + authority.size());
  for (char c : url.substr(0, sep + 3)) key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  for (char c : authority) key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return key;
}

// Works byte by byte, so a UTF-8 character becomes several escapes: the bytes C3 A9 give "%C3%A9".
// With keep_slash "a b/c" becomes "a%20b/c", without it "a%20b%2Fc".
std::string UrlEncode(std::string_view text, bool keep_slash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || (keep_slash && c == '/')) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace plindor::httpclient
