// The console's two-level menu built from menu rows, the part of it a role may open, the login
// token put into entry names, and the page options of the role editor. Pure functions of their
// arguments; thread-safe.
#pragma once

#include "plindor/forms/core_answers.hpp"
#include "plindor/forms/shared.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace plindor::service {

// One menu row as an entry (with an empty children list) and the id of its parent (0: top level).
struct MenuEntry {
  std::int32_t parent_id = 0;
  forms::Menu menu;
};

// Top-level entries, children appended in row order; an entry whose parent is not a top-level
// row goes under a placeholder that carries only the parent's id. Sorted by meta sort.
std::vector<forms::Menu> BuildMenuTree(std::vector<MenuEntry> rows);

// What a role with these page ids sees: listed top-level entries without their children (no
// list, not an empty one), and listed children under a copy of their parent (listed or not).
// No pages: the whole tree.
std::vector<forms::Menu> RoleMenu(const std::vector<forms::Menu>& tree, const std::vector<std::int32_t>& pages);

// Replaces every "{access-token}" in the names of the entries and their children.
void PutAccessToken(std::vector<forms::Menu>& tree, std::string_view token);

// The tree as selector nodes: key = id, label = meta title, one level of children.
std::vector<forms::TreeOption> MenuPageOptions(const std::vector<forms::Menu>& tree);

}  // namespace plindor::service
