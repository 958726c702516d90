/*
 * Provides the JSON implementation for NoticeItem, whose keys the header lists.
 */
#include "plindor/forms/notice_item.hpp"

#include "plindor/platform/bind/define.hpp"

namespace plindor::forms {

PLINDOR_JSON_IMPL(NoticeItem)

}  // namespace plindor::forms
