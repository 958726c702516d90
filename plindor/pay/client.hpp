// The wallet client of the two payment platforms (1 WeChat Midas, 2 Douyin): signed balance and
// pay calls, one access token per platform fetched from the token service, payment retries and
// trade numbers. A Client is safe to share between threads: its token caches have their own
// locks, held for no call; every call opens and closes its own connection.
#pragma once

#include "plindor/pay/trade_numbers.hpp"
#include "plindor/platform/error.hpp"
#include "plindor/platform/tasks/coalesce.hpp"
#include "plindor/platform/tasks/peer_bound.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace plindor::pay {

inline constexpr int kWechat = 1;
inline constexpr int kDouyin = 2;

// Reads one setting; empty when unset.
using Env = std::function<std::string(const std::string& key)>;

struct ResponseGetBalance {
  std::int64_t ErrCode = 0;
  std::string ErrMsg;
  std::int64_t Balance = 0;
  std::int64_t GenBalance = 0;
  std::int64_t FirstSave = 0;
  std::int64_t SaveAmt = 0;
  std::int64_t SaveSum = 0;
  std::int64_t CostSum = 0;
  std::int64_t PresentSum = 0;
};

struct ResponsePay {
  std::int64_t ErrCode = 0;
  std::string ErrMsg;
  std::string BillNo;
  std::int64_t Balance = 0;
  std::int64_t UsedGenAmt = 0;
};

// errcode, errmsg, bill_no, balance, used_gen_amt, in this order.
std::string ToJson(const ResponsePay& r);

// Of a body the platform answered with a status other than 200, the start kept: its bytes up to
// this bound, cut between characters.
inline constexpr std::size_t kUnreadBodyKept = 4096;

// A call's result: a reply, an error, both (a payment rejected for its token whose refresh then
// failed) or neither (a status other than 200 where the platform gives nothing to read: whether
// the call took effect is unknown). With neither, `status` is the HTTP status and `body` the
// start of what came with it (kUnreadBodyKept). Every token a payment's answer carries is masked
// in what is kept of it (`body`, and a reply's message): the one the call sent, those the client
// holds for either platform, any value of a member named like a token ("access_token",
// "accessToken"), and signed tokens by their shape.
template <class R>
struct Outcome {
  std::optional<R> reply;
  std::optional<Error> error;
  long status = 0;
  std::string body;
};

struct Token {
  std::string token;
  std::int64_t expired = 0;  // Unix seconds
};

// One platform's token and expiry, always read and replaced together.
class TokenCache {
 public:
  explicit TokenCache(std::int64_t expired = 0) : current_{{}, expired} {}
  Token Get() const {
    std::lock_guard lock(mutex_);
    return current_;
  }
  void Set(Token t) {
    std::lock_guard lock(mutex_);
    current_ = std::move(t);
  }

 private:
  mutable std::mutex mutex_;
  Token current_;
};

using Field = std::variant<std::string, std::int64_t>;
using Fields = std::vector<std::pair<std::string, Field>>;

// Lower-case hexadecimal HMAC-SHA256 of msg keyed with secret.
std::string hmacSha256(std::string_view msg, std::string_view secret);
// The fields as sorted key=value texts, then org_loc, method and (WeChat only) secret.
std::string MakeGetBalanceSig(const Fields& fields, std::string_view uri, std::string_view midas_secret);
std::string DyMakeQueryBalanceSig(const Fields& fields, std::string_view uri, std::string_view dy_secret);

// Local date and time as 14 digits, "999S", id, "U", Unix seconds modulo 65536.
std::string CreateOutTradeNo(std::int64_t id, std::chrono::sys_seconds now);
std::string CreateOutTradeNo(std::int64_t id);

// 2 when ADMIN_PLATFORM is exactly "dy", else 1.
int GetAdminPlatform(const Env& env);

struct Limits {
  std::chrono::milliseconds connect{1'000};
  std::chrono::milliseconds total{10'000};  // connect, request and reply together
  std::chrono::milliseconds retry_wait{10};
  // The bounds of the request chains calling each platform host at once; none: the process's.
  tasks::PeerBounds* hosts = nullptr;
};

class Client {
 public:
  // wx_expired: the first WeChat refresh sends it as epr (the process's start time). clock: the
  // seconds of this client's own trade numbers; none, the process's numbers, which every client
  // without a clock shares.
  Client(Env env, Limits limits, std::int64_t wx_expired, TradeNumbers::Clock clock = {});
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // A reply whose errcode is not 0 comes back as an error with the platform's message.
  Outcome<ResponseGetBalance> QueryBalanceAndCheck(int plat, const std::string& openid);
  // Up to three attempts, all with billNo; a busy answer (tasks::kPeerBusyCode: the chains
  // calling the platform's host hold its bound) is not tried again.
  Outcome<ResponsePay> PayAndCheck(int platform, const std::string& openid, const std::string& billNo,
                                   std::int64_t amt);
  Result<Token> QueryAccessToken(int plat, std::int64_t oldExpired);
  // A trade number for the player row `id` that no other payment through this client shares.
  std::string NewTradeNo(std::int64_t id) { return trade_numbers_->Next(id); }

  Outcome<ResponseGetBalance> WxQueryBalanceAndCheck(const std::string& openid);
  Outcome<ResponseGetBalance> DyQueryBalanceAndCheck(const std::string& openid);
  Outcome<ResponsePay> WxPayAndCheck(const std::string& openid, const std::string& billNo, std::int64_t amt);
  Outcome<ResponsePay> DyPayAndCheck(const std::string& openid, const std::string& billNo, std::int64_t amt);
  Outcome<ResponseGetBalance> WxQueryBalance(const std::string& openid);
  Outcome<ResponseGetBalance> DyQueryBalance(const std::string& openid);
  Outcome<ResponsePay> WxPay(const std::string& openid, const std::string& billNo, std::int64_t amt);
  Outcome<ResponsePay> DyPay(const std::string& openid, const std::string& billNo, std::int64_t amt);

  // GetAdminPlatform over this client's settings.
  int AdminPlatform() const { return GetAdminPlatform(env_); }

  Token WxToken() const { return wx_.Get(); }
  Token DyToken() const { return dy_.Get(); }

 private:
  struct Sent {
    long status = 0;
    std::string body;
  };
  Result<Sent> Send(const std::string& method, const std::string& host_key, const std::string& path,
                    const std::string& query, const std::string& body) const;
  // A pay call's answer read: `token` is the access token it carried.
  Outcome<ResponsePay> PayAnswer(const Result<Sent>& sent, const std::string& token) const;
  // The text with every token it may carry masked (see Outcome), `sent` among them.
  std::string Masked(std::string_view text, const std::string& sent) const;
  // Replaces the token `used` after the platform refused it. Calls that find it refused at the
  // same time share one fetch, and one that finds it already replaced fetches none: a token
  // service that revokes the old token with each new one would otherwise refuse all but the
  // last of them.
  bool Refresh(int plat, TokenCache& cache, const std::string& used, std::optional<Error>* failure);
  // One Douyin balance call with its reply as the platform sent it, errcode included.
  Outcome<ResponseGetBalance> DyBalanceReply(const std::string& openid);
  // The payment with retries of either platform, told apart by `route`.
  struct PayRoute;
  Outcome<ResponsePay> PayWithRetries(const PayRoute& route, const std::string& openid, const std::string& billNo,
                                      std::int64_t amt);

  Env env_;
  Limits limits_;
  TokenCache wx_;
  TokenCache dy_;
  tasks::Coalesce<Result<Token>> refreshes_;
  std::unique_ptr<TradeNumbers> own_numbers_;
  TradeNumbers* trade_numbers_;
};

// The process's client: settings from the environment, read at every call.
Client& Default();

}  // namespace plindor::pay
