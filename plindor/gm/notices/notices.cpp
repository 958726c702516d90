/*
 * Builds the console's notice list by moving the strings out of a local copy of the map, so the
 * map keeps its own text.
 */
#include "plindor/gm/notices/notices.hpp"

#include "plindor/data/notice.hpp"

namespace plindor::gm_services {

std::vector<forms::NoticeItem> GetNoticeList() {
  auto notices = data::Notices();
  std::vector<forms::NoticeItem> out;
  // Reserving up front avoids regrowing the vector in the loop.
  out.reserve(notices.size());
  for (auto& [id, n] : notices) {
    out.push_back({.MsgId = std::move(n.MsgId), .Type = std::move(n.Type), .Content = std::move(n.Content),
                   .CreateAt = n.CreateAt, .UpdateAt = n.UpdateAt, .StartAt = n.StartAt, .EndAt = n.EndAt,
                   .Interval = n.Interval});
  }
  return out;
}

}  // namespace plindor::gm_services
