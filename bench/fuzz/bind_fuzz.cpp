// Arbitrary bytes into the binders. The first byte picks the binding way, the method and the
// content type; the rest splits at the first NUL into the query string and the body. Every form
// that binds is checked and written back as JSON; a failure must say what failed.
#include "plindor/forms/checker.hpp"
#include "plindor/forms/core.hpp"
#include "plindor/forms/deploy.hpp"
#include "plindor/forms/gm.hpp"
#include "plindor/forms/payment.hpp"
#include "plindor/forms/player.hpp"
#include "plindor/platform/json/write.hpp"

#include <boost/json/value_from.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

namespace f = plindor::forms;
using plindor::bind::Input;
using plindor::bind::Way;

template <class Form>
void Exercise(const Input& in, Way way) {
  Form form;
  auto err = BindForm(in, way, form);
  if (err) {
    if (err->message.empty()) std::abort();
    if (err->kind == plindor::bind::BindError::Kind::Fields && err->fields.empty()) std::abort();
    return;
  }
  if constexpr (f::Checker<Form>) {
    if (auto check = form.Check(); check && check->message.empty()) std::abort();
  }
  std::string json = plindor::json::Serialize(boost::json::value_from(form));
  if (json.empty() || json.front() != '{') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::string_view kTypes[] = {
      "application/json", "application/x-www-form-urlencoded", "multipart/form-data; boundary=B",
      "text/plain", ""};
  const std::uint8_t pick = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t nul = rest.find('\0');
  Input in;
  in.method = (pick & 1) ? "POST" : "GET";
  in.content_type = kTypes[(pick >> 1) % std::size(kTypes)];
  in.query = rest.substr(0, nul);
  in.body = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  Way way = static_cast<Way>((pick >> 4) % 3);

  Exercise<f::UserLoginReq>(in, way);
  Exercise<f::UserAccountListReq>(in, way);
  Exercise<f::ChatReportListReq>(in, way);
  Exercise<f::OrderListReq>(in, way);
  Exercise<f::RechargeRankingReq>(in, way);
  Exercise<f::ConsumptionStatisticsReq>(in, way);
  Exercise<f::ChangedLogsListReq>(in, way);
  Exercise<f::FightingExportReq>(in, way);
  Exercise<f::EmailItemReq>(in, way);
  Exercise<f::NoticeV2AddReq>(in, way);
  Exercise<f::AlarmCheatingReq>(in, way);
  Exercise<f::DeployTaskReq>(in, way);
  Exercise<f::EditWhiteListServerReq>(in, way);
  Exercise<f::AdminRoleEditReq>(in, way);
  return 0;
}
