/*
 * Supplies the JSON implementations for both answer types declared in the header.
 */
#include "plindor/forms/player_answers.hpp"

#include "plindor/platform/bind/define.hpp"

namespace plindor::forms {

PLINDOR_JSON_IMPL(FightingRow)
PLINDOR_JSON_IMPL(ChatMsgListRet)

}  // namespace plindor::forms
