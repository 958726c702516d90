/*
 * Keeps the running step in one static record and passes it to the log as fatal fields, renewed at
 * each step start and table read.
 */
#include "vandrel/exportjson/converting.hpp"

#include "vandrel/platform/fs/fs.hpp"
#include "vandrel/quorvel/log/log.hpp"

namespace vandrel::exportjson {

namespace {

struct ConvertingStep {
  std::string number;
  std::string op;
};

// Built on first use and shared by the functions below.
ConvertingStep& ConvertingNow() {
  static ConvertingStep step;
  return step;
}

void NameForFatalPath(const std::string& table, const std::string& file) {
  const ConvertingStep& s = ConvertingNow();
  logger::Fields fields{{"step", s.number}, {"op", s.op}};
  // At the start of a step no table is known, so its two fields are left out.
  if (!file.empty()) {
    fields.emplace_back("table", table);
    fields.emplace_back("file", file);
  }
  log::SetFatalFields(std::move(fields));
}

}  // namespace

void BeginStep(std::size_t number, std::string_view op) {
  ConvertingNow() = {std::to_string(number), std::string(op)};
  NameForFatalPath("", "");
}

void ReadingTable(const std::string& path) {
  if (ConvertingNow().number.empty()) return;  // a converter called outside the list
  NameForFatalPath(fs::Base(path), path);
}

void EndStep() {
  // The emptied number makes a later ReadingTable do nothing until the next BeginStep.
  ConvertingNow() = {};
  log::SetFatalFields({});
}

}  // namespace vandrel::exportjson
