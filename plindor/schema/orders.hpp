// Rules of the payment orders of table orders: which status counts as paid, and the labels that
// the lists and exports show for a status or a platform. Constant data and pure functions; safe
// from any thread.
#pragma once

#include "plindor/consts/consts.hpp"
#include "plindor/platform/orm/expr.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace plindor::schema {

// The one status that counts as paid money: every sum, payer count and ranking over orders
// takes these rows alone. Status 3 shows the paid label but is never summed.
inline constexpr std::int32_t kOrderPaid = 1;

inline constexpr std::array<consts::CodeName, 9> OrderStatusNames{{
    {0, "无状态"},
    {1, "支付成功"},
    {2, "支付取消"},
    {3, "支付成功"},
    {4, "余额不足"},
    {5, "测试订单"},
    {6, "无可分配订单"},
    {90, "支付超时"},
    {91, "其他异常状态"},
}};

// The label of a payment status; "未知状态" for a status without one.
std::string_view OrderStatusLabel(std::int32_t status);
// "安卓" for platform 1, "苹果" for every other value.
std::string_view OrderPlatformLabel(std::int32_t platform);

// `status` = 1 on orders, qualified by `qualifier` (an alias) or the table's own name.
orm::Cond PaidOrders(std::string_view qualifier = {});

}  // namespace plindor::schema
