/*
 * Emits the letters' JSON code and orders letter lists; Sort dereferences every pointer, so no
 * entry may be null.
 */
#include "plindor/forms/email.hpp"

#include "plindor/platform/bind/define.hpp"

#include <algorithm>

namespace plindor::forms {

PLINDOR_JSON_IMPL(EmailItemExt)
PLINDOR_JSON_IMPL(EmailItem)

bool EmailBefore(const EmailItem& a, const EmailItem& b) {
  bool pa = a.Status == kEmailPending;
  bool pb = b.Status == kEmailPending;
  if (pa != pb) return pa;
  return a.Id > b.Id;
}

// Pending 3, sent 9, pending 5 end as 5, 3, 9.
void Sort(EmailList& list) {
  std::sort(list.begin(), list.end(),
            [](const auto& a, const auto& b) { return EmailBefore(*a, *b); });
}

}  // namespace plindor::forms
