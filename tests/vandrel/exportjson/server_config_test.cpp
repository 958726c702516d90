/*
 * Runs LoadServerConfig on a server table written into a WorkRoot and compares the output file and
 * the log entries with exact text.
 */
#include <gtest/gtest.h>

#include "tests/support/vandrel/log_capture.hpp"
#include "tests/vandrel/exportjson/work_root.hpp"
#include "vandrel/exportjson/server_config.hpp"

namespace vandrel::exportjson {
namespace {

using testsupport::vandrel::LogCapture;

// The wanted 1704420000 is 02:00 UTC on 2024-01-05, so 10:00:00 is read as UTC+8 time. Empty text
// gives 0 and no log entry. Text in another form, or a day such as February 30, gives
// -62135596800, the start of year 1 in UTC, and one error each.
TEST(LoadServerConfig, OpeningTimesBecomeUnixSeconds) {
  WorkRoot root;
  root.Write(root.In("Server_WX.json"),
             R"([{"serverId":1,"page":2,"maxPlayerNumber":5000,"openTime":"2024-01-05 10:00:00","name":"x"},)"
             R"({"openTime":"","serverId":2},{"serverId":3,"openTime":"2024/01/05 10:00"},)"
             R"({"serverId":4,"openTime":"2024-02-30 00:00:00"}])");
  LogCapture log;
  LoadServerConfig();
  EXPECT_EQ(root.Read(root.Out("ServerConfig.json")),
            R"([{"serverId":1,"page":2,"maxPlayerNumber":5000,"openTime":1704420000},)"
            R"({"serverId":2,"page":0,"maxPlayerNumber":0,"openTime":0},)"
            R"({"serverId":3,"page":0,"maxPlayerNumber":0,"openTime":-62135596800},)"
            R"({"serverId":4,"page":0,"maxPlayerNumber":0,"openTime":-62135596800}])"
            "\n");
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "info: " + root.In("Server_WX.json") + " Decoder success");
  EXPECT_TRUE(lines[1].starts_with("error: " + root.In("Server_WX.json") + " Decoder error, parsing time")) << lines[1];
  EXPECT_EQ(lines[3], "info: Encoder success");
}

// An empty table and a missing one both end in null; the "earlier" marker shows that a missing
// table still replaces an old output.
TEST(LoadServerConfig, NoServersGiveNull) {
  WorkRoot root;
  root.Write(root.In("Server_WX.json"), "[]");
  LoadServerConfig();
  EXPECT_EQ(root.Read(root.Out("ServerConfig.json")), "null\n");
  std::filesystem::remove(root.In("Server_WX.json"));
  root.Write(root.Out("ServerConfig.json"), "earlier");
  LoadServerConfig();
  EXPECT_EQ(root.Read(root.Out("ServerConfig.json")), "null\n");
}

}  // namespace
}  // namespace vandrel::exportjson
