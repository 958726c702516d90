/*
 * Checks a download that writes an HTTP answer to a file and returns nothing on success or an
 * error text otherwise. A local server plays the answers, and each test then looks at the target
 * file and at the number of files in its folder, since a failed download must neither touch an
 * older file nor leave a partial one.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/process.hpp"
#include "tests/support/vandrel/design_server.hpp"
#include "vandrel/platform/httpget/httpget.hpp"

namespace vandrel::httpget {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using testsupport::vandrel::DesignServer;

// Counts the entries directly inside dir, so a stray temporary file shows up whatever its name.
std::size_t FilesIn(const std::string& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST(GetToFile, ReplacesTheFileOnlyOnStatus200) {
  DesignServer server;
  TempDir dir;
  // The length is given because the body holds a NUL byte, at which a plain literal would be cut;
  // all 9 bytes must arrive unchanged.
  server.Serve("/ok.json", std::string("[1,\r\n2]\0x", 9));
  server.Fail("/gone.json", 404);
  server.Fail("/broken.json", 500);
  server.Serve("/empty.json", "");

  WriteFile(dir / "ok.json", "old");
  EXPECT_EQ(GetToFile(server.base() + "/ok.json", dir / "ok.json"), std::nullopt);
  EXPECT_EQ(ReadFile(dir / "ok.json"), std::string("[1,\r\n2]\0x", 9));

  WriteFile(dir / "gone.json", "earlier run");
  EXPECT_EQ(GetToFile(server.base() + "/gone.json", dir / "gone.json"), "404");
  EXPECT_EQ(ReadFile(dir / "gone.json"), "earlier run");
  // With no earlier file, a failure must not create one.
  EXPECT_EQ(GetToFile(server.base() + "/broken.json", dir / "broken.json"), "500");
  EXPECT_FALSE(std::filesystem::exists(dir / "broken.json"));
  EXPECT_EQ(GetToFile(server.base() + "/missing.json", dir / "missing.json"), "404");

  // An empty body with status 200 is still a success and replaces the old content.
  WriteFile(dir / "empty.json", "old");
  EXPECT_EQ(GetToFile(server.base() + "/empty.json", dir / "empty.json"), std::nullopt);
  EXPECT_EQ(ReadFile(dir / "empty.json"), "");
  // The three are ok.json, gone.json and empty.json.
  EXPECT_EQ(FilesIn(dir.path()), 3u);  // no temporary file left behind
}

TEST(GetToFile, FollowsRedirectsAndAsksForNoCompression) {
  DesignServer server;
  TempDir dir;
  server.Redirect("/old/a.json", "/new/a.json");
  server.Serve("/new/a.json", "moved");
  EXPECT_EQ(GetToFile(server.base() + "/old/a.json", dir / "a.json"), std::nullopt);
  EXPECT_EQ(ReadFile(dir / "a.json"), "moved");
  auto requests = server.Requests();
  // One request for the old address and one for the new; the header check below covers both.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/new/a.json");
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_FALSE(r.headers.contains("accept-encoding"));
  }
}

TEST(GetToFile, FailuresWithoutAnAnswer) {
  TempDir dir;
  // Nothing listens on this port, so the connection is refused and there is no status to report.
  int port = testsupport::FreePort();
  auto refused = GetToFile("http://127.0.0.1:" + std::to_string(port) + "/a.json", dir / "a.json");
  ASSERT_TRUE(refused.has_value());
  EXPECT_TRUE(refused->starts_with("Get \"http://127.0.0.1:")) << *refused;
  // An address without a scheme, or with one such as ftp or file, is turned down.
  for (const char* url : {"Role.json", "/json/v1.16/server/Role.json", "ftp://127.0.0.1/a.json", "file:///etc/passwd"}) {
    auto err = GetToFile(url, dir / "a.json");
    ASSERT_TRUE(err.has_value()) << url;
    EXPECT_NE(err->find("unsupported protocol scheme"), std::string::npos) << *err;
  }
  EXPECT_EQ(FilesIn(dir.path()), 0u);
}

// Forty steps of 50 ms make about 2 s, past both limits, although each single gap is well within
// them. Data that keeps trickling in therefore must not keep the download alive.
TEST(GetToFile, ABodyThatOutlastsTheDeadlineFailsAndKeepsTheOldFile) {
  DesignServer server;
  TempDir dir;
  server.Trickle("/slow.json", std::chrono::milliseconds(50), 40);
  WriteFile(dir / "slow.json", "earlier run");
  auto err = GetToFile(server.base() + "/slow.json", dir / "slow.json",
                       Limits{std::chrono::milliseconds(1000), std::chrono::milliseconds(300)});
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(ReadFile(dir / "slow.json"), "earlier run");
  EXPECT_EQ(FilesIn(dir.path()), 1u);
}

}  // namespace
}  // namespace vandrel::httpget
