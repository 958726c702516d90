// One back end to a letters file, on the served binary: a second back end started on the file of
// a running one refuses to start with one line naming the setting and the file, and starts once
// the first has ended, however it ended.
#include "tests/support/backend.hpp"
#include "tests/support/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

namespace letters_lock_test {
namespace {

using namespace testsupport;
using std::chrono::seconds;

TEST(LettersLock, ASecondBackEndOnTheLettersFileOfARunningOneRefusesToStart) {
  BackendDir first, second, elsewhere;
  const std::string file = first / "emails.json";
  first.Set("STORAGE_EMAILS", file);
  second.Set("STORAGE_EMAILS", file);
  elsewhere.Set("STORAGE_EMAILS", elsewhere / "emails.json");

  auto running = first.Start();
  ASSERT_TRUE(first.WaitServing()) << running->Output();
  // A back end of its own letters file runs beside it.
  auto beside = elsewhere.Start();
  ASSERT_TRUE(elsewhere.WaitServing()) << beside->Output();

  for (int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig);
    auto refused = second.Start();
    auto status = refused->Wait(seconds(60));
    ASSERT_TRUE(status) << "started beside the other:\n" << refused->Output();
    EXPECT_EQ(*status, 1);
    const std::string line = "STORAGE_EMAILS=" + file + " 的信件文件正由另一个运行中的后端使用（" + file +
                             ".lock 已锁定）：两个版本并行时各用自己的信件文件，或先停止旧的再启动新的";
    EXPECT_NE(refused->Output().find(line), std::string::npos) << refused->Output();
    EXPECT_TRUE(running->Running()) << "the running one goes on";

    // Stopped or killed, the first leaves the file to the next.
    running->Signal(sig);
    ASSERT_TRUE(running->Wait(seconds(30))) << running->Output();
    auto next = second.Start();
    ASSERT_TRUE(second.WaitServing()) << next->Output();
    next->Stop();
    running = first.Start();
    ASSERT_TRUE(first.WaitServing()) << running->Output();
  }
  running->Stop();
  beside->Stop();
}

}  // namespace
}  // namespace letters_lock_test
