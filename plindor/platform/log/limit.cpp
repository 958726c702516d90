/*
 * Holds each message form to a number of lines per second and tallies the excess. Admit opens a
 * new window whenever the second changes, finds or makes the form's Count, and either spends one
 * of its lines or adds to what was left out. TakeLeftOut hands those tallies over and LeftOutLine
 * turns them into one line of text; left_out_ tells whether there is anything to take.
 */
#include "plindor/platform/log/limit.hpp"

#include <algorithm>

#include "plindor/platform/log/format.hpp"

namespace plindor::log {

namespace {

// Forms named in one report; the rest are summed.
constexpr std::size_t kFormsNamed = 8;

std::uint64_t SumOf(std::span<const FormLimiter::LeftOut> left) {
  std::uint64_t sum = 0;
  for (const auto& l : left)
    if (__builtin_add_overflow(sum, l.count, &sum)) return UINT64_MAX;
  return sum;
}

}  // namespace

bool FormLimiter::Admit(std::string_view form, std::int64_t second, const std::function<std::string()>& example) {
  if (second != second_) {
    // A new second: forms with nothing left to report go, the others start counting afresh.
    std::erase_if(forms_, [](const auto& entry) { return entry.second.left == 0; });
    for (auto& [key, count] : forms_) count.kept = 0;
    others_.kept = 0;
    second_ = second;
  }
  Count* count = &others_;
  // The transparent Hash lets a string_view be looked up without building a string. A new form
  // that meets a full map is counted in others_.
  if (auto it = forms_.find(form); it != forms_.end()) count = &it->second;
  else if (forms_.size() < max_forms_) count = &forms_.emplace(std::string(form), Count{}).first->second;
  if (count->kept < per_second_) {
    ++count->kept;
    return true;
  }
  // Only the first line left out since the last report calls example: at ten a second, the
  // eleventh.
  if (count->left++ == 0 && example) count->example = example();
  left_out_ = true;
  return false;
}

void FormLimiter::Reset() {
  forms_.clear();
  others_ = Count{};
  second_ = INT64_MIN;
  left_out_ = false;
}

std::vector<FormLimiter::LeftOut> FormLimiter::TakeLeftOut() {
  std::vector<LeftOut> out;
  if (!left_out_) return out;
  // kept stays as it is, so taking a report within a second grants no form more lines.
  for (auto& [key, count] : forms_) {
    if (count.left == 0) continue;
    out.push_back({key, count.left, std::move(count.example)});
    count.left = 0;
    count.example.clear();
  }
  if (others_.left > 0) out.push_back({std::string(), others_.left, std::move(others_.example)});
  others_.left = 0;
  others_.example.clear();
  left_out_ = false;
  // The map has no fixed order, so equal counts fall back to the form's text.
  std::sort(out.begin(), out.end(),
            [](const LeftOut& a, const LeftOut& b) { return a.count != b.count ? a.count > b.count : a.form < b.form; });
  return out;
}

std::string LeftOutLine(std::span<const FormLimiter::LeftOut> left, std::uint32_t per_second) {
  std::string named;
  std::size_t shown = std::min(left.size(), kFormsNamed);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) named += ", ";
    named += std::to_string(left[i].count) + " × ";
    named += left[i].form.empty() ? std::string("(forms past the ones told apart)") : QuoteValue(left[i].form);
  }
  // With ten forms left out, eight are named and the last two summed.
  if (left.size() > shown) {
    named += ", " + std::to_string(SumOf(left.subspan(shown))) + " of " +
             std::to_string(left.size() - shown) + " more forms";
  }
  return "log: " + std::to_string(SumOf(left)) +
         " lines written while serving requests left out (more than " + std::to_string(per_second) +
         " a second of one form): " + named;
}

}  // namespace plindor::log
