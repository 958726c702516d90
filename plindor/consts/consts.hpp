// Fixed tables that name codes for the console and for file paths: chat channels, notice states
// and types, player flags, deployable server types and their services, game-server folder names.
// Constant data, readable from any thread; a code missing from a table reads as the empty text.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace plindor::consts {

struct CodeName {
  std::int32_t code;
  std::string_view name;
};

// The name of `code` in the table, or the empty text.
constexpr std::string_view NameOf(std::span<const CodeName> table, std::int32_t code) {
  for (const auto& e : table)
    if (e.code == code) return e.name;
  return {};
}

constexpr bool Contains(std::span<const CodeName> table, std::int32_t code) {
  for (const auto& e : table)
    if (e.code == code) return true;
  return false;
}

// Chat channel number -> name.
inline constexpr std::array<CodeName, 5> ChannelMap{{
    {1, "系统频道"},
    {2, "世界频道"},
    {3, "联盟频道"},
    {4, "跨服频道"},
    {5, "组队频道"},
}};

// Notice state -> name.
inline constexpr std::array<CodeName, 5> NoticeStatusNameMap{{
    {-1, "全部"},
    {1, "运行中"},
    {2, "已结束"},
    {3, "已终止"},
    {4, "未开始"},
}};

// Notice state -> display tag of the console; "all" (-1) has none.
inline constexpr std::array<CodeName, 4> NoticeStatusTagMap{{
    {1, "info"},
    {2, "default"},
    {3, "error"},
    {4, "warning"},
}};

// Notice type -> name; also the notice types a new notice may have.
inline constexpr std::array<CodeName, 3> NoticeTypeNameMap{{
    {-1, "全部"},
    {1, "普通广播"},
    {2, "停服广播"},
}};

// Player flags in the order the console offers them, and their labels.
inline constexpr std::array<std::int32_t, 5> UserFlags{0, 1, 2, 3, 4};
inline constexpr std::array<CodeName, 5> UserFlagMap{{
    {0, "0老玩家不限广告次数"},
    {1, "1刷技能不限广告次数"},
    {2, "2刷技能限制广告次数"},
    {3, "3不限关卡钻石刷技能"},
    {4, "4限制关卡钻石刷技能"},
}};

// Deployable server types, in order.
inline constexpr std::array<std::string_view, 5> DeployTypeSlice{"morva", "login", "chaptermatch", "chaptersync",
                                                                 "mproom"};
// Services of a login server deployment.
inline constexpr std::array<std::string_view, 2> DeployServLoginGroup{"vandrel", "login"};
// Services of every other deployment type.
inline constexpr std::array<std::string_view, 9> DeployServMorvaGroup{
    "vandrel", "store", "world", "archive", "chapter", "mproom", "gate", "chapterMatch", "chapterSync"};

// Game server id -> server name; 10 and 11 carry four digits after the word.
inline constexpr std::array<CodeName, 11> ServerMap{{
    {1, "morva001"},
    {2, "morva002"},
    {3, "morva003"},
    {4, "morva004"},
    {5, "morva005"},
    {6, "morva006"},
    {7, "morva007"},
    {8, "morva008"},
    {9, "morva009"},
    {10, "morva0010"},
    {11, "morva0011"},
}};

}  // namespace plindor::consts
