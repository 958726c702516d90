/*
 * Builds one page of the gift pack report by joining the design list with summed report rows. The
 * design list decides which packs appear and in what order; the database only supplies counts, so
 * a pack that was never shown still has its line. List first sums the shows over all matching
 * rows, then cuts the page, and last reads the counts for the page's id span.
 */
#include "plindor/service/features/limit_gift.hpp"

#include "plindor/config/db.hpp"
#include "plindor/forms/paging.hpp"
#include "plindor/gmdata/gmdata.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/platform/narrow.hpp"
#include "plindor/schema/model/report_day_limitgift.hpp"
#include "plindor/schema/query/query.hpp"
#include "plindor/service/core/channel.hpp"
#include "plindor/service/core/report_read.hpp"
#include "plindor/utility/date.hpp"

#include <algorithm>

namespace plindor::service {

using model::ReportDayLimitgift;

const sLimitGift LimitGift;

Result<LimitGiftPage> sLimitGift::List(const forms::LimitGiftListReq& req) const {
  auto paging = forms::CalculatePage(req.Page, req.PerPage, "pageSize");
  if (!paging) return std::unexpected(paging.error());
  // Both days must parse before any query is built, so an empty or malformed day ends here.
  for (const std::string& day : {req.Day, req.EndDay}) {
    if (auto parsed = utility::ParseInLocal("2006-01-02", day); !parsed) return std::unexpected(parsed.error());
  }
  auto t = query::Use(config::DB()).ReportDayLimitgift();
  orm::Do<ReportDayLimitgift> rows = t.Where(t.Date.Gte(req.Day), t.Date.Lte(req.EndDay), t.ServerID.Eq(req.ServerId));
  auto channel = Channel.Filter(req.ChannelId);
  if (!channel) return std::unexpected(channel.error());
  rows = channel->Apply(rows, t.ChannelID);

  // Summed before the page is cut: each line carries the same total over all goods ids of the
  // filtered rows, not just those on its page.
  auto total = SumOver(rows, {t.ShowCount});
  if (!total) return std::unexpected(total.error());

  LimitGiftPage out;
  // One list for the whole answer, though a folder switch may replace it meanwhile.
  const std::shared_ptr<const gmdata::LimitGiftItems> held = gmdata::LimitGiftList();
  const gmdata::LimitGiftItems& packs = *held;
  out.packs = static_cast<std::int64_t>(packs.size());
  // The packs at positions (page - 1) x size + 1 to page x size: none below page 1 or without a size.
  if (req.Page < 1 || req.PerPage <= 0) return out;
  // Both bounds are clamped to the list. With 25 packs and size 10, page 3 covers indexes 20 to
  // 24; page 4 has offset 30, so first and last both become 25 and the page is empty.
  const auto first = static_cast<std::size_t>(std::min<std::int64_t>(paging->Offset, out.packs));
  const auto last = first + static_cast<std::size_t>(std::min<std::int64_t>(paging->PerPage, out.packs - first));
  for (std::size_t i = first; i < last; ++i) {
    out.items.push_back({.Id = packs[i].Id, .Type = packs[i].TypeName, .Value = packs[i].ValueStr,
                         .AllTriggerCount = total->ShowCount});
  }
  // minmax_element below returns the end iterator for an empty list, which must not be
  // dereferenced.
  if (out.items.empty()) return out;

  // The page's lowest and highest ids bound the read, whatever order the design file lists them
  // in; packs of other pages may lie between them.
  auto [low, high] = std::minmax_element(out.items.begin(), out.items.end(),
                                         [](const auto& a, const auto& b) { return a.Id < b.Id; });
  auto lo = std::int64_t{low->Id}, hi = std::int64_t{high->Id};
  auto counts = GroupedSums<ReportDayLimitgift>(rows.Where(t.GoodsID.Between(lo, hi)), t.GoodsID, {t.ShowCount, t.PayCount})
                    .Find();
  if (!counts) return std::unexpected(counts.error());
  for (const ReportDayLimitgift& c : *counts) {
    // Pack ids are 32-bit while the report column is wider; an id that does not fit cannot name a
    // pack and is skipped.
    auto id = Narrow<std::int32_t>(c.GoodsID);
    if (!id) continue;
    auto pack = gmdata::GetLimitGift(packs, *id);
    if (!pack) continue;
    auto item = std::find_if(out.items.begin(), out.items.end(), [&](const auto& i) { return i.Id == pack->Id; });
    // Packs of other pages whose ids lie inside the span end up here and are logged and left out.
    if (item == out.items.end()) {
      log::Warn("获取限时礼包失败:{{Id:{} TypeName:{} ValueStr:{}}}", pack->Id, pack->TypeName, pack->ValueStr);
      continue;
    }
    item->ShowCount += c.ShowCount;
    item->PayCount += c.PayCount;
  }
  return out;
}

}  // namespace plindor::service
