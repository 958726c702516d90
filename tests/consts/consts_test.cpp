/*
 * Checks the tables that give codes their names, including the empty name for a code a table
 * lacks, and the order of the lists beside them.
 */
#include "plindor/consts/consts.hpp"

#include <gtest/gtest.h>

namespace plindor::consts {
namespace {

TEST(Consts, LookUpsAndMissingCodes) {
  struct Case {
    std::span<const CodeName> table;
    std::int32_t code;
    std::string_view want;
  };
  // Names are not padded to a fixed width: 9 gives morva009, but 10 gives morva0010. The code -1
  // has a status name but no tag.
  const std::vector<Case> cases = {
      {ServerMap, 9, "morva009"},
      {ServerMap, 10, "morva0010"},
      {ServerMap, 11, "morva0011"},
      {ServerMap, 12, ""},
      {ServerMap, 0, ""},
      {ChannelMap, 5, "组队频道"},
      {ChannelMap, 6, ""},
      {NoticeStatusNameMap, -1, "全部"},
      {NoticeStatusTagMap, -1, ""},
      {NoticeStatusTagMap, 4, "warning"},
      {NoticeTypeNameMap, 2, "停服广播"},
      {UserFlagMap, 0, "0老玩家不限广告次数"},
  };
  for (const auto& k : cases) EXPECT_EQ(NameOf(k.table, k.code), k.want) << k.code;
  EXPECT_TRUE(Contains(NoticeTypeNameMap, -1));
  EXPECT_FALSE(Contains(NoticeTypeNameMap, 3));
}

TEST(Consts, EveryFlagHasALabelInOrder) {
  // Equal sizes and a label for each flag leave no label over, provided no flag repeats.
  ASSERT_EQ(UserFlags.size(), UserFlagMap.size());
  for (std::size_t i = 0; i < UserFlags.size(); ++i) EXPECT_FALSE(NameOf(UserFlagMap, UserFlags[i]).empty());
  EXPECT_EQ(DeployTypeSlice.front(), "morva");
  EXPECT_EQ(DeployServLoginGroup.back(), "login");
  EXPECT_EQ(DeployServMorvaGroup.back(), "chapterSync");
}

}  // namespace
}  // namespace plindor::consts
