#include "plindor/schema/redeem.hpp"

#include "plindor/schema/model/redeem_peripherals_received.hpp"
#include "plindor/schema/query/query.hpp"

#include <fmt/format.h>

#include <chrono>
#include <optional>

namespace plindor::schema {
namespace {

using Claim = std::expected<model::RedeemCode, RedeemClaimError>;

// How long a claim waits for the claims of its campaign ahead of it.
constexpr std::chrono::seconds kClaimWait{10};

std::unexpected<RedeemClaimError> Refuse(RedeemFailure kind, Error error = {}) {
  return std::unexpected(RedeemClaimError{kind, std::move(error)});
}

// A missing row is no error here: the claim tells it by the empty answer.
template <class R>
Result<std::optional<R>> TakeIfAny(const Result<R>& r) {
  if (r) return std::optional<R>(*r);
  if (orm::IsRecordNotFound(r.error())) return std::optional<R>();
  return std::unexpected(r.error());
}

// The code an existing receipt names, if the open id holds one; nullopt when it holds none.
std::optional<Claim> HeldCode(const query::Query& q, const std::string& sn, const std::string& openid) {
  auto rec = q.RedeemPeripheralsReceived();
  auto receipt = TakeIfAny(rec.Where(rec.Sn.Eq(sn), rec.Openid.Eq(openid)).Take());
  if (!receipt) return Refuse(RedeemFailure::ReceiptQuery, receipt.error());
  if (!*receipt) return std::nullopt;
  auto codes = q.RedeemCode();
  auto code = TakeIfAny(codes.Where(codes.ID.Eq((*receipt)->Cid)).Take());
  if (!code) return Refuse(RedeemFailure::CodeQuery, code.error());
  if (!*code) return Refuse(RedeemFailure::CodeGone);
  return std::move(**code);
}

std::size_t OpenidWidth() {
  // "varchar(128)": the receipt column's width, so an open id is refused rather than cut.
  const std::string& type = model::RedeemPeripheralsReceived::Meta().Find("openid")->sql_type;
  return std::stoul(type.substr(type.find('(') + 1));
}

}  // namespace

Claim ClaimRedeemCode(const orm::DB& db, const std::string& sn, const std::string& openid, std::int64_t now) {
  // A receipt never changes once written: an open id that holds a code needs no lock.
  if (auto held = HeldCode(query::Use(db), sn, openid)) return std::move(*held);

  std::optional<Claim> answer;
  auto run = [&](orm::DB tx) -> Result<void> {
    query::Query q(tx);
    auto codes = q.RedeemCode();
    if (auto held = HeldCode(q, sn, openid)) {
      answer = std::move(*held);
      return {};
    }
    auto rec = q.RedeemPeripheralsReceived();
    auto taken = rec.Select(rec.Cid).Where(rec.Sn.Eq(sn));
    auto free = TakeIfAny(codes.Where(codes.Sn.Eq(sn), codes.Times.Gt(0), codes.ID.NotIn(taken)).Take());
    if (!free) {
      answer = Refuse(RedeemFailure::FreeCodeQuery, free.error());
      return std::unexpected(free.error());
    }
    if (!*free) {
      answer = Refuse(RedeemFailure::UsedUp);
      return {};
    }
    static const std::size_t width = OpenidWidth();
    if (openid.size() > width) {
      Error e(fmt::format("openid longer than {} characters", width));
      answer = Refuse(RedeemFailure::Record, e);
      return std::unexpected(e);
    }
    model::RedeemPeripheralsReceived receipt;
    receipt.Sn = (*free)->Sn;
    receipt.Cid = (*free)->ID;
    receipt.Openid = openid;
    receipt.CreatedAt = now;
    if (auto r = rec.Create(receipt); !r) {
      answer = Refuse(RedeemFailure::Record, r.error());
      return r;
    }
    answer = std::move(**free);
    return {};
  };

  // The campaign's lock, not a row lock: `sn` has no index, so locking its codes would lock the
  // whole table and make every campaign wait. Taken before the first read, so the reads see
  // every receipt the claims before committed.
  const std::string lock = "redeem_code:" + sn;
  constexpr int kDeadlock = 1213;
  for (int attempt = 1;; ++attempt) {
    answer.reset();
    auto r = db.LockedTransaction(lock, kClaimWait, run);
    if (r) return std::move(*answer);  // every path that commits has its answer
    if (r.error().code == kDeadlock && attempt < 3) continue;
    if (answer && !answer->has_value()) return std::move(*answer);
    // The transaction did not start, or its commit failed: no receipt was recorded.
    return Refuse(answer ? RedeemFailure::Record : RedeemFailure::FreeCodeQuery, r.error());
  }
}

}  // namespace plindor::schema
