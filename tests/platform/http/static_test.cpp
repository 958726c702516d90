/*
 * Checks how a request path turns into a file, a redirect, a folder listing or a 404 under one
 * root folder. Two table tests call SafeSegments and ContentTypeFor directly. The others build a
 * Context by hand and run the StaticFolder handler on it, so no engine or connection takes part
 * and the answer is read straight from the Context. SetUp lays out the same folder tree for each
 * of them, with the secret file beside the root rather than in it.
 */
#include "plindor/platform/http/static_files.hpp"

#include "tests/support/process.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace plindor::http {
namespace {

namespace fs = std::filesystem;

// A ".." segment refuses the whole path even where the climb would end inside the folder, as in
// "a/..". Empty and "." segments are dropped instead, so "a//./b/" gives "a" and "b".
TEST(StaticPaths, SegmentsNeverLeaveTheFolder) {
  struct Case {
    std::string rest;
    bool ok;
    std::vector<std::string> segments;
  };
  const std::vector<Case> cases = {
      {"", true, {}},
      {"index.html", true, {"index.html"}},
      {"a/b/c.js", true, {"a", "b", "c.js"}},
      {"a//./b/", true, {"a", "b"}},
      {"..", false, {}},
      {"../secret", false, {}},
      {"a/../../secret", false, {}},
      {"a/..", false, {}},
      {"...", true, {"..."}},  // a name, not a climb
      {"..a/b..", true, {"..a", "b.."}},
      {std::string("a\0b", 3), false, {}},
  };
  for (const auto& k : cases) {
    auto got = SafeSegments(k.rest);
    EXPECT_EQ(got.has_value(), k.ok) << k.rest;
    // The segments are compared only when there are some and the case expects them; a disagreement
    // has already failed on the line above, and an empty result must not be dereferenced.
    if (got && k.ok) {
      EXPECT_EQ(*got, k.segments) << k.rest;
    }
  }
}

// The case of the extension does not matter ("app.JS"), and a name with no extension or an unknown
// one falls back to application/octet-stream.
TEST(StaticPaths, ContentTypesByExtension) {
  struct Case {
    std::string name, type;
  };
  for (const auto& k : std::vector<Case>{{"index.html", "text/html; charset=utf-8"},
                                         {"app.JS", "text/javascript; charset=utf-8"},
                                         {"site.css", "text/css; charset=utf-8"},
                                         {"item.json", "application/json"},
                                         {"logo.png", "image/png"},
                                         {"icon.svg", "image/svg+xml"},
                                         {"font.woff2", "font/woff2"},
                                         {"report.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
                                         {"README", "application/octet-stream"},
                                         {"archive.unknown", "application/octet-stream"}})
    EXPECT_EQ(ContentTypeFor(k.name), k.type) << k.name;
}

// A console folder with an index, a sub-folder without one, and links inside and outside.
class StaticFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir / "public";
    testsupport::WriteFile(root + "/index.html", "<h1>console</h1>");
    testsupport::WriteFile(root + "/js/app.js", "console.log(1)");
    // This name needs two different escapes in a listing: percent-encoding in the link and HTML
    // entities in the text.
    testsupport::WriteFile(root + "/data/b & <c>.json", "[]");
    testsupport::WriteFile(root + "/data/a.json", "[1]");
    fs::create_directories(root + "/data/sub");
    testsupport::WriteFile(dir / "secret.txt", "secret");
    // The first two links lead out of the root, one to a file and one to a whole folder. The third
    // stays inside, so that refusing links altogether would fail a test too.
    fs::create_symlink(dir / "secret.txt", root + "/leak.txt");
    fs::create_symlink(dir.path(), root + "/up");
    fs::create_symlink(root + "/js/app.js", root + "/alias.js");
  }

  // Builds the handler anew from the current `root` at each call, so a test can change `root`
  // first. The returned Context holds the answer.
  Context Get(const std::string& path, bool list = false, std::string prefix = "/tarvok/") {
    Request r;
    r.method = "GET";
    r.path = path;
    Context c(std::move(r));
    StaticFolder(prefix, root, {.list_folders = list})(c);
    return c;
  }

  testsupport::TempDir dir;
  std::string root;
};

TEST_F(StaticFolderTest, ServesFilesIndexesAndRedirects) {
  struct Case {
    std::string path;
    int status;
    std::string file_suffix;  // the file served, when any
    std::string type;
    std::string location;
  };
  // A folder asked for without its final slash is redirected to the form with it, and a file asked
  // for with one to the form without it. The alias is answered with the path of the file it points
  // to, not its own.
  const std::vector<Case> cases = {
      {"/tarvok/", 200, "/public/index.html", "text/html; charset=utf-8", ""},
      {"/tarvok/index.html", 200, "/public/index.html", "text/html; charset=utf-8", ""},
      {"/tarvok/js/app.js", 200, "/public/js/app.js", "text/javascript; charset=utf-8", ""},
      {"/tarvok/alias.js", 200, "/public/js/app.js", "text/javascript; charset=utf-8", ""},
      {"/tarvok/js", 301, "", "", "/tarvok/js/"},
      {"/tarvok/js/app.js/", 301, "", "", "/tarvok/js/app.js"},
      {"/tarvok/missing.js", 404, "", "text/plain", ""},
      {"/tarvok/js/", 404, "", "text/plain", ""},  // no index and no listing
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path);
    Context c = Get(k.path);
    EXPECT_EQ(c.Status(), k.status);
    EXPECT_EQ(c.Ans().headers.Get("Location"), k.location);
    // The redirect rows leave the type empty, which skips this check rather than asserting that
    // the header is absent.
    if (!k.type.empty()) {
      EXPECT_EQ(c.Ans().headers.Get("Content-Type"), k.type);
    }
    if (k.file_suffix.empty()) {
      EXPECT_EQ(c.Ans().file, "");
    } else {
      // Only the end is compared, since the table cannot know where the temporary folder lies.
      EXPECT_TRUE(c.Ans().file.ends_with(k.file_suffix)) << c.Ans().file;
    }
  }
}

TEST_F(StaticFolderTest, RefusesEveryWayOut) {
  // Listing is turned on below so that "/tarvok/up/" would show the outer folder if its link were
  // followed. The last path is given its length, 11, because without it the string would end at
  // the zero byte.
  for (const std::string& path : std::vector<std::string>{"/tarvok/../secret.txt", "/tarvok/js/../../secret.txt", "/tarvok/leak.txt",
                           "/tarvok/up/secret.txt", "/tarvok/up/", "/tarvok/..", std::string("/tarvok/a\0b", 11)}) {
    SCOPED_TRACE(path);
    Context c = Get(path, true);
    EXPECT_EQ(c.Status(), 404);
    EXPECT_EQ(c.Ans().file, "");
    EXPECT_EQ(c.ResponseBody(), "404 page not found");
  }
}

TEST_F(StaticFolderTest, ListsFoldersWithEscapedSortedNames) {
  Context c = Get("/tarvok/data/", true);
  EXPECT_EQ(c.Status(), 200);
  EXPECT_EQ(c.Ans().headers.Get("Content-Type"), "text/html; charset=utf-8");
  const std::string& html = c.ResponseBody();
  auto a = html.find("<a href=\"a.json\">a.json</a>");
  auto b = html.find("<a href=\"b%20%26%20%3Cc%3E.json\">b &amp; &lt;c&gt;.json</a>");
  auto sub = html.find("<a href=\"sub/\">sub/</a>");
  ASSERT_NE(a, std::string::npos) << html;
  ASSERT_NE(b, std::string::npos) << html;
  ASSERT_NE(sub, std::string::npos) << html;
  // The offsets stand for the order on the page: sorted by name, with the sub-folder not moved
  // ahead of the files.
  EXPECT_LT(a, b);
  EXPECT_LT(b, sub);
}

TEST_F(StaticFolderTest, MissingRootAnswers404) {
  // Must come before the calls to Get, which hand this path to the handler.
  root = dir / "absent";
  EXPECT_EQ(Get("/tarvok/", true).Status(), 404);
  EXPECT_EQ(Get("/tarvok/index.html").Status(), 404);
}

}  // namespace
}  // namespace plindor::http
