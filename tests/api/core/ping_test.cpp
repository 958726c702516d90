/*
 * Calls the Ping handler directly on a fresh context, with no server or route, and checks status,
 * content type and exact body.
 */
#include "plindor/api/core/ping.hpp"

#include "plindor/platform/http/context.hpp"

#include <gtest/gtest.h>

namespace plindor::api {
namespace {

TEST(Ping, AnswersPongWithoutDataOrError) {
  http::Context c;
  Ping(c);
  EXPECT_EQ(c.Status(), 200);
  EXPECT_EQ(c.Ans().headers.Get("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(c.ResponseBody(), R"({"code":0,"msg":"Pong"})");
}

}  // namespace
}  // namespace plindor::api
