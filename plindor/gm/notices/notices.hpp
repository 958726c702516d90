// The in-memory notices of the GM console: the notice map of the data package seen as the
// console's list. Thread-safe (the map's own lock).
#pragma once

#include "plindor/forms/notice_item.hpp"

#include <vector>

namespace plindor::gm_services {

// Every notice of the map, in the map's order; the map's total bound keeps the list small.
std::vector<forms::NoticeItem> GetNoticeList();

}  // namespace plindor::gm_services
