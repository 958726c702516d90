// The limited gift report: a page of the design list's gift packs with how often each was shown
// and bought in a date range on one server (report_day_limitgift). Stateless; the one instance
// `LimitGift` is shared by every task.
#pragma once

#include "plindor/forms/feature.hpp"
#include "plindor/forms/feature_answers.hpp"
#include "plindor/platform/error.hpp"

#include <vector>

namespace plindor::service {

struct LimitGiftPage {
  std::vector<forms::LimitGiftListItem> items;
  std::int64_t packs = 0;  // packs in the design list
};

class sLimitGift {
 public:
  // Days from Day to EndDay, both included and both required as year-month-day.
  Result<LimitGiftPage> List(const forms::LimitGiftListReq& req) const;
};

extern const sLimitGift LimitGift;

}  // namespace plindor::service
