#include "vandrel/entry.hpp"

#include <unistd.h>

#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "vandrel/exportjson/fault.hpp"
#include "vandrel/exportjson/settings.hpp"
#include "vandrel/platform/flag/flag.hpp"
#include "vandrel/quorvel/log/log.hpp"

namespace vandrel {

namespace {

constexpr const char* kLogFile = "../log/vandrel.log";

constexpr const char* kSummary =
    "\n"
    "Downloads one platform build's design tables into <folder>/json and writes the files the game\n"
    "servers load into <folder>/serverjson. Run it one level below the folder that holds log: the\n"
    "log and the standard error go to ../log/. Modes: 1 and 2 the configuration server, 3 WeChat,\n"
    "4 Douyin, 5 Meituan, 6 TovTov.\n"
    "Settings, from the environment only (no .env is read):\n"
    "  VANDREL_CONFIG_SERVER  base address of the downloads of modes 1 and 2\n"
    "  VANDREL_MIRROR_SERVER  base address of the downloads of modes 3 to 6\n"
    "Exit status: 0 after the steps, whatever failed among them (each failure is an error line of\n"
    "the log); 1 when the log folder is missing, the folders cannot be made or a step ends the run;\n"
    "2 for a malformed command line.\n";

void FlushLog() {
  if (auto hook = log::BuffHook()) hook->SafeCheckWriteBuffer(logger::Level::kError);
}

bool LogFolderExists() {
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::path(kLogFile).parent_path(), ec);
}

int Run(int argc, char** argv) {
  flag::FlagSet flags(argc > 0 ? argv[0] : "vandrel");
  flags.SetSummary(kSummary);
  std::string* version = flags.String("v", "v1.16", "json directory. default is v1.14");
  std::int64_t* mode = flags.Int("m", 1, "mode 1:测试服 3:微信正式 4:开发 5:Ostrend 6:抖音测试. default is 3");
  std::string* folder = flags.String("j", "../", "json下载地址. default is ../json/");
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::string said;  // the usage, or a complaint followed by the usage
  flag::Outcome parsed = flags.Parse(args, [&said](std::string_view text) { said += text; });
  if (parsed == flag::Outcome::kOk && !flags.Args().empty()) {
    said = "unexpected argument: " + flags.Args()[0] + "\n" + flags.Usage();
    parsed = flag::Outcome::kError;
  }
  // The usage asked for is the whole run: it needs no log folder.
  if (parsed == flag::Outcome::kHelp) {
    logger::FdWriter(STDOUT_FILENO).Write(said);
    return 0;
  }
  if (parsed == flag::Outcome::kError) {
    // On the terminal, and in the log folder's standard-error file when there is one.
    logger::WriteStderr(said);
    if (LogFolderExists()) {
      log::SetSplitFile(kLogFile);
      logger::WriteStderr(said);
    }
    return 2;
  }

  // Standard error goes into the log folder from here on.
  log::SetSplitFile(kLogFile);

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
