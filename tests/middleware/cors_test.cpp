#include "plindor/middleware/cors.hpp"

#include "plindor/middleware/logger.hpp"
#include "plindor/middleware/recover.hpp"
#include "tests/middleware/chain.hpp"

#include <gtest/gtest.h>

namespace plindor::middleware {
namespace {

using testing::Serve;

TEST(Cors, SetsTheFiveHeadersAndAnswersPreflightAlone) {
  int published = 0, handled = 0;
  http::Engine e;
  e.Use(Recover);
  e.Use(Cors);
  e.Use(Logger([&](std::string, RecordOwner) { ++published; }));
  e.Handle("POST", "/api/gm/addMaterial", {[&](http::Context& c) {
             ++handled;
             c.String(200, "done");
           }});
  const std::vector<std::pair<std::string, std::string>> want = {
      {"Access-Control-Allow-Origin", "*"},
      {"Access-Control-Allow-Headers", "Content-Type,AccessToken,X-CSRF-Token, Authorization, Token"},
      {"Access-Control-Allow-Methods", "POST, GET, OPTIONS"},
      {"Access-Control-Expose-Headers",
       "Content-Length, Access-Control-Allow-Origin, Access-Control-Allow-Headers, Content-Type"},
      {"Access-Control-Allow-Credentials", "true"},
  };
  for (std::string path : {"/api/gm/addMaterial", "/no/such/path"}) {
    http::Context c = Serve(e, {.method = "OPTIONS", .target = path, .body = "ignored"});
    EXPECT_EQ(c.Status(), 204) << path;
    EXPECT_EQ(c.ResponseBody(), "") << path;
    for (const auto& [name, value] : want) EXPECT_EQ(c.Ans().headers.Get(name), value) << path << " " << name;
  }
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(published, 0);

  http::Context post = Serve(e, {.method = "POST", .target = "/api/gm/addMaterial"});
  EXPECT_EQ(post.ResponseBody(), "done");
  for (const auto& [name, value] : want) EXPECT_EQ(post.Ans().headers.Get(name), value) << name;
  http::Context missing = Serve(e, {.target = "/no/such/path"});
  EXPECT_EQ(missing.Status(), 404);
  EXPECT_EQ(missing.Ans().headers.Get("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(published, 2);
}

}  // namespace
}  // namespace plindor::middleware
