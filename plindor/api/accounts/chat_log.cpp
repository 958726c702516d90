/*
 * Answers the two chat log views by binding and checking the form, splitting its time range into
 * two arguments and rendering the service's result. The range is dereferenced and indexed without
 * a test, which is valid only after BindChecked returned true.
 */
#include "plindor/api/accounts/chat_log.hpp"

#include "plindor/api/core/admin_bind.hpp"
#include "plindor/forms/player.hpp"
#include "plindor/service/accounts/chat_log.hpp"

namespace plindor::api {

void ChatLogPlayerList(http::Context& c) {
  forms::ChatLogPlayerListReq form;
  if (!BindChecked(c, form)) return;
  const auto& range = *form.Time;  // two Unix seconds once checked
  utility::Render(c, service::ChatLog.ChatLogPlayerList(form.Page, form.PerPage, range[0], range[1], form.AccId,
                                                        form.Name, form.Text, form.OpenId));
}

void ChatLogInfo(http::Context& c) {
  forms::ChatLogInfoReq form;
  if (!BindChecked(c, form)) return;
  const auto& range = *form.Time;
  // OpenId comes before the range here, but after it in ChatLogPlayerList.
  utility::Render(c, service::ChatLog.ChatLogInfo(form.Page, form.PerPage, form.OpenId, range[0], range[1]));
}

}  // namespace plindor::api
