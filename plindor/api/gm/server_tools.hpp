// Handlers of the host clock and of the client versions relayed to the version service.
// Stateless; any request thread.
#pragma once

namespace plindor::http {
class Context;
}

namespace plindor::api {

void GetServerDate(http::Context& c);    // GET /api/gm/getServerDate
void EditServerDate(http::Context& c);   // POST /api/gm/editServerDate
void GetVersionIndex(http::Context& c);  // GET /api/gm/getVersionIndex
void VersionList(http::Context& c);      // GET /api/gm/versionList
void ReleaseVersion(http::Context& c);   // POST /api/gm/releaseVersion

}  // namespace plindor::api
