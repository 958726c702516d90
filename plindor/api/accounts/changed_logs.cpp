/*
 * Binds a request into its form, hands the form's fields to the ChangedLogs service and renders
 * what comes back. The list, statistics and ranking handlers start with BindChecked; when it
 * returns false the request has already been answered, so the handler returns without rendering
 * again. StatisticsExport stands apart: it answers by itself and calls no service.
 */
#include "plindor/api/accounts/changed_logs.hpp"

#include "plindor/api/core/admin_bind.hpp"
#include "plindor/forms/player.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/service/accounts/changed_logs.hpp"

namespace plindor::api {

void ChangedLogsList(http::Context& c) {
  forms::ChangedLogsListReq form;
  if (!BindChecked(c, form)) return;
  // Createtime is dereferenced with no test of its own, so this call has to stay behind the
  // BindChecked return.
  utility::Render(c, service::ChangedLogs.List(orm::Context(), form.Page, form.PerPage, form.ChannelId, form.UserId,
                                               form.Source, *form.Createtime, form.ServerId));
}

void ConsumptionStatistics(http::Context& c) {
  forms::ConsumptionStatisticsReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::ChangedLogs.Statistics(orm::Context(), form.ChannelId, form.Type, form.Source, form.Date,
                                                     form.ServerId));
}

void DiamondRanking(http::Context& c) {
  forms::DiamondRankingReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::ChangedLogs.DiamondRanking(orm::Context(), form.Page, form.PerPage, form.Type,
                                                         form.ServerId));
}

void ItemRanking(http::Context& c) {
  forms::ItemRankingReq form;
  if (!BindChecked(c, form)) return;
  // Unlike the other service calls here this one takes no orm::Context().
  utility::Render(c, service::ChangedLogs.ItemRanking(form.Page, form.PerPage, form.Source, form.Createtime,
                                                      form.ServerId));
}

// Nothing to export yet: the answer is status 200 with no body.
void StatisticsExport(http::Context& c) {
  forms::StatisticsExportReq form;
  // Bind alone, so a Check() on this form would not be run here as BindChecked would run it.
  if (auto e = forms::Bind(c, form)) return utility::Render(c, ErrorResponse(*e));
  log::Warn("FightingExport req:{{SearchDay:{}}}", form.SearchDay);
  c.SetStatus(200);
}

}  // namespace plindor::api
