/*
 * Serves battle log queries: the list and the export copy their checked form into a
 * service::FightingFilter, while the payload handler reads a single query parameter without a
 * form. List and export fill the same filter but take its event_at from different form fields.
 */
#include "plindor/api/accounts/fighting.hpp"

#include "plindor/api/core/admin_bind.hpp"
#include "plindor/api/core/excel_export.hpp"
#include "plindor/forms/player.hpp"
#include "plindor/platform/log/log.hpp"
#include "plindor/service/accounts/fighting.hpp"

namespace plindor::api {

void FightingList(http::Context& c) {
  forms::FightingListReq form;
  if (!BindChecked(c, form)) return;
  // An absent EventAt becomes an empty vector, so the filter holds a vector either way.
  service::FightingFilter filter{.id = form.Id, .user_id = form.UserId, .chapter_id = form.ChapterId,
                                 .difficulty = form.Difficulty, .event_at = form.EventAt.value_or(std::vector<std::int64_t>{})};
  utility::Render(c, service::Fighting.List(orm::Context(), form.Page, form.PerPage, filter));
}

void FightingExtra(http::Context& c) {
  std::string extra = c.Query("extra_path");
  // With no form there is no check to rely on, so an empty or missing extra_path is refused here,
  // before the service is called.
  if (extra.empty()) return utility::Render(c, ErrorResponse(Error("参数错误")));
  utility::Render(c, service::Fighting.GetExtra(orm::Context(), extra));
}

void FightingExport(http::Context& c) {
  forms::FightingExportReq form;
  if (!BindChecked(c, form)) return;
  // EventStamp is indexed at 0 and 1 here, so the line must come after the check.
  log::Warn("FightingExport req:{{Id:{} UserId:{} ChapterId:{} Difficulty:{} EventAt:{} EventStamp:[{} {}]}}", form.Id,
            form.UserId, form.ChapterId, form.Difficulty, form.EventAt, form.EventStamp[0], form.EventStamp[1]);
  // event_at takes the EventStamp pair, not the EventAt that was sent.
  service::FightingFilter filter{.id = form.Id, .user_id = form.UserId, .chapter_id = form.ChapterId,
                                 .difficulty = form.Difficulty, .event_at = form.EventStamp};
  RenderOrSend(c, service::Fighting.Export(orm::Context(), filter));
}

}  // namespace plindor::api
