/*
 * Checks the JSON reply envelope: how a Response becomes text, what the failure helpers write to
 * standard error, and how a reply lands in an http::Context. Responses are built by hand or
 * through Err and CheckLogin, then compared with ToJson's text as whole strings, so key order and
 * number format count as much as the values. The last two tests put a body into the context first,
 * to show that the reply takes its place.
 */
#include "plindor/utility/serializer.hpp"

#include "plindor/platform/http/context.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace plindor::utility {
namespace {

TEST(Envelope, DataIsLeftOutOnlyWithoutAValueAndErrorOnlyWhenEmpty) {
  // The object keeps the order in which keys were put in, so the page's JSON comes out as listed
  // here.
  boost::json::object page{{"page", 1}, {"pageSize", 10}, {"pageCount", 0}, {"list", boost::json::array()}};
  struct Case {
    std::string name;
    Response r;
    std::string json;
  };
  // The initializers fill code, data, msg and error in that order. An absent optional drops the
  // data key, while an attached JSON null keeps it. In doubles 0.1 + 0.2 is not 0.3, so the
  // shortest text that reads back the same is 0.30000000000000004.
  const std::vector<Case> cases = {
      {"no value", {0, std::nullopt, "OK", ""}, R"({"code":0,"msg":"OK"})"},
      {"attached null", {0, boost::json::value(nullptr), "OK", ""}, R"({"code":0,"data":null,"msg":"OK"})"},
      {"empty page", {0, boost::json::value(page), "OK", ""},
       R"({"code":0,"data":{"page":1,"pageSize":10,"pageCount":0,"list":[]},"msg":"OK"})"},
      {"numbers", {0, boost::json::value({{"n", 3}, {"d", 0.1 + 0.2}, {"r", 12.5}, {"big", 1e21}}), "OK", ""},
       R"({"code":0,"data":{"n":3,"d":0.30000000000000004,"r":12.5,"big":1e+21},"msg":"OK"})"},
      {"failure", Err(40001, "更新出错"), R"({"code":40001,"msg":"更新出错"})"},
      {"failure with error", Err(50001, "保存失败", Error("Duplicate entry")),
       R"({"code":50001,"msg":"保存失败","error":"Duplicate entry"})"},
      {"not logged in", CheckLogin(), R"({"code":401,"msg":"未登录"})"},
  };
  for (const auto& k : cases) EXPECT_EQ(ToJson(k.r), k.json) << k.name;
}

TEST(Envelope, FailuresLogTheirWarningLine) {
  ::testing::internal::CaptureStderr();
  Err(40001, "更新出错");
  Err(50001, "保存失败", Error("Duplicate entry"));
  CheckLogin();
  std::string log = ::testing::internal::GetCapturedStderr();
  // Without an error argument the line keeps its err part and writes <nil> there.
  EXPECT_NE(log.find("serializer.Err msg:更新出错, err:<nil>"), std::string::npos) << log;
  EXPECT_NE(log.find("serializer.Err msg:保存失败, err:Duplicate entry"), std::string::npos) << log;
  // CheckLogin builds a failure too, but its message must stay out of the log.
  EXPECT_EQ(log.find("未登录"), std::string::npos) << log;
}

// A statement that failed for its connection answers the back end's own text, in "error" and in
// "msg" where that was the error's text; the driver's text stays in the log line. An error the
// server answered, or one of the back end's own, is shown as it is.
TEST(Envelope, ADriversConnectionFailureIsShownInTheBackEndsOwnText) {
  const std::string own = "服务器繁忙：与数据库的连接中断，请稍后重试";
  const std::string lost = "Error 2013 (HY000): Lost connection to server during query";
  struct Case {
    const char* what;
    Error error;
    std::string shown;
  };
  // The number alone does not decide: 2013 under the driver's own "Error 2013 (HY000)" wording is
  // replaced, while 2013 with the text "peer said 2013" is passed on.
  for (const Case& c : {
           Case{"the connection lost", Error(lost, 2013), own},
           Case{"no connection", Error("Error 2002 (HY000): Can't connect to server on '127.0.0.1' (115)", 2002), own},
           Case{"the server gone", Error("Error 2006 (HY000): Server has gone away", 2006), own},
           Case{"the connection killed", Error("Error 1927 (70100): Connection was killed", 1927), own},
           Case{"a lock wait the server answered",
                Error("Error 1205 (HY000): Lock wait timeout exceeded; try restarting transaction", 1205),
                "Error 1205 (HY000): Lock wait timeout exceeded; try restarting transaction"},
           Case{"a busy pool", Error("服务器繁忙：数据库已6秒没有应答，请稍后重试", -1),
                "服务器繁忙：数据库已6秒没有应答，请稍后重试"},
           Case{"a code of 2013 from elsewhere", Error("peer said 2013", 2013), "peer said 2013"},
       }) {
    SCOPED_TRACE(c.what);
    ::testing::internal::CaptureStderr();
    // The same error goes in twice, once with its text as the message as well and once beside a
    // message of its own.
    Response as_msg = Err(402, c.error.message, c.error);
    Response beside = Err(40001, "查询出错 lists", c.error);
    // This also ends the capture. Google Test allows one at a time, so the next case could not
    // start its own otherwise.
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(as_msg.msg, c.shown);
    EXPECT_EQ(as_msg.error, c.shown);
    EXPECT_EQ(beside.msg, "查询出错 lists");
    EXPECT_EQ(beside.error, c.shown);
    EXPECT_NE(log.find("err:" + c.error.message), std::string::npos) << log;
  }
}

TEST(Envelope, RenderAlwaysAnswers200AsJson) {
  http::Context c;
  // Leaves a status of 500 and a body behind, both of which Render has to override.
  c.String(500, "half written");
  Render(c, Err(402, "你还没有获得该操作权限"));
  // The failure travels as code 402 in the body; the HTTP status stays 200.
  EXPECT_EQ(c.Status(), 200);
  EXPECT_EQ(c.Ans().headers.Get("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(c.ResponseBody(), R"({"code":402,"msg":"你还没有获得该操作权限"})");
}

TEST(Envelope, JsonErrorExitReplacesWhatWasWritten) {
  http::Context c;
  c.String(200, "partial export");
  ::testing::internal::CaptureStderr();
  JSONErrorExit(c, "runtime error: index out of range");
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("serializer.JSONErrorExit msg:runtime error: index out of range"), std::string::npos) << log;
  EXPECT_EQ(c.Status(), 200);
  EXPECT_EQ(c.ResponseBody(), R"({"code":41001,"msg":"runtime error: index out of range"})");
  EXPECT_FALSE(c.IsAborted());  // stopping the chain is the caller's part
}

}  // namespace
}  // namespace plindor::utility
