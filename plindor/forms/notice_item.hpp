// An in-memory notice as the console's notice list shows it. A plain value.
#pragma once

#include "plindor/platform/bind/fields.hpp"
#include "plindor/platform/bind/form.hpp"

#include <cstdint>
#include <string>

namespace plindor::forms {

struct NoticeItem {
  std::string MsgId;
  std::string Type;
  std::string Content;
  std::int64_t CreateAt = 0;
  std::int64_t UpdateAt = 0;
  std::int64_t StartAt = 0;
  std::int64_t EndAt = 0;
  std::int64_t Interval = 0;
  PLINDOR_FIELDS(NoticeItem, PLINDOR_KEY(MsgId, "key"), PLINDOR_KEY(Type, "type"), PLINDOR_KEY(Content, "content"),
                 PLINDOR_KEY(CreateAt, "create_at"), PLINDOR_KEY(UpdateAt, "update_at"),
                 PLINDOR_KEY(StartAt, "start_at"), PLINDOR_KEY(EndAt, "end_at"), PLINDOR_KEY(Interval, "interval"))
};
PLINDOR_JSON(NoticeItem)

}  // namespace plindor::forms
