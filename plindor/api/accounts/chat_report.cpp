#include "plindor/api/accounts/chat_report.hpp"

#include "plindor/api/core/admin_bind.hpp"
#include "plindor/api/core/excel_export.hpp"
#include "plindor/forms/player.hpp"
#include "plindor/platform/http/disposition.hpp"
#include "plindor/service/accounts/chat_report.hpp"

#include <boost/json/object.hpp>

namespace plindor::api {

namespace {

// The file as the answer's body, its head sent just before the first byte.
class AnswerSink : public service::LogFileSink {
 public:
  explicit AnswerSink(http::Context& c) : c_(c) {}
  bool Begin(std::string_view file_name, std::int64_t length) override {
    c_.SetStatus(200);
    c_.SetHeader("Content-Disposition", http::AttachmentDisposition(file_name));
    c_.SetHeader("Content-Type", "application/octet-stream");
    body_ = &c_.StreamBody(static_cast<std::uint64_t>(length));
    return true;
  }
  bool Write(std::string_view bytes) override { return body_ && body_->Write(bytes); }

 private:
  http::Context& c_;
  http::BodyStream* body_ = nullptr;
};

void PlainFailure(http::Context& c, int status, const std::string& msg) {
  utility::RenderJson(c, boost::json::object{{"msg", msg}});
  c.SetStatus(status);
}

}  // namespace

void ChatReportList(http::Context& c) {
  forms::ChatReportListReq form;
  if (!BindChecked(c, form)) return;
  RenderOrSend(c, service::ChatReport.List(form));
}

void ChatLogList(http::Context& c) {
  forms::ChatLogListReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::ChatReport.LogList(form));
}

void DownloadChatLog(http::Context& c) {
  forms::DownloadChatLogReq form;
  if (auto e = forms::Bind(c, form)) {
    utility::Render(c, ErrorResponse(*e));
    c.SetStatus(403);
    return;
  }
  // A key the report list never hands out is the client's fault, answered as a bind error is
  // (the envelope with 403), not with the 500 of a store that failed.
  if (form.Path.empty() || !service::IsChatLogKey(form.Path)) {
    utility::Render(c, utility::Err(utility::kCodeBadInput, "参数错误"));
    c.SetStatus(403);
    return;
  }
  AnswerSink sink(c);
  if (auto failure = service::ChatReport.DownloadLog(form, sink)) PlainFailure(c, 500, *failure);
}

void ChatMsgList(http::Context& c) {
  forms::ChatMsgListReq form;
  if (!BindChecked(c, form)) return;
  utility::Render(c, service::ChatReport.ChatMsgList(form));
}

}  // namespace plindor::api
