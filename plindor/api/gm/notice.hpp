// Handlers of the console's notices: the scheduled notices of the environment under
// "/api/notice/" and the in-memory notices under "/api/gm/". Any request thread.
#pragma once

namespace plindor::http {
class Context;
}

namespace plindor::api {

void NoticeList(http::Context& c);     // GET /api/notice/list
void NoticeAdd(http::Context& c);      // POST /api/notice/add
void NoticeCancel(http::Context& c);   // POST /api/notice/cancel

void GetNoticeList(http::Context& c);  // GET /api/gm/notices
void AddNotice(http::Context& c);      // POST /api/gm/notices
void DelNotice(http::Context& c);      // POST /api/gm/del_notice

}  // namespace plindor::api
