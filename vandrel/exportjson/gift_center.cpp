/*
 * Reads the gift centre pages and looks up a page's gift type by title. The three public look-ups
 * share FindGiftType and differ in the title they seek and the error line they log.
 */
#include "vandrel/exportjson/gift_center.hpp"

#include <optional>

#include "vandrel/exportjson/frame.hpp"

namespace vandrel::exportjson {

namespace {

// An empty result means no such page, which keeps it apart from a page whose type is 0; the public
// look-ups return 0 for both.
std::optional<std::int64_t> FindGiftType(const GiftCenterItems& gifts, std::string_view title) {
  for (const auto& g : gifts)
    if (g.Title == title) return g.Type;
  return std::nullopt;
}

}  // namespace

GiftCenterItems ExtractGiftCenter(const std::string& filePath) {
  GiftCenterItems pages;
  ReadTable(filePath, pages);
  return pages;
}

std::int64_t GetDailyGiftType(const GiftCenterItems& gifts) {
  if (auto t = FindGiftType(gifts, "DailyGift")) return *t;
  log::Errorln("GetDailyGiftType error");
  return 0;
}

std::int64_t GetRoleGiftType(const GiftCenterItems& gifts) {
  if (auto t = FindGiftType(gifts, "RoleGift")) return *t;
  log::Errorln("GetRoleGiftType error");
  return 0;
}

std::int64_t GetGiftType(const GiftCenterItems& gifts, std::string_view title) {
  if (auto t = FindGiftType(gifts, title)) return *t;
  log::Errorf("GetGiftType error: no gift centre page titled {}", title);
  return 0;
}

}  // namespace vandrel::exportjson
