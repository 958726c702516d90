/*
 * Keeps the current refusal texts as one immutable table behind an atomic pointer and fills their
 * templates. SetTexts completes a new table before publishing it, so a reader holds either the old
 * one or the new one, never a mix.
 */
#include "plindor/platform/bind/texts.hpp"

#include <atomic>

namespace plindor::bind {

namespace {

std::atomic<std::shared_ptr<const Texts>> g_texts{std::make_shared<const Texts>()};

// The view points into the map or at the caller's own name, so both must outlive it.
std::string_view Shown(const std::map<std::string, std::string, std::less<>>& names, std::string_view name) {
  auto it = names.find(name);
  return it == names.end() ? name : std::string_view(it->second);
}

}  // namespace

std::string_view Texts::Type(std::string_view name) const { return Shown(types, name); }
std::string_view Texts::Field(std::string_view name) const { return Shown(fields, name); }
std::string_view Texts::Rule(std::string_view name) const { return Shown(rules, name); }

void SetTexts(Texts texts) {
  const Texts built_in;
  // The separator is covered too, so it cannot be set to empty. The three name maps have no
  // fallback here.
  for (auto [text, fallback] : {std::pair{&texts.not_type, &built_in.not_type},
                                {&texts.out_of_range, &built_in.out_of_range},
                                {&texts.not_utf8, &built_in.not_utf8},
                                {&texts.wrong_json, &built_in.wrong_json},
                                {&texts.rule_failed, &built_in.rule_failed},
                                {&texts.rules_failed, &built_in.rules_failed},
                                {&texts.rules_separator, &built_in.rules_separator},
                                {&texts.no_boundary, &built_in.no_boundary},
                                {&texts.bad_escape, &built_in.bad_escape},
                                {&texts.bad_multipart, &built_in.bad_multipart}}) {
    if (text->empty()) *text = *fallback;
  }
  g_texts.store(std::make_shared<const Texts>(std::move(texts)));
}

// Hold the returned pointer while using views into the table; it keeps the table alive across a
// later SetTexts.
std::shared_ptr<const Texts> CurrentTexts() { return g_texts.load(); }

std::string Fill(std::string_view text, const std::vector<std::pair<std::string_view, std::string_view>>& values) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '{') {
      for (const auto& [name, value] : values) {
        // The second substr runs only after the name matched, so its start cannot lie past the end
        // and throw.
        if (text.substr(i + 1, name.size()) == name && text.substr(i + 1 + name.size(), 1) == "}") {
          out += value;
          // Skips the name and both braces. Inserted values are not scanned again, so a key that
          // contains "{type}" is shown literally.
          i += name.size() + 2;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

}  // namespace plindor::bind
