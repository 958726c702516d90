// Request bodies and I/O threads on the real binary: huge bodies refused at their header without
// the back end's memory growing, the letter route's own larger limit, a body whose document would
// be too large refused even by a route that goes on with whatever bound, the memory of large
// bodies given back, and one I/O thread per processor the process may run on.
#include "tests/server/admin_backend.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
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

struct EarlyAnswer {
  int status = 0;
  std::size_t sent = 0;  // of the body, when the answer came
};

// Sends the head, then the body while watching for an answer, as a client that stops sending once
// answered does.
EarlyAnswer SendWhileWatching(int port, const std::string& head, const std::string& body) {
  EarlyAnswer out;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) {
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

// The same request from `clients` connections at once.
std::vector<EarlyAnswer> SendAtOnce(int clients, int port, const std::string& head, const std::string& body) {
  std::vector<EarlyAnswer> answers(static_cast<std::size_t>(clients));
  std::vector<std::thread> threads;
  for (auto& a : answers) threads.emplace_back([&] { a = SendWhileWatching(port, head, body); });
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

// Started as `taskset -c 0-1` would start it: the child inherits the starting thread's processors.
TEST_F(AdminBackend, OneIoThreadPerProcessorItMayRunOn) {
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
  int threads = 0;
  for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
    if ((threads = IoThreadsOf(process->pid())) == CPU_COUNT(&two)) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(threads, CPU_COUNT(&two)) << ThreadNames(process->pid());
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
    for (const auto& a : SendAtOnce(32, backend.port(), PostHead("/api/user/login", body.size()), body))
      ASSERT_EQ(a.status, 200);
  }
  // A request's memory goes once its context does, a moment after its answer.
  std::int64_t kept = 0;
  for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
    if ((kept = StatusBytes(process->pid(), "VmRSS") - before) < (40LL << 20)) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_LT(kept, 40LL << 20) << "kept " << (kept >> 20) << " MiB";
}

}  // namespace
}  // namespace admintest
