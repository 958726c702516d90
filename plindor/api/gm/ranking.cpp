/*
 * Lists and clears four rankings through two templates, ListOf and ClearOf. Each public handler
 * only picks a request type and a RankingKind; the template binds the form, calls gm::Ranking with
 * that kind and renders either the result or a RenderGmFailure answer. Nothing is kept between
 * requests.
 */
#include "plindor/api/gm/ranking.hpp"

#include "plindor/api/gm/gm_answers.hpp"
#include "plindor/forms/gm.hpp"
#include "plindor/forms/http_bind.hpp"
#include "plindor/gm/ranking/ranking.hpp"
#include "plindor/utility/serializer.hpp"

#include <boost/json/value_from.hpp>

namespace plindor::api {

namespace {

// A field that does not bind counts as 0; only a value sent that does not read is refused.
template <class Form>
void ListOf(http::Context& c, gm::RankingKind kind) {
  Form form;
  if (auto e = forms::BindLoosely(c, form)) return RenderGmFailure(c, e->message);
  auto rows = gm::Ranking.List(kind, form.ServerId);
  if (!rows) return RenderGmFailure(c, rows.error().message);
  // The three leading numbers are constants, since the list is not paged here: 3 rows and 80 rows
  // get the same head, 1, 100, 1.
  forms::ListRes res{1, 100, 1, std::move(*rows)};
  utility::Render(c, utility::Response{utility::kCodeOK, boost::json::value_from(std::move(res)), "OK", {}});
}

// Form needs both a UserID and a ServerId member; a request type lacking either fails to compile
// when a handler instantiates this. The fields are read with BindJSONLoosely, where ListOf uses
// BindLoosely.
template <class Form>
void ClearOf(http::Context& c, gm::RankingKind kind) {
  Form form;
  if (auto e = forms::BindJSONLoosely(c, form)) return RenderGmFailure(c, e->message);
  if (auto r = gm::Ranking.Clear(kind, form.UserID, form.ServerId); !r) return RenderGmFailure(c, r.error().message);
  // A clear has nothing to return, so the answer carries no data.
  utility::Render(c, utility::Response{utility::kCodeOK, std::nullopt, "OK", {}});
}

}  // namespace

// Request type and kind are paired by hand in these handlers. The compiler does not check the
// pair: a wrong kind would still build, and would list or clear another ranking.
void GetIdiomRankingList(http::Context& c) { ListOf<forms::GetIdiomRankingListReq>(c, gm::RankingKind::Idiom); }
void GetBossRankingList(http::Context& c) { ListOf<forms::GetBossRankingListReq>(c, gm::RankingKind::Boss); }
void GetCurioRankingList(http::Context& c) { ListOf<forms::GetCurioRankingListReq>(c, gm::RankingKind::Curio); }
void GetPVPRankingList(http::Context& c) { ListOf<forms::GetPVPRankingListReq>(c, gm::RankingKind::Pvp); }
void ClearIdiomRank(http::Context& c) { ClearOf<forms::ClearIdiomRankReq>(c, gm::RankingKind::Idiom); }
void ClearBossRank(http::Context& c) { ClearOf<forms::ClearBossRankReq>(c, gm::RankingKind::Boss); }
void ClearCurioRank(http::Context& c) { ClearOf<forms::ClearCurioRankReq>(c, gm::RankingKind::Curio); }
void ClearPVPRank(http::Context& c) { ClearOf<forms::ClearPVPRankReq>(c, gm::RankingKind::Pvp); }

}  // namespace plindor::api
