// The game databases plus the NATS client of the GM requests on streams of the suite's own,
// deleted when the suite ends.
#pragma once

#include "plindor/config/nats.hpp"
#include "tests/support/game_databases.hpp"
#include "tests/support/gm_server.hpp"

#include <cstdlib>
#include <string>

namespace testsupport {

class GmGameDatabases : public GameDatabases {
 protected:
  static void SetUpTestSuite() {
    setenv("NATS_URL", std::string(kNatsUrl).c_str(), 1);
    setenv("NATS_STREAM", stream_a_.c_str(), 1);
    setenv("NATS_GM_STREAM", stream_b_.c_str(), 1);
    plindor::config::CreateNats();
  }
  static void TearDownTestSuite() {
    JetStreamAdmin admin;
    admin.DeleteStream(stream_a_);
    admin.DeleteStream(stream_b_);
  }

  inline static std::string stream_a_ = UniqueName("gm_a");
  inline static std::string stream_b_ = UniqueName("gm_b");
};

}  // namespace testsupport
