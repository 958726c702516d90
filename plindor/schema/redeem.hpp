// Claims of redeem codes: one code of a campaign per open id, recorded as a receipt. Claims of
// one campaign are serialised by a named lock of the campaign held over a transaction that
// re-checks the receipt, so no code goes to two open ids and no open id gets two codes, and
// claims of other campaigns do not wait. Safe from any thread; every call runs on the handle
// it is given.
#pragma once

#include "plindor/platform/error.hpp"
#include "plindor/platform/orm/db.hpp"
#include "plindor/schema/model/redeem_code.hpp"

#include <cstdint>
#include <expected>
#include <string>

namespace plindor::schema {

// Why a claim answered no code; the caller words each for its answer.
enum class RedeemFailure {
  ReceiptQuery,   // the receipts could not be read
  CodeQuery,      // the code of an existing receipt could not be read
  CodeGone,       // the code of an existing receipt no longer exists
  FreeCodeQuery,  // the campaign's codes could not be read
  UsedUp,         // no code of the campaign is free (or the campaign has none)
  Record,         // the receipt could not be written
};

struct RedeemClaimError {
  RedeemFailure kind;
  Error error;  // the database's error; empty for CodeGone and UsedUp
};

// The code the open id holds for the campaign, or a free one (`times` above 0 and no receipt)
// recorded for it at `now` (Unix seconds). A code's own columns are never changed.
std::expected<model::RedeemCode, RedeemClaimError> ClaimRedeemCode(const orm::DB& db, const std::string& sn,
                                                                   const std::string& openid, std::int64_t now);

}  // namespace plindor::schema
