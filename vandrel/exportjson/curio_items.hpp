// How the antique converters make an item list of a design row ([id, amount, ...]) into a
// material. Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <memory>

#include "vandrel/exportjson/fault.hpp"
#include "vandrel/platform/json/containers.hpp"
#include "vandrel/quorvel/morva/model/curio.hpp"

namespace vandrel::exportjson {

// A list of exactly two entries, else no material.
inline model::MaterialRef ExactPair(const json::Slice<std::int64_t>& list) {
  if (list.size() != 2) return nullptr;
  return std::make_shared<model::DropMaterial>(model::DropMaterial{list[0], list[1]});
}

// The first two entries; a shorter list is a fault.
inline model::MaterialRef LeadingPair(const json::Slice<std::int64_t>& list) {
  return std::make_shared<model::DropMaterial>(model::DropMaterial{At(list, 0), At(list, 1)});
}

}  // namespace vandrel::exportjson
