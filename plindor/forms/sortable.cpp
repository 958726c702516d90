/*
 * Orders report and equipment lists in place by one integer key each, and reads a single equipment
 * entry from JSON.
 */
#include "plindor/forms/sortable.hpp"

#include "plindor/platform/bind/define.hpp"

#include <algorithm>

namespace plindor::forms {

PLINDOR_JSON_IMPL(DieInfoItem)
PLINDOR_JSON_IMPL(ChapterReconnectItem)
PLINDOR_JSON_IMPL(DropEquipment)

void Sort(DieInfoItemSlice& rows) {
  // std::sort is not stable, so rows with the same Index may come out in either order.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.Index < b.Index; });
}

void Sort(ChapterReconnectItemSlice& rows) {
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.Index < b.Index; });
}

void Sort(DropEquipmentList& list) {
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.EID < b.EID; });
}

std::optional<bind::BindError> ReadDropEquipment(const boost::json::value& v, DropEquipment& out) {
  return bind::detail::FromJson(v, out, "equipments");
}

}  // namespace plindor::forms
