// Request bodies and I/O threads on the real binary: huge bodies refused at their header without
// the back end's memory growing, the letter route's own larger limit, a body whose document would
// be too large refused even by a route that goes on with whatever bound, the memory of large
// bodies given back, one and a half I/O threads per processor the process may run on, stalled
// bodies of many client addresses that leave the others served, the share of one address that
// binds only while others wait, and the trace of a refused body.
#include "tests/server/admin_backend.hpp"
#include "tests/support/record_subscriber.hpp"

#include <arpa/inet.h>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace admintest {
namespace {

// A field of /proc/<pid>/status in bytes ("VmHWM", "VmRSS").
std::int64_t StatusBytes(int pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1)) * 1024;
  }
  return -1;
}

// A connection to the back end from `ip`, another loopback address; -1 when none.
int ConnectFrom(const char* ip, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, ip, &local.sin_addr);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct EarlyAnswer {
  int status = 0;
  std::size_t sent = 0;  // of the body, when the answer came
};

// Sends the head, then the body while watching for an answer, as a client that stops sending once
// answered does.
EarlyAnswer SendWhileWatching(int port, const std::string& head, const std::string& body, const char* from = "127.0.0.1") {
  EarlyAnswer out;
  int fd = ConnectFrom(from, port);
  if (fd < 0) return out;
  if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) {
    ::close(fd);
    return out;
  }
  std::string answer;
  auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until && answer.find("\r\n") == std::string::npos) {
    pollfd p{fd, static_cast<short>(POLLIN | (out.sent < body.size() ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[4096];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      answer.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    std::size_t chunk = std::min<std::size_t>(64 << 10, body.size() - out.sent);
    ssize_t n = ::send(fd, body.data() + out.sent, chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) out.sent += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (answer.rfind("HTTP/1.1 ", 0) == 0) out.status = std::stoi(answer.substr(9, 3));
  return out;
}

// The same request from `clients` connections at once, spread over `addresses` loopback
// addresses from 127.0.0.10 on.
std::vector<EarlyAnswer> SendAtOnce(int clients, int port, const std::string& head, const std::string& body,
                                    int addresses = 1) {
  std::vector<EarlyAnswer> answers(static_cast<std::size_t>(clients));
  std::vector<std::string> from;
  for (int i = 0; i < addresses; ++i) from.push_back("127.0.0." + std::to_string(10 + i));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < answers.size(); ++i)
    threads.emplace_back([&, i] { answers[i] = SendWhileWatching(port, head, body, from[i % from.size()].c_str()); });
  for (auto& t : threads) t.join();
  return answers;
}

std::string PostHead(const std::string& path, std::size_t length, const std::string& token = {}) {
  std::string head = "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
  if (!token.empty()) head += "authorization: " + token + "\r\n";
  return head + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// The two keys and a list of small objects, about 14 bytes each.
std::string PaddedLogin(std::size_t objects) {
  std::string body = R"({"user_name":"nobody","password":"secret","pad":[)";
  body.reserve(body.size() + objects * 14 + 2);
  for (std::size_t i = 0; i < objects; ++i) {
    if (i) body += ',';
    body += R"({"v":1234567})";
  }
  return body + "]}";
}

TEST_F(AdminBackend, HugeBodiesAtOnceAreRefusedAtTheirHeaderAndMemoryStaysFlat) {
  Start();
  ASSERT_EQ(Code(Login("admin", "admin-pw")), 0);
  const std::int64_t peak_before = StatusBytes(process->pid(), "VmHWM");
  ASSERT_GT(peak_before, 0);

  const std::string body = PaddedLogin(2'100'000);
  ASSERT_GT(body.size(), 28u << 20);
  for (const auto& a : SendAtOnce(8, backend.port(), PostHead("/api/user/login", body.size()), body)) {
    EXPECT_EQ(a.status, 413);
    EXPECT_LT(a.sent, body.size()) << "answered only once the whole body was read";
  }
  const std::int64_t growth = StatusBytes(process->pid(), "VmHWM") - peak_before;
  EXPECT_LT(growth, 600LL << 20) << "peak grew by " << (growth >> 20) << " MiB";
  EXPECT_EQ(Code(Login("admin", "admin-pw")), 0) << process->Output();
}

// A letter fits the engine's limit: a body past it is refused at its header, and one whose
// document would take many times its size is refused, with nothing of it saved.
TEST_F(AdminBackend, LetterBodiesAreBoundedAndSoAreTheirDocuments) {
  backend.Set("STORAGE_EMAILS", backend / "emails.json");
  Start();
  std::string admin = TokenOf("admin");
  auto letter = [](const std::string& recievers, const std::string& extra) {
    return R"({"title":"t","content":"c","opt":"draft","sendWay":2,"sender":"ops","recievers":")" + recievers + "\"" +
           extra + "}";
  };
  std::string ids;
  while (ids.size() + 9 <= (64 << 10)) ids += "10000001,";
  auto saved = Call("POST", "/api/gm/letters/add", {Auth(admin)}, letter(ids, ""));
  ASSERT_EQ(Code(saved), 0) << Msg(saved);
  EXPECT_EQ(saved.at("data").at("recievers").as_string().size(), ids.size());

  std::string zeros = ",\"pad\":[0";
  while (zeros.size() < (900 << 10)) zeros += ",0";
  zeros += "]";
  auto refused = Call("POST", "/api/gm/letters/add", {Auth(admin)}, letter("1001", zeros));
  EXPECT_EQ(Code(refused), 1) << refused;

  const std::string too_long = letter(std::string(9 << 20, '1'), "");
  EXPECT_EQ(SendWhileWatching(backend.port(), PostHead("/api/gm/letters/add", too_long.size(), admin), too_long).status,
            413);

  auto list = Call("GET", "/api/gm/letters", {Auth(admin)});
  ASSERT_EQ(Code(list), 0) << list;
  EXPECT_EQ(list.at("data").at("list").as_array().size(), 1u) << list;
}

// The names of the process's threads in the order they were made, joined by spaces.
std::string ThreadNames(int pid) {
  std::map<long, std::string> by_id;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream comm(task.path() / "comm");
    std::getline(comm, by_id[std::stol(task.path().filename().string())]);
  }
  std::string names;
  for (const auto& [id, name] : by_id) names += (names.empty() ? "" : " ") + name;
  return names;
}

int IoThreadsOf(int pid) {
  std::istringstream names(ThreadNames(pid));
  int n = 0;
  for (std::string name; names >> name;) n += name == "http-io" ? 1 : 0;
  return n;
}

// Started as `taskset -c 0-1` would start it: the child inherits the starting thread's processors,
// and runs one and a half I/O threads per processor.
TEST_F(AdminBackend, IoThreadsFollowTheProcessorsItMayRunOn) {
  cpu_set_t all, two;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&two);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
    if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &two), ++taken;
  ASSERT_EQ(::sched_setaffinity(0, sizeof two, &two), 0);
  process = backend.Start();
  ::sched_setaffinity(0, sizeof all, &all);
  ASSERT_TRUE(backend.WaitServing()) << process->Output();
  EXPECT_EQ(Code(Login("admin", "admin-pw")), 0);
  // The port accepts before every I/O thread has started and named itself, and a thread an I/O
  // thread starts (a log writer, the record sender) carries its name until it names itself.
  const int want = CPU_COUNT(&two) + CPU_COUNT(&two) / 2;
  int threads = 0;
  for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
    if ((threads = IoThreadsOf(process->pid())) == want) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(threads, want) << ThreadNames(process->pid());
}

// Bodies just within the limit whose documents are refused as too large: what they took goes back
// to the system instead of staying in the threads' arenas.
TEST_F(AdminBackend, MemoryOfLargeBodiesGoesBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators keep freed memory on purpose";
#endif
  Start();
  ASSERT_EQ(Code(Login("admin", "admin-pw")), 0);
  const std::int64_t before = StatusBytes(process->pid(), "VmRSS");
  const std::string body = PaddedLogin(70'000);
  ASSERT_LT(body.size(), 1u << 20);
  for (int round = 0; round < 3; ++round) {
    // From eight addresses, each within its share however the rounds overlap. A
    // round's bodies are held until their records are made, which on a busy machine overlaps the
    // next round: 24 at once, so that two rounds fit the bodies in flight.
    for (const auto& a : SendAtOnce(24, backend.port(), PostHead("/api/user/login", body.size()), body, 8))
      ASSERT_EQ(a.status, 200);
  }
  // A request's memory goes once its context does, a moment after its answer. Right after the
  // answers the process holds 110 to 140 MiB more; what stays is the stacks and arenas of the
  // threads that served them (24 workers, one and a half I/O threads per processor), each
  // arena's top kept free up to 4 MiB: 74 to 78 MiB on 15 processors.
  constexpr std::int64_t kAllowed = 96LL << 20;
  std::int64_t kept = 0;
  for (auto until = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < until;) {
    if ((kept = StatusBytes(process->pid(), "VmRSS") - before) < kAllowed) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_LT(kept, kAllowed) << "kept " << (kept >> 20) << " MiB";
}

void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;  // refused meanwhile: the answer tells
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// What came back on the connection within `wait`: nothing (empty) while the server holds it.
std::string AnswerOf(int fd, std::chrono::milliseconds wait) {
  std::string answer;
  auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, left.count()))) <= 0) return answer;
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return answer.empty() ? "closed" : answer;
    answer.append(buf, static_cast<std::size_t>(n));
  }
}

// Whether one line of the output holds every part.
bool HasLine(const std::string& output, std::initializer_list<std::string_view> parts) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    bool all = true;
    for (std::string_view p : parts) all = all && line.find(p) != std::string::npos;
    if (all) return true;
  }
  return false;
}

// What came back on the connection until its head was whole or `wait` passed: empty when nothing.
std::string HeadOf(int fd, std::chrono::milliseconds wait) {
  std::string answer;
  for (auto until = std::chrono::steady_clock::now() + wait; answer.find("\r\n\r\n") == std::string::npos;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, left.count()))) <= 0) break;
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  return answer;
}

// The bytes that the back end's socket of the connection from `client` to `port` has not read
// yet, asked of the kernel for that one socket (IPv4, or IPv4 mapped into IPv6); nothing once the
// connection is gone. A whole table of the machine's sockets, read each millisecond while
// thousands are open, would take most of a busy machine's processor.
std::optional<std::uint32_t> ServerUnread(const sockaddr_in& client, int port) {
  for (int family : {AF_INET, AF_INET6}) {
    int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0) return std::nullopt;
    struct {
      nlmsghdr header;
      inet_diag_req_v2 req;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.req.sdiag_family = static_cast<std::uint8_t>(family);
    ask.req.sdiag_protocol = IPPROTO_TCP;
    ask.req.idiag_states = ~0u;
    inet_diag_sockid& id = ask.req.id;
    id.idiag_sport = htons(static_cast<std::uint16_t>(port));  // the back end's end
    id.idiag_dport = client.sin_port;
    const int at = family == AF_INET ? 0 : 3;
    if (family == AF_INET6) id.idiag_src[2] = id.idiag_dst[2] = htonl(0xffff);
    id.idiag_src[at] = htonl(INADDR_LOOPBACK);
    id.idiag_dst[at] = client.sin_addr.s_addr;
    id.idiag_cookie[0] = id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    alignas(nlmsghdr) char answer[4096];
    ssize_t n = -1;
    if (::sendto(nl, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) == sizeof ask)
      n = ::recv(nl, answer, sizeof answer, 0);
    ::close(nl);
    auto* h = reinterpret_cast<nlmsghdr*>(answer);
    if (n > 0 && NLMSG_OK(h, static_cast<unsigned>(n)) && h->nlmsg_type == SOCK_DIAG_BY_FAMILY)
      return static_cast<const inet_diag_msg*>(NLMSG_DATA(h))->idiag_rqueue;
  }
  return std::nullopt;
}

// Waits until the back end has read every byte sent on `fd`, or answered it, until `wait` passes.
bool ReadOrAnswered(int fd, int port, std::chrono::milliseconds wait) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
  for (auto until = std::chrono::steady_clock::now() + wait;; std::this_thread::sleep_for(1ms)) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) return true;
    int unsent = 0;
    if (::ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent == 0 && ServerUnread(local, port).value_or(0) == 0) return true;
    if (std::chrono::steady_clock::now() > until) return false;
  }
}

// Whether one line of the output holds every part, waiting for the background writer a while.
bool HasLineSoon(testsupport::Process& process, std::initializer_list<std::string_view> parts) {
  for (auto until = std::chrono::steady_clock::now() + 10s;; std::this_thread::sleep_for(20ms))
    if (HasLine(process.Output(), parts) || std::chrono::steady_clock::now() > until) return HasLine(process.Output(), parts);
}

// 64 client addresses each hold all but the last byte of as many bodies as they may, large ones
// and then small ones: the first alone goes past its share while it leaves a share's room, the
// rest keep to theirs. Logins and operators' forms of another address are still served while
// they hold them, from the room kept for small bodies. Each refusal is in the access log with its
// address, and the stalled bodies are cut once they have sent nothing for a while.
TEST_F(AdminBackend, StalledBodiesOfManyAddressesLeaveLoginsAndFormsToOthers) {
  backend.Set("STORAGE_EMAILS", backend / "emails.json");
  Start();
  const std::string admin = TokenOf("admin");
  std::vector<std::string> ips;
  for (int i = 0; i < 64; ++i) ips.push_back("127.0.0." + std::to_string(10 + i));
  std::map<std::string, std::vector<int>> held;
  std::map<std::string, std::vector<std::string>> refused;
  for (const std::string& ip : ips) {
    for (std::size_t size : {std::size_t{1} << 20, std::size_t{64} << 10}) {  // the login's limit, a small body
      std::string head = PostHead("/api/user/login", size);
      head.insert(head.size() - 2, "Expect: 100-continue\r\n");  // answered at the header, either way
      const std::string body(size - 1, ' ');
      for (int i = 0; i < 64; ++i) {
        int fd = ConnectFrom(ip.c_str(), backend.port());
        ASSERT_GE(fd, 0) << ip;
        SendAll(fd, head);
        std::string early = HeadOf(fd, 10s);
        ASSERT_FALSE(early.empty()) << ip << ": no answer to the header";
        if (early.rfind("HTTP/1.1 100 ", 0) == 0) {
          // Let in at its header; held once read whole, unless refused as it came.
          SendAll(fd, body);
          ASSERT_TRUE(ReadOrAnswered(fd, backend.port(), 30s)) << ip << ": the body is still unread";
          early = HeadOf(fd, 0ms);
          if (early.empty()) {
            held[ip].push_back(fd);
            continue;
          }
        }
        std::string rest = AnswerOf(fd, 10s);  // the envelope, then the close
        refused[ip].push_back(early + (rest == "closed" ? "" : rest));
        ::close(fd);
        break;
      }
    }
  }
  ASSERT_FALSE(refused[ips.front()].empty());
  const std::string& first = refused[ips.front()].front();
  auto envelope = boost::json::parse(first.substr(first.find("\r\n\r\n") + 4));
  EXPECT_EQ(Code(envelope), 40001);
  EXPECT_NE(Msg(envelope).find("16777216字节"), std::string::npos) << Msg(envelope);

  std::string form = R"({"title":"t","content":")" + std::string(200, 'c') +
                     R"(","opt":"draft","sendWay":2,"sender":"ops","recievers":"1001"})";
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(Code(Login("admin", "admin-pw")), 0) << i;
    EXPECT_EQ(Code(Call("POST", "/api/gm/letters/add", {Auth(admin)}, form)), 0) << i;
  }

  // Sent nothing for the idle time: cut, each with its line. A body whose last piece the back
  // end read only after the test looked (a busy machine) may have been refused then instead:
  // counted with the refusals.
  std::map<std::string, std::size_t> kept;
  for (const auto& [ip, fds] : held)
    for (int fd : fds) {
      std::string answer = AnswerOf(fd, 20s);
      if (answer == "closed") ++kept[ip];
      else refused[ip].push_back(answer);
      ::close(fd);
    }
  for (const std::string& ip : ips) {
    SCOPED_TRACE(ip);
    EXPECT_GE(kept[ip], 1u);
    EXPECT_LE(kept[ip], ip == ips.front() ? 40u : 16u) << "40 MiB alone, else a quarter of the 64 MiB";
    ASSERT_FALSE(refused[ip].empty());
    for (const std::string& a : refused[ip]) EXPECT_EQ(a.rfind("HTTP/1.1 503 ", 0), 0u) << a.substr(0, 300);
  }
  for (const std::string& ip : {ips[1], ips.back()}) {
    EXPECT_TRUE(HasLineSoon(*process, {"clientIp=" + ip, "code=503", "path=/api/user/login"})) << ip;
    EXPECT_TRUE(HasLineSoon(*process, {"clientIp=" + ip, "code=408", "path=/api/user/login"})) << ip;
  }
}

// An office behind one address sends twenty large bodies at once, with nothing else held: all are
// taken, past the share that binds only while others wait.
TEST_F(AdminBackend, TwentyLargeBodiesOfOneAddressAreAllTaken) {
  Start();
  const std::string body = PaddedLogin(70'000);
  ASSERT_GT(body.size(), 900'000u);
  ASSERT_LT(body.size(), 1u << 20);
  for (const auto& a : SendAtOnce(20, backend.port(), PostHead("/api/user/login", body.size()), body))
    EXPECT_EQ(a.status, 200);
}

// A body past its route's limit: an access-log line, on /api/ the envelope naming the limit with
// the status kept, and with an administrator's token an operation record without the body.
TEST_F(AdminBackend, ABodyTooLargeLeavesATraceAndAReadableAnswer) {
  Start();
  testsupport::RecordSubscriber records(backend.Get("NATS_STREAM") + ".admin_log");
  ASSERT_TRUE(records.ok());
  const std::string admin = TokenOf("admin");
  const std::size_t size = 2 << 20;
  struct Case {
    std::string name, head, type, body;
  } cases[] = {
      {"anonymous", PostHead("/api/user/login", size), "application/json; charset=utf-8",
       R"({"code":40001,"msg":"请求内容过大：此接口最多接收1048576字节"})"},
      {"an administrator's", PostHead("/api/gm/letters/add", size, admin), "application/json; charset=utf-8",
       R"({"code":40001,"msg":"请求内容过大：此接口最多接收1048576字节"})"},
      {"outside the API", PostHead("/nope", size), "text/plain; charset=utf-8", "413 Request Entity Too Large"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    testsupport::Connection c(backend.port());
    ASSERT_TRUE(c.Send(k.head));
    auto a = c.Read();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 413);
    EXPECT_EQ(a->Header("Content-Type"), k.type);
    EXPECT_EQ(a->body, k.body);
  }
  ASSERT_EQ(Call("GET", "/api/ping").at("code").as_int64(), 0);

  // The records up to the ping's: of the refusals, the administrator's alone.
  std::vector<boost::json::object> refusals;
  for (;;) {
    auto text = records.Next();
    ASSERT_TRUE(text) << process->Output();
    auto record = boost::json::parse(*text).as_object();
    if (record.at("path").as_string() == "/api/ping") break;
    if (record.at("status_code").as_int64() == 413) refusals.push_back(record);
  }
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0].at("admin_id").as_int64(), 1);
  EXPECT_EQ(refusals[0].at("path").as_string(), "/api/gm/letters/add");
  EXPECT_EQ(refusals[0].at("post_data").as_string(), "...[left out: 2097152 bytes in all]");
  EXPECT_EQ(refusals[0].at("data").as_string(), cases[1].body);
  EXPECT_EQ(refusals[0].at("access_ip").as_string(), "127.0.0.1");
  EXPECT_EQ(boost::json::serialize(refusals[0]).find(admin), std::string::npos);

  // The lines leave through a background writer: each within a while.
  std::string out;
  for (const char* path : {"path=/api/user/login", "path=/api/gm/letters/add", "path=/nope"}) {
    bool seen = false;
    for (auto until = std::chrono::steady_clock::now() + 10s; !seen && std::chrono::steady_clock::now() < until;) {
      out = process->Output();
      if (!(seen = HasLine(out, {"clientIp=127.0.0.1", "code=413", path}))) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(seen) << path << "\n" << out;
  }
  EXPECT_EQ(out.find(admin), std::string::npos);
}

}  // namespace
}  // namespace admintest
