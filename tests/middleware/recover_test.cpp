#include "plindor/middleware/recover.hpp"

#include "plindor/middleware/logger.hpp"
#include "plindor/platform/log/counted.hpp"
#include "plindor/platform/log/log.hpp"
#include "tests/middleware/chain.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace plindor::middleware {
namespace {

using testing::Serve;

[[gnu::noinline]] void RaiseDeepInside(int depth) {
  if (depth > 0) throw std::runtime_error("deep fault");
}

[[gnu::noinline]] int ReadPastTheEnd(const std::vector<int>& v) { return v.at(v.size()); }

[[gnu::noinline]] void ThrowAndCatchWhileUnwinding() {
  try {
    throw std::logic_error("handled inside");
  } catch (const std::exception&) {
  }
}

struct CleansUpNoisily {
  ~CleansUpNoisily() { ThrowAndCatchWhileUnwinding(); }
};

TEST(Recover, AnswersAnyFaultWith41001AndItsTextAndTheEngineGoesOn) {
  log::ResetCountsForTest();  // the fault lines keep to their form's rate, as every request's
  int published = 0;
  http::Engine e;
  e.Use(Recover);
  e.Use(Logger([&](std::string, RecordOwner) { ++published; }));
  e.Handle("GET", "/error", {[](http::Context&) { throw std::runtime_error("boom"); }});
  e.Handle("GET", "/text", {[](http::Context&) { throw std::string("plain text"); }});
  e.Handle("GET", "/chars", {[](http::Context&) { throw "c text"; }});
  e.Handle("GET", "/int", {[](http::Context&) { throw 7; }});
  e.Handle("GET", "/partial", {[](http::Context& c) {
             c.SetStatus(201);
             c.String(201, "half an answer");
             throw std::out_of_range("late");
           }});
  bool later_ran = false;
  e.Handle("GET", "/stops", {[](http::Context&) { throw std::runtime_error("first"); },
                             [&](http::Context&) { later_ran = true; }});
  e.Handle("GET", "/fine", {[](http::Context& c) { c.String(200, "ok"); }});

  struct Case {
    std::string path, body;
  };
  for (const auto& k : std::vector<Case>{{"/error", R"({"code":41001,"msg":"boom"})"},
                                        {"/text", R"({"code":41001,"msg":"plain text"})"},
                                        {"/chars", R"({"code":41001,"msg":"c text"})"},
                                        {"/int", R"({"code":41001,"msg":"fault of type int"})"},
                                        {"/partial", R"({"code":41001,"msg":"late"})"},
                                        {"/stops", R"({"code":41001,"msg":"first"})"}}) {
    ::testing::internal::CaptureStderr();
    http::Context c = Serve(e, {.target = k.path});
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.Status(), 200) << k.path;
    EXPECT_EQ(c.Ans().headers.Get("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(c.ResponseBody(), k.body);
    EXPECT_NE(log.find("middleware recover: "), std::string::npos) << log;
    EXPECT_NE(log.find("stack:"), std::string::npos) << log;
  }
  EXPECT_FALSE(later_ran);
  // A fault ends the operation log's work too; a normal request is still logged.
  EXPECT_EQ(published, 0);
  EXPECT_EQ(Serve(e, {.target = "/fine"}).ResponseBody(), "ok");
  EXPECT_EQ(published, 1);
}

TEST(Recover, LogsTheStackOfThePlaceThatRaisedTheFault) {
  log::ResetCountsForTest();
  http::Engine e;
  e.Use(Recover);
  e.Handle("GET", "/deep", {[](http::Context&) { RaiseDeepInside(3); }});
  e.Handle("GET", "/library", {[](http::Context&) { ReadPastTheEnd({1, 2}); }});
  e.Handle("GET", "/unwinding", {[](http::Context&) {
             CleansUpNoisily guard;
             RaiseDeepInside(1);
           }});
  e.Handle("GET", "/panic", {[](http::Context&) { log::Panicf("bad {}", 42); }});
  struct Case {
    std::string path, raiser;
  };
  for (const auto& k : std::vector<Case>{{"/deep", "RaiseDeepInside"},
                                        {"/library", "ReadPastTheEnd"},
                                        {"/unwinding", "RaiseDeepInside"},
                                        {"/panic", "plindor::log::PanicLine("}}) {
    ::testing::internal::CaptureStderr();
    Serve(e, {.target = k.path});
    std::string log = ::testing::internal::GetCapturedStderr();
    std::size_t stack = log.find("stack:");
    ASSERT_NE(stack, std::string::npos) << log;
    std::size_t raiser = log.find(k.raiser, stack);
    EXPECT_NE(raiser, std::string::npos) << k.path << "\n" << log;
    // The raiser's frame comes with its position, before the middleware that caught it.
    EXPECT_LT(raiser, log.find("plindor::middleware::Recover", stack)) << log;
    EXPECT_EQ(log.find("ThrowAndCatchWhileUnwinding"), std::string::npos) << log;
  }
  ::testing::internal::CaptureStderr();
  Serve(e, {.target = "/deep"});
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("tests/middleware/recover_test.cpp:"), std::string::npos);
}

TEST(Recover, APanicLineIsAnsweredAsTheMainLogWritesIt) {
  http::Engine e;
  e.Use(Recover);
  e.Handle("GET", "/panic", {[](http::Context&) { log::Panicf("bad {}", 42); }});
  ::testing::internal::CaptureStderr();
  http::Context c = Serve(e, {.target = "/panic"});
  ::testing::internal::GetCapturedStderr();
  std::string body = c.ResponseBody();
  // The coloured level, the time in brackets, then the message.
  EXPECT_TRUE(body.starts_with(R"({"code":41001,"msg":"\u001b[31mPANI\u001b[0m[)")) << body;
  EXPECT_NE(body.find("] bad 42"), std::string::npos) << body;
}

}  // namespace
}  // namespace plindor::middleware
