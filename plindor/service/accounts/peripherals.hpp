// Hand-out of merchandise redeem codes to partner services: one code of a batch per open id,
// the same code on every later ask. Stateless; one shared instance, any request thread.
#pragma once

#include "plindor/platform/orm/context.hpp"
#include "plindor/utility/serializer.hpp"

#include <string>

namespace plindor::service {

inline constexpr int kCodeRedeemUsedUp = 101;

class sPeripherals {
 public:
  utility::Response ReceiveCdk(const orm::Context& ctx, const std::string& sn, const std::string& openid) const;
};

extern const sPeripherals Peripherals;

}  // namespace plindor::service
