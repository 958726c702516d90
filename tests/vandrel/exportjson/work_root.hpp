// A temporary exporter root (json/, serverjson/, log/ and the working folder work/ one level
// below it) that tests running steps in process change into and out of. Not shared between
// threads: it changes the process's working directory.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/process.hpp"
#include "vandrel/exportjson/settings.hpp"

namespace vandrel::exportjson {

class WorkRoot {
 public:
  WorkRoot() {
    for (const char* d : {"work", "json", "serverjson", "log"}) std::filesystem::create_directories(dir_ / d);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_ / "work");
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
    SetSettingsForTest({"v1.16", 1, dir_ / "json", dir_ / "serverjson"});
  }
  ~WorkRoot() { std::filesystem::current_path(old_); }

  std::string In(const std::string& name) const { return dir_ / ("json/" + name); }
  std::string Out(const std::string& name) const { return dir_ / ("serverjson/" + name); }
  std::string Read(const std::string& path) const {
    return std::filesystem::exists(path) ? testsupport::ReadFile(path) : "<missing>";
  }
  void Write(const std::string& path, const std::string& content) const { testsupport::WriteFile(path, content); }
  const std::string& path() const { return dir_.path(); }

 private:
  testsupport::TempDir dir_;
  std::filesystem::path old_;
};

}  // namespace vandrel::exportjson
