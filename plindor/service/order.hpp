// The payment orders of one game server: the abnormal orders (not paid) with their export, and
// the reissue that hands one order back to the game server for delivery. Stateless apart from
// the player cache; any request thread.
#pragma once

#include "plindor/forms/payment.hpp"
#include "plindor/service/excel_export.hpp"
#include "plindor/utility/serializer.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace plindor::service {

class sOrder {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  explicit sOrder(Clock now = std::chrono::system_clock::now) : now_(std::move(now)) {}

  // A page of abnormal orders, or with is_export 1 the workbook of all of them.
  ListOrExport AbnormalList(const forms::AbnormalOrderListReq& req) const;
  // Marks the order reissued and files it in the server's "mdsWaitPayment:<player>" hash.
  utility::Response AbnormalReissue(const std::string& orderId, std::int64_t serverId) const;

 private:
  Clock now_;
};

extern const sOrder Order;

}  // namespace plindor::service
