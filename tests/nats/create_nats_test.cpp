/*
 * Calls CreateNats with its settings placed in the environment and checks both outcomes: two
 * clients, each on the stream its own variable names, or a Panic when the server cannot be
 * reached.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "plindor/config/connections.hpp"
#include "plindor/config/nats.hpp"
#include "plindor/platform/log/log.hpp"
#include "tests/support/gm_server.hpp"

namespace {

using testsupport::UniqueName;

TEST(CreateNats, TwoClientsOnTheirOwnStreams) {
  std::string log_stream = UniqueName("oplog"), gm_stream = UniqueName("gm");
  setenv("NATS_URL", std::string(testsupport::kNatsUrl).c_str(), 1);
  setenv("NATS_STREAM", log_stream.c_str(), 1);
  setenv("NATS_GM_STREAM", gm_stream.c_str(), 1);
  plindor::config::CreateNats();
  EXPECT_EQ(plindor::config::Nats().streamGroup(), log_stream);
  EXPECT_EQ(plindor::config::GmNats().streamGroup(), gm_stream);

  testsupport::JetStreamAdmin admin;
  // The streams are new and hold nothing, so the check is that a count comes back, not that it is
  // above zero.
  EXPECT_TRUE(admin.MessageCount(log_stream));
  EXPECT_TRUE(admin.MessageCount(gm_stream));
  admin.DeleteStream(log_stream);
  admin.DeleteStream(gm_stream);
}

TEST(CreateNats, UnreachableServerEndsStartUp) {
  setenv("NATS_URL", "nats://127.0.0.1:1", 1);
  setenv("NATS_STREAM", UniqueName("oplog").c_str(), 1);
  try {
    plindor::config::CreateNats();
    FAIL() << "start-up went on";
  } catch (const plindor::log::Panic& p) {
    EXPECT_EQ(std::string(p.what()).rfind("nats connect err:", 0), 0u) << p.what();
  }
}

}  // namespace
