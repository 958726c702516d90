// The back end's SQL log as the dashboard driver counts it: one "[<ms>ms] [rows:" per statement,
// the time the back end waited for it, read on from where the last count ended. One reader at a
// time: not safe to share between threads.
#pragma once

#include <ios>
#include <string>

namespace benchdash {

struct SqlSpent {
  long statements = 0;
  double ms = 0;
};

class SqlLog {
 public:
  explicit SqlLog(std::string path) : path_(std::move(path)) {}
  // Statements logged since the last call, and their time. The log is written behind the
  // statements: counts until it has stopped growing for a moment.
  SqlSpent Since();

 private:
  SqlSpent Read();

  std::string path_;
  std::streamoff offset_ = 0;
};

}  // namespace benchdash
