/*
 * Builds the handler that the engine calls for a refused request. The answer is chosen first and
 * put into a context made from the refused request, so that the access line and the operation
 * record come from the same functions that serve finished requests. The record's slot is taken
 * before its text is built, because the text carries the slot's timestamp.
 */
#include "plindor/middleware/refusal_hook.hpp"

#include "plindor/middleware/client_key.hpp"
#include "plindor/platform/log/access_limit.hpp"
#include "plindor/utility/serializer.hpp"
#include "plindor/utility/token.hpp"

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <utility>

namespace plindor::middleware {

std::string LeftOutMark(std::optional<std::uint64_t> length) {
  return length ? fmt::format("...[left out: {} bytes in all]", *length) : std::string("...[left out]");
}

// The unit of `limit` depends on the kind: milliseconds for kBodyStalled, a count for kClientBusy
// and kClientConnections, bytes for the others that print it.
std::string RefusalMessage(http::RefusalKind kind, std::uint64_t limit) {
  using K = http::RefusalKind;
  switch (kind) {
    case K::kBodyTooLarge: return fmt::format("请求内容过大：此接口最多接收{}字节", limit);
    case K::kBodiesInFlight: return fmt::format("服务器繁忙：正在接收的请求内容已达上限{}字节，请稍后重试", limit);
    case K::kClientShare: return fmt::format("本地址正在发送的请求内容已达上限{}字节，请等前面的请求完成后重试", limit);
    case K::kHeaderTooLarge: return fmt::format("请求头过大：最多{}字节", limit);
    case K::kUnknownCoding: return "不支持的请求传输编码";
    case K::kBodyStalled: return fmt::format("请求内容{}毫秒未到达，连接已断开", limit);
    case K::kClientBusy: return fmt::format("服务器繁忙：您已有{}个请求在排队，请等前面的请求完成后重试", limit);
    case K::kClientConnections: return fmt::format("本地址的连接已达上限{}个，请关闭不用的页面后重试", limit);
    case K::kMalformed: break;
  }
  return "请求格式错误";
}

namespace {

// A declared length of 0 counts as no body. A body sent with Transfer-Encoding may have no length,
// and LeftOutMark then gives the mark without a number.
bool DeclaresBody(const http::Refusal& r) {
  return (r.body_length && *r.body_length > 0) || r.request.headers.Has("Transfer-Encoding");
}

}  // namespace

// The sink must not be null; the lambda shares its ownership, so it lives as long as the handler.
http::RefusalHandler RefusalHook(std::shared_ptr<RecordSink> sink) {
  return [sink](const http::Refusal& r) -> std::optional<http::RefusalAnswer> {
    std::optional<http::RefusalAnswer> answer;
    // Other kinds, and other paths, return no answer and log only the status.
    bool envelope = r.request.path.starts_with("/api/") &&
                    (r.kind == http::RefusalKind::kBodyTooLarge || r.kind == http::RefusalKind::kBodiesInFlight ||
                     r.kind == http::RefusalKind::kClientShare || r.kind == http::RefusalKind::kClientBusy);
    if (envelope) {
      utility::Response body{.code = utility::kCodeBadInput, .msg = RefusalMessage(r.kind, r.limit)};
      answer = http::RefusalAnswer{std::string(utility::kJsonContentType), utility::ToJson(body)};
    }
    // The request as the logger sees a finished one, its answer the refusal's.
    http::Context c(r.request);
    if (answer) c.Data(r.status, answer->content_type, answer->body);
    else c.SetStatus(r.status);
    // The rate bound covers the access line alone; the record below is written regardless.
    if (log::AdmitAccess(c.ClientAddressKey())) WriteAccessLine(c, r.elapsed);
    if (std::int64_t admin = AdministratorOf(c)) {
      // Its place before the refusal is written, as a served request's.
      RecordSlot slot = sink->Take();
      std::string left_out = DeclaresBody(r) ? LeftOutMark(r.body_length) : std::string();
      slot.Fill(BuildAdminLog(c, admin, r.elapsed, slot.place().timestamp, left_out), RecordOwner::kAnonymous);
    }
    return answer;
  };
}

http::RefusalHandler RefusalHook(RecordPublisher publish) { return RefusalHook(InPlaceOrder(std::move(publish))); }

}  // namespace plindor::middleware
