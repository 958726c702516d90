/*
 * Checks each alarm query's form, then renders the gm function's reply unchanged; the attribute
 * list makes no lookup.
 */
#include "plindor/api/gm/alarm.hpp"

#include "plindor/api/core/admin_bind.hpp"
#include "plindor/gm/alarm/alarm.hpp"

#include <boost/json/value_from.hpp>

namespace plindor::api {

void AlarmGameDataList(http::Context& c) {
  forms::AlarmGameDataListReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, gm::AlarmGameDataList(form));
}

void AlarmCheatingList(http::Context& c) {
  forms::AlarmCheatingReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, gm::AlarmCheatingList(form));
}

void AlarmAttrList(http::Context& c) {
  forms::AlarmAttrReq form;
  if (!BindChecked(c, form)) return;
  // Three zeros and a null list make up the fixed reply, sent only once the form has passed.
  forms::ListRes res{0, 0, 0, nullptr};
  utility::Render(c, utility::Response{utility::kCodeOK, boost::json::value_from(std::move(res)), "OK", {}});
}

}  // namespace plindor::api
