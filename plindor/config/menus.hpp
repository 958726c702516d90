// The operation name of every POST route (full path -> name), used to name the recorded
// operations, and the start-up check that every registered POST route has one. Constant data;
// any thread may read it.
#pragma once

#include "plindor/platform/http/router.hpp"

#include <array>
#include <span>
#include <string_view>

namespace plindor::config {

struct Menu {
  std::string_view path;
  std::string_view name;
};

extern const std::array<Menu, 72> menus;

// The operation name of the path, or the empty text.
std::string_view MenuName(std::string_view path);

// Panics with "菜单未绑定名称:<path>" at the first POST route whose path has no operation name.
void CheckMenus(std::span<const http::RouteInfo> routes);

}  // namespace plindor::config
