/*
 * Answers HTTP requests as both wallet platforms and their token services, choosing the handler by
 * exact path. A wallet call is parsed, its signature recomputed and its token compared with the
 * last one set; it is then recorded and takes the next scripted step, if there is one. Without a
 * step the checks decide the error code. TokenReply issues the tokens that Wallet accepts, so a
 * client fetches one before it pays, unless Accept has set it. Scripts, tokens, paid bills and the
 * record share mutex_, which is released during a scripted delay.
 */
#include "tests/support/pay_double.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <thread>

namespace testsupport {

namespace json = boost::json;

namespace {

// Gives the MAC as lowercase hex, high half of each byte first: SHA-256's 32 bytes become 64
// characters, and a byte 0xA7 becomes "a7".
std::string Hmac(const std::string& msg, const std::string& key) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(msg.data()),
       msg.size(), mac, &len);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(kHex[mac[i] >> 4]);
    out.push_back(kHex[mac[i] & 15]);
  }
  return out;
}

// The platforms' rule: every text or integer field but the signature itself, sorted, then the
// fixed tail.
std::string Expected(const json::object& body, const std::string& sig_key, const std::string& uri,
                     const std::string* wx_secret, const std::string& key) {
  std::vector<std::string> parts;
  for (const auto& kv : body) {
    std::string k(kv.key());
    if (k == sig_key || k == "access_token ") continue;
    if (kv.value().is_string()) parts.push_back(k + "=" + std::string(kv.value().as_string()));
    if (kv.value().is_int64()) parts.push_back(k + "=" + std::to_string(kv.value().as_int64()));
  }
  std::sort(parts.begin(), parts.end());
  // Added after the sort so that the tail stays last: {"b":2,"a":"x"} with uri "/p" and no
  // wx_secret gives a=x&b=2&org_loc=/p&method=POST.
  parts.push_back("org_loc=" + uri);
  parts.push_back("method=POST");
  if (wx_secret) parts.push_back("secret=" + *wx_secret);
  std::string text;
  for (const auto& p : parts) text += (text.empty() ? "" : "&") + p;
  return Hmac(text, key);
}

// Compares whole names and decodes no percent escapes: in "a=1&access_token=t" the second part
// starts at 4 and gives "t". A missing key and an empty value both give "".
std::string QueryValue(const std::string& query, const std::string& key) {
  std::size_t at = 0;
  while (at <= query.size()) {
    std::size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    std::string part = query.substr(at, end - at);
    if (part.starts_with(key + "=")) return part.substr(key.size() + 1);
    at = end + 1;
  }
  return "";
}

Reply PayJson(const json::object& o) { return Reply{200, "OK", {{"Content-Type", "application/json"}}, json::serialize(o)}; }

}  // namespace

PayDouble::PayDouble(PaySecrets secrets) : secrets_(std::move(secrets)) {
  // Created once the other members exist, since the handler uses them. server_ is also declared
  // last, so it is destroyed first, while they are still there.
  server_ = std::make_unique<HttpDouble>([this](const RecordedRequest& r) { return Handle(r); });
}

void PayDouble::Script(PayEndpoint e, std::vector<PayStep> steps) {
  std::lock_guard lock(mutex_);
  auto& q = scripts_[e];
  q.insert(q.end(), steps.begin(), steps.end());
}

void PayDouble::Accept(int platform, const std::string& t) {
  std::lock_guard lock(mutex_);
  (platform == 1 ? wx_token_ : dy_token_) = t;
}

std::vector<PaySeen> PayDouble::Seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

std::vector<PaySeen> PayDouble::Seen(PayEndpoint e) const {
  std::vector<PaySeen> out;
  // Seen() locks and copies, so this method must not hold mutex_ itself: a std::mutex can't be
  // locked twice by one thread.
  for (auto& s : Seen()) {
    if (s.endpoint == e) out.push_back(s);
  }
  return out;
}

Reply PayDouble::Handle(const RecordedRequest& r) {
  if (r.path == "/cgi-bin/midas/getbalance") return Wallet(PayEndpoint::WxBalance, r);
  if (r.path == "/cgi-bin/midas/pay") return Wallet(PayEndpoint::WxPay, r);
  if (r.path == "/api/apps/game/wallet/get_balance") return Wallet(PayEndpoint::DyBalance, r);
  if (r.path == "/api/apps/game/wallet/game_pay") return Wallet(PayEndpoint::DyPay, r);
  if (r.path == "/wx/queryAccessToken/") return TokenReply(PayEndpoint::WxToken, r);
  if (r.path == "/dy/queryAccessToken/") return TokenReply(PayEndpoint::DyToken, r);
  return Reply{404, "Not Found", {}, "no such endpoint"};
}

Reply PayDouble::Wallet(PayEndpoint e, const RecordedRequest& r) {
  bool wx = e == PayEndpoint::WxBalance || e == PayEndpoint::WxPay;
  bool pay = e == PayEndpoint::WxPay || e == PayEndpoint::DyPay;
  PaySeen seen{e, r};
  boost::system::error_code ec;
  json::value v = json::parse(r.body, ec);
  // A body that doesn't parse or isn't an object counts as empty, so it has no signature and fails
  // the check below instead of throwing.
  json::object body = !ec && v.is_object() ? v.as_object() : json::object{};
  std::optional<PayStep> step;
  {
    std::lock_guard lock(mutex_);
    if (wx) {
      seen.token = QueryValue(r.query, "access_token");
      seen.signature_ok = body.contains("sig") && body.at("sig").is_string() &&
                          body.at("sig").as_string() == Expected(body, "sig", r.path, &secrets_.wx_secret,
                                                                 secrets_.wx_secret);
    } else {
      if (auto* t = body.if_contains("access_token"); t && t->is_string()) seen.token = std::string(t->as_string());
      seen.signature_ok = body.contains("mp_sig") && body.at("mp_sig").is_string() &&
                          body.at("mp_sig").as_string() == Expected(body, "mp_sig", r.path, nullptr, secrets_.dy_secret);
    }
    const std::string& issued = wx ? wx_token_ : dy_token_;
    // Until a token is issued or accepted this stays false, even for a call that carries none.
    seen.token_ok = !issued.empty() && seen.token == issued;
    // Recorded before the delay, so a test can see the call while its answer is held back.
    seen_.push_back(seen);
    auto& q = scripts_[e];
    if (!q.empty()) {
      step = q.front();
      q.pop_front();
    }
  }
  if (step && step->delay.count() > 0) std::this_thread::sleep_for(step->delay);
  // This return and the next come before the payment step, so a scripted failure status or raw
  // body leaves balance and paid_ as they were.
  if (step && step->status != 200) return Reply{step->status, "Error", {}, step->raw_body.value_or("{}")};
  if (step && step->raw_body) return Reply{200, "OK", {}, *step->raw_body};

  json::object out;
  // A scripted errcode overrides both checks: a scripted 0 accepts a wrongly signed call and lets
  // it pay.
  if (step && step->errcode) {
    out["errcode"] = *step->errcode;
    out["errmsg"] = step->errmsg;
  } else if (!seen.signature_ok) {
    out["errcode"] = 90010;
    out["errmsg"] = "sig error";
  } else if (!seen.token_ok) {
    out["errcode"] = wx ? 40001 : 90017;
    out["errmsg"] = "invalid access_token";
  } else {
    out["errcode"] = 0;
    out["errmsg"] = "ok";
  }
  std::lock_guard lock(mutex_);
  if (pay) {
    // A bill number is paid once, however often it is sent: that is what the retries rely on.
    if (out["errcode"].as_int64() == 0 && body.contains("amt") && body.at("amt").is_int64() &&
        body.contains("bill_no") && body.at("bill_no").is_string() &&
        paid_.insert(std::string(body.at("bill_no").as_string())).second) {
      // With balance 1000 and amt 30, the first call for a bill leaves 970; a repeat finds the
      // number in paid_ and reports 970 again. The insert comes last in the condition, so a
      // refused call doesn't use up its number.
      balance -= body.at("amt").as_int64();
    }
    out["bill_no"] = body.contains("bill_no") && body.at("bill_no").is_string()
                         ? "B" + std::string(body.at("bill_no").as_string())
                         : "";
    // A scripted balance shows only in this reply; the member keeps its value.
    out["balance"] = step && step->balance ? *step->balance : balance;
    out["used_gen_amt"] = 0;
  } else {
    out["balance"] = step && step->balance ? *step->balance : balance;
    out["gen_balance"] = 0;
    out["first_save"] = 0;
    out["save_amt"] = 0;
    out["save_sum"] = 0;
    out["cost_sum"] = 0;
    out["present_sum"] = 0;
  }
  return PayJson(out);
}

Reply PayDouble::TokenReply(PayEndpoint e, const RecordedRequest& r) {
  std::optional<PayStep> step;
  json::object data;
  {
    std::lock_guard lock(mutex_);
    seen_.push_back(PaySeen{e, r});
    auto& q = scripts_[e];
    if (!q.empty()) {
      step = q.front();
      q.pop_front();
    }
    if (!step || !step->empty_token) {
      // One counter serves both platforms: a wx call and then a dy call give "wx-1" and "dy-2",
      // with expired_at 2000000001 and 2000000002. The new token replaces the accepted one here,
      // before the delay and even when raw_body hides it.
      std::string t = (e == PayEndpoint::WxToken ? "wx-" : "dy-") + std::to_string(++issued_);
      (e == PayEndpoint::WxToken ? wx_token_ : dy_token_) = t;
      data["access_token"] = t;
      // Far ahead, and tied to the token so a test can tell a torn pair.
      data["expired_at"] = std::int64_t{2000000000} + issued_;
    } else {
      // The token accepted so far stays in force.
      data["access_token"] = "";
      data["expired_at"] = 0;
    }
  }
  if (step && step->delay.count() > 0) std::this_thread::sleep_for(step->delay);
  if (step && step->raw_body) return Reply{step->status, "OK", {}, *step->raw_body};
  json::object out;
  out["code"] = 0;
  out["msg"] = "";
  out["data"] = data;
  return PayJson(out);
}

}  // namespace testsupport
