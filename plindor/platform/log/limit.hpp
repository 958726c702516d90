// The rate bound of lines a client can cause: of each message form (a line's format string, or the
// place that wrote it when it has none) the first lines of every second are written and the rest only counted,
// for one report line a second. At most `max_forms` forms are told apart at a time; forms past them
// share one count, so memory stays bounded whatever the messages. Not thread-safe: counted.hpp
// holds the one lock of every instance.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plindor::log {

class FormLimiter {
 public:
  // Lines of one form left out since the last report; an empty form: the forms past the bound.
  struct LeftOut {
    std::string form;
    std::uint64_t count = 0;
    std::string example;  // what the caller told of the first one left out, if anything
  };

  FormLimiter(std::uint32_t per_second, std::size_t max_forms) : per_second_(per_second), max_forms_(max_forms) {}

  // Whether a line of `form`, logged in `second`, is written; one that isn't is counted, and the
  // first counted since the last report keeps `example()` when it is given.
  bool Admit(std::string_view form, std::int64_t second, const std::function<std::string()>& example = {});
  // Starts afresh: nothing counted, and the current second's lines not yet spent.
  void Reset();
  bool HasLeftOut() const { return left_out_; }
  // The counts left out since the last call, largest first, and starts them afresh.
  std::vector<LeftOut> TakeLeftOut();

  std::uint32_t per_second() const { return per_second_; }
  std::size_t forms_held() const { return forms_.size(); }

 private:
  struct Count {
    std::uint32_t kept = 0;     // written in the current second
    std::uint64_t left = 0;     // left out since the last report
    std::string example;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  std::uint32_t per_second_;
  std::size_t max_forms_;
  std::int64_t second_ = INT64_MIN;
  std::unordered_map<std::string, Count, Hash, std::equal_to<>> forms_;
  Count others_;
  bool left_out_ = false;
};

// The report: "log: N lines left out …: 12 × "form", …", at most a few forms named.
std::string LeftOutLine(std::span<const FormLimiter::LeftOut> left, std::uint32_t per_second);

}  // namespace plindor::log
