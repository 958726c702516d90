// Scheduled broadcast notices: rows of admin_notice, one set per environment (the value of
// ADMIN_MODE at each call), listed, created, changed and cancelled for the console. The rows are
// sent by something outside the back end. Stateless apart from its clock; the one instance
// `Notice` is shared by every task.
#pragma once

#include "plindor/forms/gm.hpp"
#include "plindor/platform/orm/context.hpp"
#include "plindor/utility/serializer.hpp"

#include <cstdint>
#include <functional>

namespace plindor::service {

class sNotice {
 public:
  using Clock = std::function<std::int64_t()>;  // Unix seconds
  sNotice();
  explicit sNotice(Clock now) : now_(std::move(now)) {}

  // Newest first; a page below 1 is 1, a page size below 1 is 10.
  utility::Response List(const orm::Context& ctx, std::int64_t page, std::int64_t page_size) const;
  // Creates the notice (id 0 or below) or changes the environment's row of that id; a start
  // after now makes it "not started" (4).
  utility::Response Add(const orm::Context& ctx, const forms::NoticeV2AddReq& req) const;
  // Stops a running or not yet started notice of the environment.
  utility::Response Cancel(const orm::Context& ctx, std::int64_t id) const;

 private:
  Clock now_;
};

extern sNotice Notice;

inline constexpr std::int32_t kNoticeRunning = 1;
inline constexpr std::int32_t kNoticeStopped = 3;
inline constexpr std::int32_t kNoticeNotStarted = 4;

}  // namespace plindor::service
