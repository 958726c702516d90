#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "plindor/platform/log/log.hpp"
#include "plindor/server/start.hpp"
#include "tests/support/process.hpp"

// A named namespace keeps the using-directive below out of the files compiled after this one.
namespace start_after_test {
namespace {

using namespace plindor;

bool Subscribed(int sig) {
  struct sigaction sa {};
  ::sigaction(sig, nullptr, &sa);
  return sa.sa_handler != SIG_DFL;
}

// Once the signal is subscribed (the default would end the test), sends it every few
// milliseconds until after() has returned: it then arrives again while the hooks run.
class Signaller {
 public:
  explicit Signaller(int sig)
      : thread_([this, sig] {
          while (!done_) {
            if (Subscribed(sig)) ::kill(::getpid(), sig);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  ~Signaller() {
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

class After : public ::testing::Test {
 protected:
  void SetUp() override {
    log::SetupMain(log::Level::Debug, log::SinkOptions{log::RotateOptions{.path = dir_ / "main.log"}, -1});
  }
  void TearDown() override {
    server::SetShutdownHook(server::ShutdownHook::SaveEmailDb, nullptr);
    server::SetShutdownHook(server::ShutdownHook::SaveToBak, nullptr);
  }
  std::string Log() {
    log::Flush();  // lines leave through a background writer
    return testsupport::ReadFile(dir_ / "main.log");
  }

  testsupport::TempDir dir_;
};

TEST_F(After, SavesInOrderOnceLogsAFailedSaveAndIgnoresFurtherSignals) {
  std::vector<std::string> calls;
  server::SetShutdownHook(server::ShutdownHook::SaveToBak, [&]() -> Result<void> {
    calls.push_back("SaveToBak");
    // Further signals keep arriving while the stores are saved.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return Fail("open notice.bak: permission denied");
  });
  server::SetShutdownHook(server::ShutdownHook::SaveEmailDb, [&]() -> Result<void> {
    calls.push_back("SaveEmailDb");
    log::Panicf("letters: {}", "bad record");  // a save that panics does not stop the others
  });
  {
    Signaller s(SIGTERM);
    server::after();
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"SaveEmailDb", "SaveToBak"}));
  std::string log = Log();
  auto got = log.find("收到中断信号: terminated");
  auto warn = log.find("WARN\x1b[0m[");
  auto panicked = log.find("SaveEmailDb err: letters: bad record");
  auto failed = log.find("SaveToBak err: open notice.bak: permission denied");
  auto done = log.find("已退出");
  ASSERT_NE(got, std::string::npos) << log;
  ASSERT_NE(panicked, std::string::npos) << log;
  ASSERT_NE(failed, std::string::npos) << log;
  ASSERT_NE(done, std::string::npos) << log;
  EXPECT_LT(got, warn);
  EXPECT_LT(panicked, failed);
  EXPECT_LT(failed, done);
  EXPECT_EQ(log.find("收到中断信号", got + 1), std::string::npos) << "one signal handled";
}

TEST_F(After, InterruptIsNamedAndEmptySlotsAreSkipped) {
  {
    Signaller s(SIGINT);
    server::after();
  }
  std::string log = Log();
  EXPECT_NE(log.find("收到中断信号: interrupt"), std::string::npos) << log;
  EXPECT_NE(log.find("已退出"), std::string::npos) << log;
  EXPECT_EQ(log.find("err:"), std::string::npos) << log;
}

}  // namespace
}  // namespace start_after_test
