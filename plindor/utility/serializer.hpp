// The answer envelope of the API and the helpers that build and write it: every answer goes out
// as JSON with HTTP status 200 and tells its outcome by `code`. Pure functions apart from the
// warning lines they log; any request thread may call them.
#pragma once

#include "plindor/platform/error.hpp"

#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace plindor::http {
class Context;
}

namespace plindor::utility {

inline constexpr int kCodeOK = 0;
inline constexpr int kCodeNoLogin = 401;         // no login, bad token, account disabled
inline constexpr int kCodeRefused = 402;         // permission refused, user record failed
inline constexpr int kCodeBadInput = 40001;      // bad input or a failed query
inline constexpr int kCodeFault = 41001;         // the request was stopped by a caught fault
inline constexpr int kCodeWriteFailed = 50001;   // a database write failed
inline constexpr int kCodeHashFailed = 50002;    // hashing a password failed

inline constexpr std::string_view kJsonContentType = "application/json; charset=utf-8";

struct Response {
  int code = kCodeOK;
  std::optional<boost::json::value> data;  // no value: no "data" member; an attached null is written
  std::string msg;
  std::string error;  // empty: no "error" member
};

// {"code":..,"data":..,"msg":..,"error":..} in that order, through the one JSON writer.
std::string ToJson(const Response& r);

// The common failure answer; logs "serializer.Err msg:<msg>, err:<error or <nil>>" at warning level.
Response Err(int code, std::string msg);
// The error's text goes in "error", unless the statement failed for its connection (a lost or
// refused connection, a read that timed out): then the back end's own text goes in its place, and
// in `msg` when that is the error's text too; the driver's text is in the log line only.
Response Err(int code, std::string msg, const Error& err);
// What a client is shown of `err`: its text, or the back end's own for a connection's failure.
std::string ClientText(const Error& err);

// The failure answer to a caller that holds no token (a login, a deployment script's callback):
// the error's text, which may name the database's user, host and schema, goes to the warning line
// only, and the caller reads `msg`.
Response ErrKeptInLog(int code, std::string msg, const Error& err);
// The wording of a database failure to such a caller, where its route gives none of its own.
inline constexpr std::string_view kServerBusy = "服务器繁忙，请稍后重试";

// {"code":401,"msg":"未登录"}; logs nothing.
Response CheckLogin();

// Logs the message at warning level and writes {"code":41001,"msg":<msg>} with status 200,
// replacing anything written before. The caller stops the chain.
void JSONErrorExit(http::Context& c, std::string_view msg);

// Storage for an answer's value tree (boost::json::value_from(x, AnswerStorage())): one arena that
// the tree's values hold and that goes with the last of them, so that building an answer takes a
// few allocations instead of one a member.
boost::json::storage_ptr AnswerStorage();

// Writes the envelope with status 200 and the JSON content type.
void Render(http::Context& c, const Response& r);
// The same for answers of another JSON shape.
void RenderJson(http::Context& c, const boost::json::value& v);

}  // namespace plindor::utility
