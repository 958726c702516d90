// The administrators' records of the real binary through a NATS that stops answering, a stop and
// a killed process: what waits goes to the spool under the working folder and the next start
// sends it, once each and in order.
#include "tests/server/auth_backend.hpp"
#include "tests/support/gm_server.hpp"
#include "tests/support/tcp_proxy.hpp"
#include "tests/support/wait.hpp"

#include <boost/json/parse.hpp>

#include <sys/mount.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

namespace authtest {
namespace {

using testsupport::TcpProxy;

class RecordSpoolBackend : public AuthBackend {
 protected:
  RecordSpoolBackend() { backend.Set("NATS_URL", proxy.NatsUrl()); }

  // Administrator requests first..n, each answered code 0.
  void Read(int n, int first = 1) {
    for (int i = first; i <= n; ++i) {
      auto a = Send("GET", "/api/user/me?n=" + std::to_string(i), {token});
      ASSERT_TRUE(a && a->status == 200) << i;
      ASSERT_EQ(a->body.find(R"({"code":0,)"), 0u) << a->body;
    }
  }
  // The numbers of the requests the stream holds records of, in its order.
  std::vector<int> Stored() {
    std::vector<int> out;
    std::regex n("[?&]n=([0-9]+)");
    for (const std::string& body : admin.Bodies(stream)) {
      std::string url(boost::json::parse(body).at("url").as_string());
      std::smatch m;
      if (std::regex_search(url, m, n)) out.push_back(std::stoi(m[1]));
    }
    return out;
  }
  static std::vector<int> Numbers(int n) {
    std::vector<int> out;
    for (int i = 1; i <= n; ++i) out.push_back(i);
    return out;
  }
  // The sum of count= over the output's lines that hold `text`.
  std::uint64_t Counted(const std::string& text) {
    std::string out = std::regex_replace(process->Output(), std::regex("\x1b\\[[0-9;]*m"), "");
    std::uint64_t sum = 0;
    for (std::size_t at = 0; (at = out.find(text, at)) != std::string::npos; ++at) {
      std::size_t end = out.find('\n', at), n = out.find("count=", at);
      if (n != std::string::npos && n < end) sum += std::stoull(out.substr(n + 6));
    }
    return sum;
  }
  // A second run in the same folder, NATS answering: it sends the n records the first left.
  void RestartAndExpect(int n) {
    Start();
    bool all = testsupport::WaitFor([&] { return Stored().size() >= static_cast<std::size_t>(n); }, 90s);
    EXPECT_TRUE(all) << process->Output();
    EXPECT_EQ(Stored(), Numbers(n)) << process->Output();
    EXPECT_NE(process->Output().find("records an earlier run left in the spool are sent"), std::string::npos);
  }

  TcpProxy proxy{42221};
  testsupport::JetStreamAdmin admin;
  std::string token;
};

constexpr int kReads = 30;

TEST_F(RecordSpoolBackend, ASpoolThatFilledItsFileSystemIsSentAndTakesRecordsAgainWithoutARestart) {
  testsupport::TempDir dir;
  const std::string small = dir / "small";
  std::filesystem::create_directory(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{small};
  backend.Set("ADMIN_RECORD_SPOOL", small + "/records.spool");
  Start();
  token = "authorization: " + TokenOf(kGm);
  // NATS away: the records go to the spool until the file system is full, and the rest are lost.
  proxy.Cut(TcpProxy::Hold::kBoth);
  const std::string lost = "administrators' records lost";
  int read = 0;
  while (Counted(lost) == 0) {
    ASSERT_LT(read, 20000) << "the file system never filled\n" << process->Output();
    Read(read + 100, read + 1);
    if (HasFatalFailure()) return;
    read += 100;
  }
  // NATS back: what the spool holds is sent, though removing it finds no room.
  proxy.SetHold(TcpProxy::Hold::kNothing);
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return process->Output().find("NATS stored every record the spool held") != std::string::npos; }, 90s))
      << process->Output();
  const std::uint64_t lost_before = Counted(lost);
  constexpr int kLater = 100000;
  Read(kLater + kReads, kLater + 1);
  auto later = [&] {
    std::vector<int> out;
    for (int n : Stored())
      if (n > kLater) out.push_back(n);
    return out;
  };
  EXPECT_TRUE(testsupport::WaitFor([&] { return later().size() >= static_cast<std::size_t>(kReads); }, 60s))
      << process->Output();
  std::vector<int> expected;
  for (int i = kLater + 1; i <= kLater + kReads; ++i) expected.push_back(i);
  EXPECT_EQ(later(), expected) << process->Output();
  EXPECT_EQ(Counted(lost), lost_before) << process->Output();
}

// The stop closes the spool: one file is left, which copied alone, as an operator moving a back
// end would, holds every record for the next start.
TEST_F(RecordSpoolBackend, RecordsWaitingAtAStopAreSentByTheNextStartFromTheSpoolFileAlone) {
  const std::string folder = backend / "spool", moved = backend / "moved";
  std::filesystem::create_directory(folder);
  std::filesystem::create_directory(moved);
  backend.Set("ADMIN_RECORD_SPOOL", folder + "/admin_records.spool");
  Start();
  token = "authorization: " + TokenOf(kGm);
  Read(3);
  ASSERT_TRUE(admin.WaitForMessages(stream, 3, 30s));
  proxy.SetHold(TcpProxy::Hold::kBoth);
  Read(kReads);  // 1..3 again: the stream keeps both copies, told apart by their ids
  process->Signal(SIGTERM);
  auto code = process->Wait(60s);
  ASSERT_TRUE(code) << process->Output();
  EXPECT_EQ(*code, 0) << process->Output();
  EXPECT_EQ(process->Output().find("record lost"), std::string::npos) << process->Output();
  EXPECT_EQ(process->Output().find("records lost"), std::string::npos) << process->Output();
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"admin_records.spool"}) << process->Output();

  std::filesystem::copy_file(folder + "/admin_records.spool", moved + "/admin_records.spool");
  backend.Set("ADMIN_RECORD_SPOOL", moved + "/admin_records.spool");
  proxy.Cut();  // what the held link carried is gone with it
  Start();
  std::vector<int> expected = Numbers(3), again = Numbers(kReads);
  expected.insert(expected.end(), again.begin(), again.end());
  bool all = testsupport::WaitFor([&] { return Stored().size() >= expected.size(); }, 90s);
  EXPECT_TRUE(all) << process->Output();
  EXPECT_EQ(Stored(), expected) << process->Output();
}

TEST_F(RecordSpoolBackend, RecordsInTheSpoolOfAKilledProcessAreSentByTheNextStart) {
  Start();
  token = "authorization: " + TokenOf(kGm);
  proxy.Cut(TcpProxy::Hold::kBoth);  // NATS is away: the records go to the spool as they come
  Read(kReads);
  ASSERT_TRUE(testsupport::WaitFor([&] { return Counted("records written to the spool") >= kReads; }, 60s))
      << process->Output();
  process->Signal(SIGKILL);
  ASSERT_TRUE(process->Wait(30s));

  proxy.SetHold(TcpProxy::Hold::kNothing);
  RestartAndExpect(kReads);
}

TEST_F(RecordSpoolBackend, EveryRequestAnsweredBeforeOrDuringAStopWithNatsFrozenHasItsRecord) {
  Start();
  token = "authorization: " + TokenOf(kGm);
  proxy.SetHold(TcpProxy::Hold::kBoth);
  // Clients that read as fast as the back end answers, through the stop and until it is gone.
  constexpr int kClients = 4;
  std::mutex mu;
  std::vector<int> answered;
  std::atomic<int> count{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      for (int i = 0;; ++i) {
        int n = 1 + c + i * kClients;
        auto a = Send("GET", "/api/user/me?n=" + std::to_string(n), {token});
        if (!a) return;  // the back end is gone
        if (a->status == 200 && a->body.starts_with(R"({"code":0,)")) {
          std::lock_guard lock(mu);
          answered.push_back(n);
        }
        ++count;
      }
    });
  EXPECT_TRUE(testsupport::WaitFor([&] { return count.load() >= 400; }, 60s));
  process->Signal(SIGTERM);
  auto code = process->Wait(60s);
  if (!code) process->Signal(SIGKILL);  // the clients end with it
  for (std::thread& t : clients) t.join();
  ASSERT_TRUE(code) << process->Output();
  EXPECT_EQ(*code, 0) << process->Output();

  proxy.Cut();
  Start();
  std::sort(answered.begin(), answered.end());
  auto missing = [&] {
    std::vector<int> stored = Stored(), out;
    std::sort(stored.begin(), stored.end());
    std::set_difference(answered.begin(), answered.end(), stored.begin(), stored.end(), std::back_inserter(out));
    return out;
  };
  std::vector<int> left;
  bool all = testsupport::WaitFor([&] { return (left = missing()).empty(); }, 90s);
  EXPECT_TRUE(all) << left.size() << " of " << answered.size() << " missing, the first "
                   << (left.empty() ? 0 : left.front()) << "\n"
                   << process->Output();
}

}  // namespace
}  // namespace authtest
