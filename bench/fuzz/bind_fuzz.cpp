// Arbitrary bytes into the binders. The first byte picks the binding way, the method and the
// content type, the second the form among every one declared under plindor/forms/ (the list is
// made by CMake); the rest splits at the first NUL into the query string and the body. A form
// that binds is checked and written back as JSON; a failure must say what failed.
#include "plindor/forms/checker.hpp"
#include "fuzz_form_headers.inc"
#include "plindor/platform/json/write.hpp"

#include <boost/json/value_from.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

namespace f = plindor::forms;
using plindor::bind::Input;
using plindor::bind::Way;

template <class Form>
void Exercise(const Input& in, Way way) {
  Form form;
  auto err = BindForm(in, way, form);
  if (err) {
    if (err->message.empty()) std::abort();
    if (err->kind == plindor::bind::BindError::Kind::Fields && err->fields.empty()) std::abort();
    return;
  }
  if constexpr (f::Checker<Form>) {
    if (auto check = form.Check(); check && check->message.empty()) std::abort();
  }
  std::string json = plindor::json::Serialize(boost::json::value_from(form));
  if (json.empty() || json.front() != '{') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr void (*kForms[])(const Input&, Way) = {
#define PLINDOR_FUZZ_FORM(Type) &Exercise<f::Type>,
#include "fuzz_forms.inc"
#undef PLINDOR_FUZZ_FORM
  };
  if (size < 2) return 0;
  static constexpr std::string_view kTypes[] = {
      "application/json", "application/x-www-form-urlencoded", "multipart/form-data; boundary=B",
      "text/plain", ""};
  const std::uint8_t pick = data[0];
  const std::uint8_t form = data[1];
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  std::size_t nul = rest.find('\0');
  Input in;
  in.method = (pick & 1) ? "POST" : "GET";
  in.content_type = kTypes[(pick >> 1) % std::size(kTypes)];
  in.query = rest.substr(0, nul);
  in.body = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  Way way = static_cast<Way>((pick >> 4) % 3);

  kForms[form % std::size(kForms)](in, way);
  return 0;
}
