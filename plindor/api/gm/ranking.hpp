// Handlers of the game servers' rankings: the four top-100 lists and the four clears. Stateless;
// any request thread.
#pragma once

namespace plindor::http {
class Context;
}

namespace plindor::api {

void GetIdiomRankingList(http::Context& c);  // GET /api/ranking/getIdiomRankingList
void GetBossRankingList(http::Context& c);   // GET /api/ranking/getBossRankingList
void GetCurioRankingList(http::Context& c);  // GET /api/ranking/getCurioRankingList
void GetPVPRankingList(http::Context& c);    // GET /api/ranking/getPVPRankingList
void ClearIdiomRank(http::Context& c);       // POST /api/ranking/clearIdiomRank
void ClearBossRank(http::Context& c);        // POST /api/ranking/clearBossRank
void ClearCurioRank(http::Context& c);       // POST /api/ranking/clearCurioRank
void ClearPVPRank(http::Context& c);         // POST /api/ranking/clearPVPRank

}  // namespace plindor::api
