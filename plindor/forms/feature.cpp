/*
 * Gives the feature request forms their binding code. The header declares it per form with
 * PLINDOR_FORM, and the matching line here supplies it, so define.hpp is needed only in this
 * source.
 */
#include "plindor/forms/feature.hpp"

#include "plindor/platform/bind/define.hpp"

namespace plindor::forms {

// A new form needs its PLINDOR_FORM in the header and its line here. RequiredChapterPlayerReq has
// neither, as it only serves as a base.
PLINDOR_FORM_IMPL(ChapterActivityListReq)
PLINDOR_FORM_IMPL(ChapterOrdinaryListReq)
PLINDOR_FORM_IMPL(ChapterReconnectReq)
PLINDOR_FORM_IMPL(BossReportReq)
PLINDOR_FORM_IMPL(DisconnectListReq)
PLINDOR_FORM_IMPL(DuelReportReq)
PLINDOR_FORM_IMPL(ExpeditionFloorReq)
PLINDOR_FORM_IMPL(ExpeditionReportReq)
PLINDOR_FORM_IMPL(IdiomReportReq)
PLINDOR_FORM_IMPL(LevelOutputReq)
PLINDOR_FORM_IMPL(SevenAwardReq)
PLINDOR_FORM_IMPL(SevenBasicReq)
PLINDOR_FORM_IMPL(SevenTaskReq)
PLINDOR_FORM_IMPL(GemReportReq)
PLINDOR_FORM_IMPL(GemPartStatReq)
PLINDOR_FORM_IMPL(GemStatReq)
PLINDOR_FORM_IMPL(GrandmasterDanReq)
PLINDOR_FORM_IMPL(GetGrandmasterReq)
PLINDOR_FORM_IMPL(GrandmasterReportReq)
PLINDOR_FORM_IMPL(GrandmasterMatchReq)
PLINDOR_FORM_IMPL(GrandmasterSecondsReq)
PLINDOR_FORM_IMPL(SetGrandmasterDanScoreReq)
PLINDOR_FORM_IMPL(GrandmasterWavesReq)
PLINDOR_FORM_IMPL(LimitGiftListReq)
PLINDOR_FORM_IMPL(TreasureLevelReq)
PLINDOR_FORM_IMPL(TreasureReportReq)
PLINDOR_FORM_IMPL(TreasurePlayerLevelReq)
PLINDOR_FORM_IMPL(TreasureStarReq)
PLINDOR_FORM_IMPL(TreasureChestReportReq)

}  // namespace plindor::forms
