// The base settings record as the exporter reads "base_data.json" back: the game servers' view
// of the same file; the exporter uses only LimitgiftPerDayMaximum. Plain data.
#pragma once

#include <cstdint>

#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"

namespace vandrel::model {

// Holds the settings and, in JsonFields, the table that ties each JSON key to its member. Several
// members are named differently from their keys, so look a setting up through that table. Numbers
// start at 0, so a 0 alone does not show whether a setting was read.
struct BaseConfig {
  using Ints = json::Slice<std::int64_t>;
  using IntLists = json::Slice<json::Slice<std::int64_t>>;

  std::int64_t PatrolOpenLevel = 0;
  // Read from "equipment_disassemble_ratio"; a double, so a fraction such as 0.5 is kept.
  double EquipExtractRadio = 0;
  // A list rather than one price, read from "gold_not_enough".
  Ints CoinSupplyPrice;
  Ints RefreshSkillPrice;
  std::int64_t SevenTaskDayCount = 0;
  double MinAttack = 0;
  // A single number, unlike LimitGiftTypePerDayMaximum, which is a list of lists; note the small g
  // in this name.
  std::int64_t LimitgiftPerDayMaximum = 0;
  IntLists LimitGiftTypePerDayMaximum;
  std::int64_t PassBuyProgressMinimum = 0;
  std::int64_t PassBuyProgressMaximum = 0;
  Ints PassBuyProgressExpend;
  std::int64_t SynthesisEquipStar = 0;
  std::int64_t SynthesisGemLevel = 0;
  std::int64_t EndLessRoomNum = 0;
  std::int64_t AdvNoLoginIncr = 0;
  // The Dy and Wx members from here on form three pairs of the same shape, with keys that start
  // with "dy_" and "wx_".
  IntLists DyLaunchRewards;
  IntLists WxLaunchRewards;
  IntLists DyShareRewards;
  IntLists WxShareRewards;
  IntLists DyAddToDeskRewards;
  IntLists WxAddToDeskRewards;
  IntLists Revitalization;
  IntLists ClimbRefreshSkill;
  IntLists BossWarRefreshSkill;
  // The keys are "duGuiTurntable1" and "duGuiTurntable2", spelled differently from the members.
  IntLists DuiGuiPlate1;
  IntLists DuiGuiPlate2;
  IntLists PatrolMultiReward;
  IntLists SignMultiReward;
  std::int64_t ClientRequestCD = 0;
  std::int64_t ClientRequestTimes = 0;
  Ints ChangeName;
  Ints ChangeNameCost;
  std::int64_t NameMaxLength = 0;
  std::int64_t DefaultHeadSculpture = 0;
  std::int64_t DefaultHeadFrame = 0;

  // Pairs each key with a pointer to member. A tuple can hold pointers of different types, so
  // whole numbers, doubles and lists share one table. A new member needs an entry here, or code
  // that walks the table does not see it.
  static constexpr auto JsonFields() {
    using B = BaseConfig;
    // Entries follow the order of the members, which makes a missing one easy to spot. Keys mix
    // snake case and camel case and belong to the file's format: a member can be renamed without
    // touching the file, a key cannot.
    return std::tuple{
        json::Field{"patrol_open_level", &B::PatrolOpenLevel},
        json::Field{"equipment_disassemble_ratio", &B::EquipExtractRadio},
        json::Field{"gold_not_enough", &B::CoinSupplyPrice},
        json::Field{"refresh_skill_price", &B::RefreshSkillPrice},
        json::Field{"seven_days_activity_time", &B::SevenTaskDayCount},
        json::Field{"attack_compensate", &B::MinAttack},
        json::Field{"limitgift_per_day_maximum", &B::LimitgiftPerDayMaximum},
        json::Field{"limitGiftTypePerDayMaximum", &B::LimitGiftTypePerDayMaximum},
        json::Field{"pass_buy_progress_minimum", &B::PassBuyProgressMinimum},
        json::Field{"pass_buy_progress_maximum", &B::PassBuyProgressMaximum},
        json::Field{"pass_buy_progress_expend", &B::PassBuyProgressExpend},
        json::Field{"one_touch_synthesis_equip", &B::SynthesisEquipStar},
        json::Field{"one_touch_synthesis_gemstone", &B::SynthesisGemLevel},
        json::Field{"room_num", &B::EndLessRoomNum},
        json::Field{"not_logged_in_ad_num", &B::AdvNoLoginIncr},
        json::Field{"dy_startGameReward", &B::DyLaunchRewards},
        json::Field{"wx_startGameReward", &B::WxLaunchRewards},
        json::Field{"dy_shareVideoReward", &B::DyShareRewards},
        json::Field{"wx_shareVideoReward", &B::WxShareRewards},
        json::Field{"dy_addReward", &B::DyAddToDeskRewards},
        json::Field{"wx_addReward", &B::WxAddToDeskRewards},
        json::Field{"revitalization", &B::Revitalization},
        json::Field{"climbRefreshSkill", &B::ClimbRefreshSkill},
        json::Field{"bossWarRefreshSkill", &B::BossWarRefreshSkill},
        json::Field{"duGuiTurntable1", &B::DuiGuiPlate1},
        json::Field{"duGuiTurntable2", &B::DuiGuiPlate2},
        json::Field{"patrolMultipleReward", &B::PatrolMultiReward},
        json::Field{"signMultipleReward", &B::SignMultiReward},
        json::Field{"clientRequestCD", &B::ClientRequestCD},
        json::Field{"clientRequestTimes", &B::ClientRequestTimes},
        json::Field{"changeName", &B::ChangeName},
        json::Field{"changeNameCost", &B::ChangeNameCost},
        json::Field{"nameMaxLength", &B::NameMaxLength},
        json::Field{"defaultHeadSculpture", &B::DefaultHeadSculpture},
        json::Field{"defaultHeadFrame", &B::DefaultHeadFrame},
    };
  }
};

}  // namespace vandrel::model
