/*
 * Turns the database's DECIMAL text into whole fen with integer arithmetic: SumFen has the server
 * add up a money column and passes the resulting text to ParseFen, so no sum goes through a double
 * on the way.
 */
#include "plindor/service/payments/order_money.hpp"

#include "plindor/platform/orm/scan.hpp"

#include <charconv>

namespace plindor::service {

Result<std::int64_t> ParseFen(std::string_view text) {
  if (text.empty()) return 0;
  bool negative = text.front() == '-';
  std::string_view digits = negative ? text.substr(1) : text;
  std::string_view whole = digits.substr(0, digits.find('.'));
  std::string_view fraction = whole.size() < digits.size() ? digits.substr(whole.size() + 1) : std::string_view();
  auto bad = [&] { return Fail("not an amount of money: \"" + std::string(text) + "\""); };
  if (whole.empty() && fraction.empty()) return bad();
  std::int64_t yuan = 0;
  if (!whole.empty()) {
    auto [p, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), yuan);
    // The bound leaves room for the multiplication by 100 and up to 99 fen below, so the total
    // cannot overflow.
    if (ec != std::errc() || p != whole.data() + whole.size() || yuan > INT64_MAX / 100 - 1) return bad();
  }
  std::int64_t fen = 0;
  for (std::size_t i = 0; i < fraction.size(); ++i) {
    char ch = fraction[i];
    if (ch < '0' || ch > '9') return bad();
    // Digits past the second may only be zeros: "12.300" gives 1230, "12.305" is refused rather
    // than rounded.
    if (i < 2) fen = fen * 10 + (ch - '0');
    else if (ch != '0') return bad();
  }
  // A single decimal counts tenths: "0.5" has left 5 here and must become 50 fen.
  if (fraction.size() == 1) fen *= 10;
  std::int64_t total = yuan * 100 + fen;
  return negative ? -total : total;
}

Result<std::int64_t> SumFen(const orm::DB& statement, const orm::Field& money_column) {
  std::string sum;
  auto read = statement.Select(std::vector<orm::Expr>{orm::Expr("SUM(" + money_column.Sql() + ")").As("total")}).Scan(sum);
  if (!read) return std::unexpected(read.error());
  return ParseFen(sum);
}

}  // namespace plindor::service
