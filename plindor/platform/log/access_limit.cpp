/*
 * Gives anonymous requests' access lines one process-wide bound. AdmitAccess only takes the
 * decision; refused lines come back later as counts through ReportAccessLeftOut, on the reporter
 * thread or in WriteCountsNow's caller, and become the fields of a single line.
 */
#include "plindor/platform/log/access_limit.hpp"

#include "plindor/platform/log/counted.hpp"

#include <string>

namespace plindor::log {

namespace {

// Addresses named in one line; the rest are summed.
constexpr std::size_t kAddressesNamed = 16;

void ReportAccessLeftOut(std::span<const FormLimiter::LeftOut> left, std::uint32_t per_second) {
  Access(AccessLeftOutFields(left, per_second));
}

}  // namespace

bool AdmitAccess(std::string_view address) {
  // Made once, at the first call, even with threads racing: each Make registers another bound that
  // is never freed and counts apart.
  static CountedBound& bound = CountedBound::Make(kAccessLinesPerAddress, kAccessAddressesHeld, ReportAccessLeftOut);
  return bound.Admit(address);
}

AddressCounts CountsByAddress(std::span<const FormLimiter::LeftOut> left) {
  AddressCounts out;
  std::uint64_t rest = 0;
  for (std::size_t i = 0; i < left.size(); ++i) {
    // Entries arrive largest first, so cutting by position names the biggest; of 20, the last four
    // end up as one sum "from 4 more".
    std::uint64_t& into = i < kAddressesNamed ? out.total : rest;
    // The builtin stores the wrapped sum on overflow, so the count is then pinned at the maximum.
    if (__builtin_add_overflow(into, left[i].count, &into)) into = UINT64_MAX;
    if (i >= kAddressesNamed) continue;
    if (i > 0) out.named += ", ";
    out.named += left[i].form.empty() ? std::string("(addresses past the ones told apart)") : left[i].form;
    out.named += " " + std::to_string(left[i].count);
  }
  if (left.size() > kAddressesNamed)
    out.named += ", " + std::to_string(rest) + " from " + std::to_string(left.size() - kAddressesNamed) + " more";
  if (__builtin_add_overflow(out.total, rest, &out.total)) out.total = UINT64_MAX;
  return out;
}

Fields AccessLeftOutFields(std::span<const FormLimiter::LeftOut> left, std::uint32_t per_second) {
  AddressCounts counts = CountsByAddress(left);
  return {{"msg", "access lines left out: more than " + std::to_string(per_second) +
                      " a second from one address without a logged-in administrator"},
          {"leftOut", std::to_string(counts.total)},
          {"addresses", counts.named}};
}

}  // namespace plindor::log
