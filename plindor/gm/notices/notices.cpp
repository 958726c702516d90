#include "plindor/gm/notices/notices.hpp"

#include "plindor/data/notice.hpp"

namespace plindor::gm_services {

std::vector<forms::NoticeItem> GetNoticeList() {
  std::vector<forms::NoticeItem> out;
  for (const auto& [id, n] : data::Notices()) {
    out.push_back({.MsgId = n.MsgId, .Type = n.Type, .Content = n.Content, .CreateAt = n.CreateAt,
                   .UpdateAt = n.UpdateAt, .StartAt = n.StartAt, .EndAt = n.EndAt, .Interval = n.Interval});
  }
  return out;
}

}  // namespace plindor::gm_services
