// Eight consoles with the lowest role's token each send one 16 MiB frame of tiny values to the
// served binary at once; prints how far the back end's peak resident memory (VmHWM) rose. Every console must be
// closed with 1009 and a heartbeat afterwards answered, else the run fails. Needs the local
// servers: scripts/services start.
#include "tests/server/admin_backend.hpp"
#include "tests/support/ws_client.hpp"

#include <fmt/core.h>

#include <fstream>
#include <thread>

namespace admintest {
namespace {

std::int64_t PeakBytes(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6)) * 1024;
  return 0;
}

TEST_F(AdminBackend, PeakMemoryOfEightConsolesSendingHugeFrames) {
  Start();
  const std::string token = TokenOf("viewer");
  const std::vector<std::pair<std::string, std::string>> auth = {{"authorization", token}};
  const std::int64_t before = PeakBytes(process->pid());
  // As long as the websocket library takes by itself, of tiny values: a document many times its
  // size if it were parsed.
  std::string frame = R"({"type":1,"pad":[0)";
  while (frame.size() + 2 + 2 <= (16 << 20)) frame += ",0";
  frame += "]}";

  std::vector<int> codes(8);
  std::vector<std::thread> consoles;
  for (int& code : codes) {
    consoles.emplace_back([&] {
      testsupport::WsClient c;
      if (!c.Connect(backend.port(), "/ws", auth)) return;
      (void)c.Send(frame);
      if (c.WaitClosed(30s)) code = c.close_code();
    });
  }
  for (auto& t : consoles) t.join();
  const std::int64_t growth = PeakBytes(process->pid()) - before;
  fmt::print("ws frames: 8 x {} MiB; back end peak resident memory +{} MB (from {} MB)\n", frame.size() >> 20,
             growth / 1000000, before / 1000000);
  for (int code : codes) EXPECT_EQ(code, 1009);

  testsupport::WsClient after;
  ASSERT_TRUE(after.Connect(backend.port(), "/ws", auth)) << after.error();
  ASSERT_TRUE(after.Send(R"({"type":1})"));
  EXPECT_EQ(after.Read().value_or("<none>"), R"({"type":1, "pong":1})");
  EXPECT_LT(growth, 200'000'000) << "the aim: below 200 MB";
}

}  // namespace
}  // namespace admintest
