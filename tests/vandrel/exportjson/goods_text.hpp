// A goods record in a short text form for test expectations: the fields the gift converters
// fill, by name, zero fields left out. Pure functions.
#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>

#include "vandrel/platform/textform/textform.hpp"
#include "vandrel/quorvel/morva/model/sales_goods.hpp"

namespace vandrel::exportjson {

inline std::string GoodsText(const model::SalesGoods& g) {
  std::string out = fmt::format("id={} cost={}", g.ID, textform::Text(g.Cost));
  auto add = [&](const char* name, std::int64_t v) {
    if (v != 0) out += fmt::format(" {}={}", name, v);
  };
  add("type", g.GoodsType);
  add("ad", g.AdDayTimes);
  add("total", g.TotalTimes);
  add("cd", g.AdCoolDown);
  add("plat", g.PlatGroup);
  add("start", g.StartTime);
  add("end", g.EndTime);
  add("group", g.GiftGroupID);
  add("serial", g.SerialID);
  if (!g.Materials.IsNil()) out += " items=" + textform::Text(g.Materials);
  if (!g.Equipments.IsNil()) out += " equips=" + textform::Text(g.Equipments);
  return out;
}

inline std::vector<std::string> GoodsTexts(const model::GoodsList& goods) {
  std::vector<std::string> out;
  for (const auto& g : goods) out.push_back(GoodsText(*g));
  return out;
}

}  // namespace vandrel::exportjson
