// The NATS server's processor time per operation record, for each form a record can be published
// in: plain (the stream stores it, nothing answers), acknowledged without an id, acknowledged
// under a Nats-Msg-Id (the form of an administrator's record). The acknowledged forms use the
// library's asynchronous JetStream publishing, as the back end does.
//   bench_http_record_forms URL NATS_SERVER_PID RECORDS SOURCE_STREAM
//   bench_http_record_forms stream URL NAME   (makes the records' stream NAME, as the back end does)
// The record is the last one the back end stored in SOURCE_STREAM (a ping's, in the run). Each form gets a stream of its own, deleted after; a form is "checked" only when the stream
// stored every record and every acknowledgement came back without an error.
#include <nats/nats.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace {

// utime + stime of the process, in seconds.
double ProcessorSeconds(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), {});
  std::size_t close = s.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream in(s.substr(close + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::atomic<long> g_acked{0}, g_failed{0};

void OnAck(jsCtx*, natsMsg* msg, jsPubAck* pa, jsPubAckErr*, void*) {
  (pa ? g_acked : g_failed)++;
  natsMsg_Destroy(msg);
}

std::uint64_t Stored(jsCtx* js, const std::string& stream) {
  jsStreamInfo* si = nullptr;
  jsErrCode err;
  if (js_GetStreamInfo(&si, js, stream.c_str(), nullptr, &err) != NATS_OK) return 0;
  std::uint64_t n = si->State.Msgs;
  jsStreamInfo_Destroy(si);
  return n;
}

// The records of one stream, counted, and the marked ones' numbers in stored order; of those
// stored after the first `skip`, the ones without an administrator (admin_id 0).
int Count(const char* url, const std::string& stream, const std::string& mark, std::uint64_t skip) {
  natsConnection* nc = nullptr;
  if (natsConnection_ConnectTo(&nc, url) != NATS_OK) return 1;
  jsCtx* js = nullptr;
  natsConnection_JetStream(&js, nc, nullptr);
  std::uint64_t total = Stored(js, stream);
  jsSubOptions so;
  jsSubOptions_Init(&so);
  so.Stream = stream.c_str();
  so.Ordered = true;
  natsSubscription* sub = nullptr;
  jsErrCode err;
  if (js_SubscribeSync(&sub, js, (stream + ".admin_log").c_str(), nullptr, &so, &err) != NATS_OK) {
    std::fprintf(stderr, "subscribe: %s\n", nats_GetLastError(nullptr));
    return 1;
  }
  natsSubscription_SetPendingLimits(sub, -1, -1);
  std::uint64_t read = 0, anonymous = 0;
  std::string marked;
  const std::string needle = mark + "-";
  while (read < total) {
    natsMsg* msg = nullptr;
    if (natsSubscription_NextMsg(&msg, sub, 10'000) != NATS_OK) break;
    ++read;
    std::string_view body(natsMsg_GetData(msg), static_cast<std::size_t>(natsMsg_GetDataLength(msg)));
    if (read > skip && body.find("\"admin_id\":0,") != std::string_view::npos) ++anonymous;
    // The mark of a request's body, once in it; the answer may echo it again.
    if (std::size_t at = body.find(needle); at != std::string_view::npos) {
      std::size_t end = at + needle.size();
      while (end < body.size() && body[end] >= '0' && body[end] <= '9') ++end;
      marked += (marked.empty() ? "" : ",") + std::string(body.substr(at + needle.size(), end - at - needle.size()));
    }
    natsMsg_Destroy(msg);
  }
  std::printf("records %llu read %llu anonymous %llu marked %s\n", static_cast<unsigned long long>(total),
              static_cast<unsigned long long>(read), static_cast<unsigned long long>(anonymous), marked.c_str());
  natsSubscription_Destroy(sub);
  jsCtx_Destroy(js);
  natsConnection_Destroy(nc);
  return read == total ? 0 : 1;
}

}  // namespace

// A stream NAME taking NAME.*, made as the back end makes its records' stream.
bool AddStream(jsCtx* js, const std::string& name) {
  const std::string subjects = name + ".*";
  const char* list[] = {subjects.c_str()};
  jsStreamConfig config;
  jsStreamConfig_Init(&config);
  config.Name = name.c_str();
  config.Subjects = list;
  config.SubjectsLen = 1;
  config.MaxAge = 30LL * 24 * 3600 * 1'000'000'000;
  config.Retention = js_LimitsPolicy;
  config.Storage = js_FileStorage;
  jsErrCode err;
  if (js_AddStream(nullptr, js, &config, nullptr, &err) == NATS_OK) return true;
  std::fprintf(stderr, "stream %s: %s\n", name.c_str(), nats_GetLastError(nullptr));
  return false;
}

// The peer's server stores the peer's records as plindor's stores plindor's.
int MakeStream(const char* url, const std::string& name) {
  natsConnection* nc = nullptr;
  if (natsConnection_ConnectTo(&nc, url) != NATS_OK) {
    std::fprintf(stderr, "no NATS server at %s\n", url);
    return 1;
  }
  jsCtx* js = nullptr;
  natsConnection_JetStream(&js, nc, nullptr);
  bool made = AddStream(js, name);
  jsCtx_Destroy(js);
  natsConnection_Destroy(nc);
  return made ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "count")
    return Count(argv[2], argv[3], argv[4], std::strtoull(argv[5], nullptr, 10));
  if (argc == 4 && std::string(argv[1]) == "stream") return MakeStream(argv[2], argv[3]);
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s URL NATS_SERVER_PID RECORDS SOURCE_STREAM\n", argv[0]);
    return 2;
  }
  const int pid = std::atoi(argv[2]);
  const long records = std::atol(argv[3]);
  if (pid <= 0 || records <= 0) {
    std::fprintf(stderr, "a pid and a count above 0 are needed\n");
    return 2;
  }
  natsConnection* nc = nullptr;
  if (natsConnection_ConnectTo(&nc, argv[1]) != NATS_OK) {
    std::fprintf(stderr, "no NATS server at %s\n", argv[1]);
    return 1;
  }
  jsOptions options;
  jsOptions_Init(&options);
  options.PublishAsync.MaxPending = 20'000;
  options.PublishAsync.AckHandler = OnAck;
  jsCtx* js = nullptr;
  natsConnection_JetStream(&js, nc, &options);
  natsMsg* last = nullptr;
  const std::string source = argv[4];
  if (js_GetLastMsg(&last, js, source.c_str(), (source + ".admin_log").c_str(), nullptr, nullptr) != NATS_OK) {
    std::fprintf(stderr, "no record in %s: %s\n", source.c_str(), nats_GetLastError(nullptr));
    return 1;
  }
  const std::string record(natsMsg_GetData(last), static_cast<std::size_t>(natsMsg_GetDataLength(last)));
  natsMsg_Destroy(last);
  std::printf("records of %zu bytes, %ld per form\n", record.size(), records);
  // A stored record is at most the server's largest message, far below INT_MAX.
  if (record.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return 1;
  const int size = static_cast<int>(record.size());
  int status = 0;
  std::printf("%-28s %10s %12s %10s  %s\n", "form", "µs/record", "records/s", "stored", "check");
  for (const char* form : {"plain", "acknowledged", "acknowledged with id"}) {
    const std::string name = "BENCH_FORMS_" + std::to_string(getpid());
    const std::string subject = name + ".admin_log";
    if (!AddStream(js, name)) return 1;
    g_acked = g_failed = 0;
    const std::string kind = form;
    double before = ProcessorSeconds(pid);
    auto start = std::chrono::steady_clock::now();
    long refused = 0;
    for (long i = 0; i < records; ++i) {
      if (kind == "plain") {
        if (natsConnection_Publish(nc, subject.c_str(), record.data(), size) != NATS_OK) ++refused;
        continue;
      }
      natsMsg* msg = nullptr;
      natsMsg_Create(&msg, subject.c_str(), nullptr, record.data(), size);
      if (kind == "acknowledged with id") natsMsgHeader_Set(msg, "Nats-Msg-Id", ("r-" + std::to_string(i)).c_str());
      if (js_PublishMsgAsync(js, &msg, nullptr) != NATS_OK) ++refused;
      natsMsg_Destroy(msg);
    }
    jsPubOptions wait;
    jsPubOptions_Init(&wait);
    wait.MaxWait = 60'000;
    if (kind != "plain") js_PublishAsyncComplete(js, &wait);
    natsConnection_Flush(nc);
    // The stream stores plain publications after the server took them: until its count settles.
    std::uint64_t stored = 0, last = ~0ull;
    while ((stored = Stored(js, name)) != last) {
      last = stored;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() - 0.2;
    double spent = ProcessorSeconds(pid) - before;
    bool acks_ok = kind == "plain" || (g_acked == records && g_failed == 0);
    bool ok = refused == 0 && stored == static_cast<std::uint64_t>(records) && acks_ok;
    std::printf("%-28s %10.2f %12.0f %10llu  %s\n", form, spent * 1e6 / static_cast<double>(records),
                static_cast<double>(records) / seconds, static_cast<unsigned long long>(stored),
                ok ? "checked" : "FAILED: records or acknowledgements missing");
    if (!ok) status = 1;
    jsErrCode err;
    js_DeleteStream(js, name.c_str(), nullptr, &err);
  }
  jsCtx_Destroy(js);
  natsConnection_Destroy(nc);
  return status;
}
