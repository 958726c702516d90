/*
 * Gives the SELECT that a read of all the statement's rows would send, with deferred scopes
 * applied on a copy first.
 */
#include "plindor/platform/orm/db.hpp"
#include "plindor/platform/orm/db_render.hpp"
#include "plindor/platform/orm/id_list.hpp"
#include "plindor/platform/orm/sql_log.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace plindor::orm {

using namespace db_detail;


Expr DB::ToSelect() const {
  DB d = Finalized();
  const State& s = S(d.state_);
  return RenderOf(d, s).Select(s.order, s.limit, s.offset);
}

}  // namespace plindor::orm
