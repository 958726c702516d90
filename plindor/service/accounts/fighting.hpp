// Battle logs over the monthly chapter_logs_user_details_<yyyymm> tables: a filtered page of
// events, the payload of one event (inline JSON, or an object of the main bucket that some event
// names), and the workbook of at most one day of events with every payload fetched. Only reads;
// what it needs of the outside (the clock, the bucket) comes in through FightingDeps, and the one
// instance `Fighting` is shared by every request.
#pragma once

#include "plindor/config/cos.hpp"
#include "plindor/forms/range.hpp"
#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/context.hpp"
#include "plindor/schema/model/chapter_logs_user_detail.hpp"
#include "plindor/service/core/excel_export.hpp"
#include "plindor/utility/serializer.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace plindor::service {

struct FightingDeps {
  std::function<std::chrono::system_clock::time_point()> now;
  // The main bucket's client, made on first use; nullptr when no bucket is configured.
  std::function<config::CosPtr()> bucket;
};

// The system clock and COS_BUCKETURL.
FightingDeps DefaultFightingDeps();

// The filter of the list and the export; a negative difficulty lists both modes.
struct FightingFilter {
  std::int64_t id = 0;
  std::int64_t user_id = 0;
  std::int32_t chapter_id = 0;
  std::int32_t difficulty = 0;
  std::vector<std::int64_t> event_at;  // two seconds, both included, or none
};

// The export's fetch tasks: min(n, 100) ranges of n / tasks rows each, the last also taking the
// n mod tasks rows left over. None for no rows.
std::vector<std::pair<std::size_t, std::size_t>> FetchRanges(std::size_t n);

class sFighting {
 public:
  explicit sFighting(FightingDeps deps = DefaultFightingDeps()) : deps_(std::move(deps)) {}

  utility::Response List(const orm::Context& ctx, std::int64_t page, std::int64_t page_size,
                         const FightingFilter& filter) const;
  utility::Response GetExtra(const orm::Context& ctx, const std::string& extra) const;
  // The workbook, or the envelope of a failed read.
  ListOrExport Export(const orm::Context& ctx, const FightingFilter& filter) const;

 private:
  FightingDeps deps_;
};

extern const sFighting Fighting;

}  // namespace plindor::service
