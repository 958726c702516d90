/*
 * Keeps a table of named options and applies command-line arguments to it. String and Int return a
 * pointer to a stored value and register a setter that writes to the same value; Parse finds the
 * option by name and calls that setter. Options must therefore be registered before Parse, and the
 * pointers read after it. Parse stops at the first error, and options set before that keep their
 * new values.
 */
#include "vandrel/platform/flag/flag.hpp"

#include <fmt/format.h>

#include "vandrel/platform/strconv/strconv.hpp"

namespace vandrel::flag {

std::string Quote(std::string_view s) {
  std::string out = "\"";
  // Unsigned, so bytes from 0x80 up fail the control test below and UTF-8 text passes unchanged.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) out += fmt::format("\\x{:02x}", c);
        else out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string* FlagSet::String(std::string name, std::string value, std::string usage) {
  auto p = std::make_shared<std::string>(value);
  // Keeps the value alive as long as the set, so the returned pointer stays valid even if the same
  // name is registered again.
  storage_.push_back(p);
  flags_[name] = Flag{std::move(usage), "string", value, [p](const std::string& v, std::string&) {
                        *p = v;
                        return true;
                      }};
  return p.get();
}

std::int64_t* FlagSet::Int(std::string name, std::int64_t value, std::string usage) {
  auto p = std::make_shared<std::int64_t>(value);
  storage_.push_back(p);
  flags_[name] = Flag{std::move(usage), "int", std::to_string(value), [p](const std::string& v, std::string& err) {
                        auto r = strconv::ParseInt(v);
                        // The value is written only on a full success; a rejected number leaves
                        // the default in place.
                        if (r.status == strconv::Status::kOk) {
                          *p = r.value;
                          return true;
                        }
                        err = r.status == strconv::Status::kRange ? "value out of range" : "parse error";
                        return false;
                      }};
  return p.get();
}

std::string FlagSet::Usage() const {
  std::string out = fmt::format("Usage of {}:\n", program_);
  for (const auto& [name, f] : flags_) {
    std::string line = fmt::format("  -{} {}", name, f.type);
    line += "\n    \t";
    std::string usage = f.usage;
    // The step of 6 is the length of the replacement (newline, four spaces, tab). A smaller one
    // would find the inserted newline again and never end.
    for (std::size_t i = 0; (i = usage.find('\n', i)) != std::string::npos; i += 6) usage.replace(i, 1, "\n    \t");
    line += usage;
    // An empty string or 0 as default is not shown in the usage.
    bool zero = f.type == "string" ? f.def_value.empty() : f.def_value == "0";
    if (!zero) line += f.type == "string" ? fmt::format(" (default {})", Quote(f.def_value)) : fmt::format(" (default {})", f.def_value);
    out += line + "\n";
  }
  return out + summary_;
}

Outcome FlagSet::Parse(const std::vector<std::string>& args, const std::function<void(std::string_view)>& out) {
  auto fail = [&](const std::string& message) {
    out(message + "\n");
    out(Usage());
    return Outcome::kError;
  };
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string& s = args[i];
    // A lone "-" counts as a plain argument and ends the options too.
    if (s.size() < 2 || s[0] != '-') break;
    std::size_t minuses = 1;
    if (s[1] == '-') {
      minuses = 2;
      if (s.size() == 2) {  // "--" ends the options
        ++i;
        break;
      }
    }
    std::string name = s.substr(minuses);
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + s);
    ++i;
    bool has_value = false;
    std::string value;
    // Splits at the first "=" only: "-x=a=b" gives x the value "a=b". "-x=" counts as having an
    // empty value, so the next argument is not consumed.
    if (auto eq = name.find('=', 1); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_value = true;
    }
    auto it = flags_.find(name);
    // Looked up before the help names, so a registered "h" or "help" wins over the built-in one.
    if (it == flags_.end()) {
      if (name == "help" || name == "h") {
        out(Usage());
        return Outcome::kHelp;
      }
      return fail("flag provided but not defined: -" + name);
    }
    // The next argument is taken whatever it looks like, so "-n -5" gives n the value -5.
    if (!has_value && i < args.size()) {
      value = args[i++];
      has_value = true;
    }
    if (!has_value) return fail("flag needs an argument: -" + name);
    std::string err;
    if (!it->second.set(value, err))
      return fail(fmt::format("invalid value {} for flag -{}: {}", Quote(value), name, err));
  }
  rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return Outcome::kOk;
}

}  // namespace vandrel::flag
