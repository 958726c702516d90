// Every thread the platform starts shows the name of its owner, not the name of the thread that
// started it, and a name longer than Linux keeps is cut rather than lost.
#include "plindor/platform/cache/cache.hpp"
#include "plindor/platform/cron/cron.hpp"
#include "plindor/platform/http/worker_pool.hpp"
#include "plindor/platform/log/rotating_file.hpp"
#include "plindor/platform/tasks/fan_out.hpp"
#include "plindor/platform/tasks/ranked_pool.hpp"
#include "plindor/platform/tasks/thread_name.hpp"
#include "tests/support/process.hpp"
#include "tests/support/thread_names.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace plindor::tasks {
namespace {

TEST(ThreadName, KeepsWhatLinuxKeeps) {
  struct Case {
    std::string name, want;
  } cases[] = {
      {"short", "short"},
      {"fifteen-bytes-x", "fifteen-bytes-x"},
      {"sixteen-bytes-xy", "sixteen-bytes-x"},
      {"a-name-far-longer-than-that", "a-name-far-long"},
  };
  for (const auto& c : cases) {
    std::string seen;
    std::thread([&] {
      NameThisThread(c.name);
      seen = ThisThreadName();
    }).join();
    EXPECT_EQ(seen, c.want) << c.name;
  }
}

// Each case starts the threads of one owner while this thread carries a name of its own, which
// the new threads would otherwise inherit.
TEST(ThreadName, EveryPlatformThreadCarriesItsOwnersName) {
  testsupport::TempDir dir;
  struct Case {
    std::string name;
    int threads;
    std::function<std::shared_ptr<void>()> start;
  } cases[] = {
      {"pool-test", 3, [] { return std::make_shared<http::WorkerPool>(3, "pool-test"); }},
      {"http-worker", 2, [] { return std::make_shared<http::WorkerPool>(2); }},
      {"fan-out-test", 2, [] { return std::make_shared<FanOut>(2, "fan-out-test"); }},
      {"ranked-test", 2, [] { return std::make_shared<RankedPool>(2, 4, "ranked-test"); }},
      {"cron-test", 1,
       [] {
         auto c = std::make_shared<cron::Cron>(cron::Cron::Clock{}, "cron-test");
         c->Start();
         return c;
       }},
      {"cache-clean", 1,
       [] { return std::make_shared<cache::Cache>(std::chrono::minutes(1), std::chrono::minutes(1)); }},
      {"log-rotate", 1,
       [&] {
         auto f = std::make_shared<log::RotatingFile>(log::RotateOptions{.path = dir / "a.log", .max_bytes = 4});
         EXPECT_TRUE(f->Write("12345"));
         EXPECT_TRUE(f->Write("12345"));  // past the limit: the file rotates, the backups are milled
         f->WaitIdle();
         return f;
       }},
  };
  for (const auto& c : cases) {
    std::shared_ptr<void> owner;
    std::thread([&] {
      NameThisThread("starter");
      owner = c.start();
    }).join();
    auto seen = testsupport::WaitForThreads(0, c.name, c.threads);
    EXPECT_EQ(seen[c.name], c.threads) << c.name;
  }
}

}  // namespace
}  // namespace plindor::tasks
