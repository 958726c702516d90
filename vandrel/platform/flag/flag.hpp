// Single-dash typed command-line options: "-x value", "-x=value", "--x"; parsing stops at the
// first argument that is not an option (or after "--"). -h and -help ask for the usage unless
// defined. Errors and the usage are written to the given output. One parse per FlagSet; not
// shared between threads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::flag {

enum class Outcome { kOk, kHelp, kError };

class FlagSet {
 public:
  explicit FlagSet(std::string program) : program_(std::move(program)) {}

  // Text under the option list of the usage: what the program does, where its settings come from.
  void SetSummary(std::string text) { summary_ = std::move(text); }

  std::string* String(std::string name, std::string value, std::string usage);
  std::int64_t* Int(std::string name, std::int64_t value, std::string usage);

  // args without the program name. out receives error lines and the usage.
  Outcome Parse(const std::vector<std::string>& args, const std::function<void(std::string_view)>& out);
  // Arguments after the options.
  const std::vector<std::string>& Args() const { return rest_; }
  std::string Usage() const;

 private:
  struct Flag {
    std::string usage;
    std::string type;  // "string" or "int"
    std::string def_value;
    std::function<bool(const std::string&, std::string&)> set;  // false: error text in the second
  };
  std::string program_;
  std::string summary_;
  std::map<std::string, Flag> flags_;
  std::vector<std::shared_ptr<void>> storage_;
  std::vector<std::string> rest_;
};

// Double-quoted text with backslash escapes for quotes, backslashes and control characters.
std::string Quote(std::string_view s);

}  // namespace vandrel::flag
