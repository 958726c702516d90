/*
 * Each handler binds and checks its form, then renders what the channel service returns; when
 * BindChecked returns false, the handler stops without rendering anything itself.
 */
#include "plindor/api/core/channel.hpp"

#include "plindor/api/core/admin_bind.hpp"
#include "plindor/service/core/channel.hpp"

namespace plindor::api {

void ChannelStat(http::Context& c) {
  forms::ChannelStatReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::Channel.Stat(form));
}

void ChannelStatEdit(http::Context& c) {
  forms::ChannelStatEditReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::Channel.Edit(form));
}

}  // namespace plindor::api
