#include "vandrel/entry.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <exception>
#include <string>
#include <vector>

#include "vandrel/exportjson/fault.hpp"
#include "vandrel/exportjson/settings.hpp"
#include "vandrel/platform/flag/flag.hpp"
#include "vandrel/quorvel/log/log.hpp"

namespace vandrel {

namespace {

constexpr const char* kLogFile = "../log/vandrel.log";

void FlushLog() {
  if (auto hook = log::BuffHook()) hook->SafeCheckWriteBuffer(logger::Level::kError);
}

int Run(int argc, char** argv) {
  // Standard error goes into the log folder from here on; the command line's own messages (the
  // usage, a malformed option) also reach the terminal that started the run.
  const int terminal = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  log::SetSplitFile(kLogFile);

  flag::FlagSet flags(argc > 0 ? argv[0] : "vandrel");
  std::string* version = flags.String("v", "v1.16", "json directory. default is v1.14");
  std::int64_t* mode = flags.Int("m", 1, "mode 1:测试服 3:微信正式 4:开发 5:Ostrend 6:抖音测试. default is 3");
  std::string* folder = flags.String("j", "../", "json下载地址. default is ../json/");
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const flag::Outcome parsed = flags.Parse(args, [terminal](std::string_view text) {
    logger::WriteStderr(text);
    if (terminal >= 0) logger::FdWriter(terminal).Write(text);
  });
  if (terminal >= 0) ::close(terminal);
  switch (parsed) {
    case flag::Outcome::kHelp: return 0;
    case flag::Outcome::kError: return 2;
    case flag::Outcome::kOk: break;
  }

  log::Infof("param: {} {}", *version, *mode);
  if (!exportjson::SetJsonVersion(*version, *mode, *folder)) {
    // nothing may be read or written through folders that are not set
    FlushLog();
    return 1;
  }
  exportjson::Start();
  FlushLog();
  // whatever the steps did: each failure is an error line of the log
  return 0;
}

}  // namespace

int Main(int argc, char** argv) {
  // the run recovery: a fault anywhere in the run takes the fatal path
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    log::Fatalf("{}", e.what());
  } catch (...) {
    log::Fatalf("{}", "unknown fault");
  }
}

}  // namespace vandrel
