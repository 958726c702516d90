// The streamed answer of the Excel exports: status 200, "application/vnd.ms-excel",
// "attachment;filename=<name>" and the workbook file as the body, nothing after it. A failure
// once the headers have gone out is not reported (the client sees the body cut short).
// Per request.
#pragma once

#include "plindor/platform/http/context.hpp"
#include "plindor/service/core/excel_export.hpp"

namespace plindor::api {

void SendExcel(http::Context& c, const service::ExcelDownload& download);

// The envelope, or the workbook.
void RenderOrSend(http::Context& c, const service::ListOrExport& answer);

}  // namespace plindor::api
