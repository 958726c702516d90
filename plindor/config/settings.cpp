/*
 * Defines the working directory and small name tables, filled during static initialisation.
 */
#include "plindor/config/settings.hpp"

#include <filesystem>

namespace plindor::config {

const std::string RootPtah = [] {
  // The error_code overload reports failure without throwing; an exception during static
  // initialisation would end the process.
  std::error_code ec;
  auto dir = std::filesystem::current_path(ec);
  return ec ? std::string() : dir.string();
}();

const std::map<int, std::string> AuthMenuMap = {{10, "ChatLog"}};

const std::map<std::int64_t, std::string> GemTypeMap = {
    {1, "攻击宝石"}, {2, "减伤宝石"}, {3, "生命宝石"}, {4, "暴击宝石"}, {5, "暴伤宝石"}, {6, "换弹宝石"},
};

const std::map<std::int64_t, std::string> GemPartMap = {
    {1, "武器"}, {2, "头盔"}, {3, "护甲"}, {4, "配饰"}, {5, "手套"}, {6, "戒指"},
};

}  // namespace plindor::config
