// Wallet balances and settlements against the payment platform of this deployment, and the list
// of recorded settlements (table orders_settle). Stateless apart from what the payment client and
// the player cache share; any request thread.
#pragma once

#include "plindor/forms/payment.hpp"
#include "plindor/pay/client.hpp"
#include "plindor/utility/serializer.hpp"

#include <cstdint>

namespace plindor::service {

// True on the production deployment (ADMIN_MODE exactly "release").
bool IsProduction();

class sOrderSettle {
 public:
  utility::Response List(const forms::OrderSettleListReq& req) const;
  // The wallet balance of a player: data {balance, openid, userId}, or {code 1, msg}.
  utility::Response Balance(pay::Client& client, std::int64_t userId) const;
  // Pays req.Balance out of the player's wallet and records the attempt; adminId is the caller.
  utility::Response Settle(pay::Client& client, const forms::MsdSettleReq& req, std::int64_t adminId) const;
};

extern const sOrderSettle OrderSettle;

}  // namespace plindor::service
