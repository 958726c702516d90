/*
 * Answers a request with either a JSON envelope or a finished workbook. The workbook is opened
 * before any status or header is set, so a failed open can still be answered with an ordinary
 * error envelope. After that the file is copied to the body chunk by chunk.
 */
#include "plindor/api/core/excel_export.hpp"

#include "plindor/platform/log/log.hpp"
#include "plindor/utility/serializer.hpp"

#include <fstream>

namespace plindor::api {

namespace {

void StreamFile(http::Context& c, const service::ExcelDownload& download, std::ifstream& in) {
  http::BodyStream& body = c.StreamBody(download.file.size());
  std::string chunk(64 * 1024, '\0');
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    // A short last read puts the stream in a failed state, but gcount still counts its bytes: a
    // 100 KiB file gives 65536, then 36864, and then the loop ends.
    std::size_t n = static_cast<std::size_t>(in.gcount());
    if (n == 0) break;
    if (!body.Write(std::string_view(chunk.data(), n))) {
      log::Warn("excel export {}: the client took only part of the file", download.file_name);
      return;
    }
  }
}

}  // namespace

void SendExcel(http::Context& c, const service::ExcelDownload& download) {
  std::ifstream in(download.file.path(), std::ios::binary);
  if (!in) {
    utility::Render(c, utility::Err(utility::kCodeBadInput, "生成Excel表错误",
                                    Error("cannot open the workbook " + download.file.path())));
    return;
  }
  c.SetStatus(200);
  c.SetHeader("Content-Type", "application/vnd.ms-excel");
  c.SetHeader("Content-Disposition", "attachment;filename=" + download.file_name);
  // The memory the workbook's rows freed goes back with the request, through the engine.
  StreamFile(c, download, in);
}

void RenderOrSend(http::Context& c, const service::ListOrExport& answer) {
  // SendExcel writes the whole answer, so this must return before the envelope is rendered.
  if (const auto* download = std::get_if<service::ExcelDownload>(&answer)) return SendExcel(c, *download);
  utility::Render(c, std::get<utility::Response>(answer));
}

}  // namespace plindor::api
