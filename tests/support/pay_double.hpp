// A loopback double of both wallet platforms and their token services: the four wallet
// endpoints and the two token endpoints on one server. It recomputes every signature from the
// received fields and its own copy of the secrets, checks the token it issued, records every
// request and answers from per-endpoint scripts. Safe to script and read from the test thread.
#pragma once

#include "tests/support/http_double.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

enum class PayEndpoint { WxBalance, WxPay, DyBalance, DyPay, WxToken, DyToken };

// One scripted answer. Unset fields take the double's own behaviour.
struct PayStep {
  std::optional<std::int64_t> errcode;
  std::string errmsg;
  std::optional<std::int64_t> balance;
  int status = 200;
  std::optional<std::string> raw_body;      // sent as it stands
  std::chrono::milliseconds delay{0};
  bool empty_token = false;                 // token endpoints: a reply without a token
};

struct PaySeen {
  PayEndpoint endpoint;
  RecordedRequest request;
  bool signature_ok = false;  // wallet calls: the signature matches the fields and the secret
  bool token_ok = false;      // wallet calls: the token sent is the one last issued
  std::string token;          // the token the call carried
};

struct PaySecrets {
  std::string wx_secret = "midas-secret";
  std::string dy_secret = "0123456789abcdef0123456789abcdef";
};

class PayDouble {
 public:
  explicit PayDouble(PaySecrets secrets = {});
  std::string url() const { return server_->url(); }

  void Script(PayEndpoint e, std::vector<PayStep> steps);
  // Makes t the token the wallets accept for that platform (1 WeChat, 2 Douyin).
  void Accept(int platform, const std::string& t);
  std::int64_t balance = 1000;

  std::vector<PaySeen> Seen() const;
  std::vector<PaySeen> Seen(PayEndpoint e) const;

 private:
  Reply Handle(const RecordedRequest& r);
  Reply Wallet(PayEndpoint e, const RecordedRequest& r);
  Reply TokenReply(PayEndpoint e, const RecordedRequest& r);

  PaySecrets secrets_;
  mutable std::mutex mutex_;
  std::map<PayEndpoint, std::deque<PayStep>> scripts_;
  std::string wx_token_;
  std::string dy_token_;
  int issued_ = 0;
  std::set<std::string> paid_;
  std::vector<PaySeen> seen_;
  std::unique_ptr<HttpDouble> server_;
};

}  // namespace testsupport
