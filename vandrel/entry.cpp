#include "vandrel/entry.hpp"

#include <unistd.h>

#include <fmt/ranges.h>

#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "vandrel/exportjson/fault.hpp"
#include "vandrel/exportjson/settings.hpp"
#include "vandrel/platform/flag/flag.hpp"
#include "vandrel/platform/trace/stack.hpp"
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
  CommandLine cl = ParseCommandLine(argc > 0 ? argv[0] : "vandrel",
                                    std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  // The usage asked for is the whole run: it needs no log folder.
  if (cl.outcome == flag::Outcome::kHelp) {
    logger::FdWriter(STDOUT_FILENO).Write(cl.said);
    return 0;
  }
  if (cl.outcome == flag::Outcome::kError) {
    // On the terminal, and in the log folder's standard-error file when there is one.
    logger::WriteStderr(cl.said);
    if (LogFolderExists()) {
      log::SetSplitFile(kLogFile);
      logger::WriteStderr(cl.said);
    }
    return 2;
  }

  // Standard error goes into the log folder from here on.
  log::SetSplitFile(kLogFile);

  log::Infof("param: {} {}", cl.version, cl.mode);
  if (!cl.ignored.empty()) log::Warnf("arguments after the options ignored: {}", fmt::join(cl.ignored, " "));
  if (!exportjson::SetJsonVersion(cl.version, cl.mode, cl.folder)) {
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

CommandLine ParseCommandLine(std::string_view program, const std::vector<std::string>& args) {
  flag::FlagSet flags{std::string(program)};
  flags.SetSummary(kSummary);
  std::string* version = flags.String("v", "v1.16", "json directory. default is v1.14");
  std::int64_t* mode = flags.Int("m", 1, "mode 1:测试服 3:微信正式 4:开发 5:Ostrend 6:抖音测试. default is 3");
  std::string* folder = flags.String("j", "../", "json下载地址. default is ../json/");
  CommandLine cl;
  cl.outcome = flags.Parse(args, [&cl](std::string_view text) { cl.said += text; });
  cl.version = *version;
  cl.mode = *mode;
  cl.folder = *folder;
  cl.ignored = flags.Args();
  return cl;
}

int Main(int argc, char** argv) {
  // the run recovery: a fault anywhere in the run takes the fatal path
  try {
    return Run(argc, argv);
  } catch (const exportjson::Fault& f) {
    log::FatalWithStack(f.what(), trace::Format(f.frames().view()));
  } catch (const std::exception& e) {
    log::Fatalf("{}", e.what());
  } catch (...) {
    log::Fatalf("{}", "unknown fault");
  }
}

}  // namespace vandrel
