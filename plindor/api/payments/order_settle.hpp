// Handlers of the wallet balances, the settlement and the settlement list. Stateless; any
// request thread.
#pragma once

#include "plindor/platform/http/context.hpp"

namespace plindor::api {

void MsdBalance(http::Context& c);       // GET /api/gm/msdBalance
void GetBalance(http::Context& c);       // GET /api/gm/balance
void MsdSettle(http::Context& c);        // POST /api/gm/msdSettle
void OrderSettleList(http::Context& c);  // GET /api/gm/orderSettleList

}  // namespace plindor::api
