/*
 * Routes a log entry to a writer or to a file by its level, with an optional default for levels
 * that have no target of their own. Fire takes the lock and picks the route: writers win over
 * paths when both are configured, and with no target at all the entry is dropped. The private
 * write methods rely on Fire holding that lock through formatting and output. The lock is not
 * recursive, so neither the check callback nor a writer may call back into the hook.
 */
#include "vandrel/quorvel/lfshook/lfshook.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "vandrel/platform/fs/fs.hpp"

namespace vandrel::lfshook {

std::shared_ptr<LfsHook> LfsHook::NewHook(Output output, std::shared_ptr<logger::Formatter> formatter) {
  auto hook = std::make_shared<LfsHook>();
  hook->SetFormatter(std::move(formatter));
  // The type held by the variant picks the setup: a string is the default path, a single writer
  // the default writer, and a map gives targets by level without a default.
  std::visit(
      [&](auto& out) {
        using T = std::decay_t<decltype(out)>;
        if constexpr (std::is_same_v<T, std::string>) {
          hook->SetDefaultPath(out);
        } else if constexpr (std::is_same_v<T, WriterMap>) {
          for (const auto& [level, w] : out) hook->levels_.push_back(level);
          hook->writers_ = std::move(out);
        } else if constexpr (std::is_same_v<T, PathMap>) {
          for (const auto& [level, p] : out) hook->levels_.push_back(level);
          hook->paths_ = std::move(out);
        } else {
          hook->SetDefaultWriter(std::move(out));
        }
      },
      output);
  return hook;
}

void LfsHook::SetFormatter(std::shared_ptr<logger::Formatter> formatter) {
  std::lock_guard lock(lock_);
  if (!formatter) {
    auto text = std::make_shared<logger::TextFormatter>();
    text->set_disable_colors(true);
    formatter_ = std::move(text);
    return;
  }
  // The caller's own formatter object is changed here, not a copy, so its other users lose colours
  // as well.
  if (auto* text = dynamic_cast<logger::TextFormatter*>(formatter.get())) text->set_disable_colors(true);
  formatter_ = std::move(formatter);
}

void LfsHook::SetDefaultPath(std::string path) {
  std::lock_guard lock(lock_);
  defaultPath_ = std::move(path);
  hasDefaultPath_ = true;
}

void LfsHook::SetDefaultWriter(std::shared_ptr<logger::Writer> writer) {
  std::lock_guard lock(lock_);
  defaultWriter_ = std::move(writer);
  hasDefaultWriter_ = true;
}

void LfsHook::SetCheckWriteBuffer(CheckWriteBuffer check) {
  std::lock_guard lock(lock_);
  onCheckWritebuffer_ = std::move(check);
}

void LfsHook::SafeCheckWriteBuffer(logger::Level level) {
  std::lock_guard lock(lock_);
  auto it = writers_.find(level);
  // A null entry marks a flush request, and the callback's answer is ignored. The default writer
  // is not considered here.
  if (it != writers_.end() && onCheckWritebuffer_) onCheckWritebuffer_(it->second.get(), nullptr);
}

std::optional<std::string> LfsHook::Fire(const logger::Entry& e) {
  std::lock_guard lock(lock_);
  if (!writers_.empty() || hasDefaultWriter_) return ioWrite(e);
  if (!paths_.empty() || hasDefaultPath_) return fileWrite(e);
  return std::nullopt;
}

std::vector<logger::Level> LfsHook::Levels() const { return logger::AllLevels(); }

std::optional<std::string> LfsHook::ioWrite(const logger::Entry& e) {
  logger::Writer* writer = nullptr;
  if (auto it = writers_.find(e.level); it != writers_.end()) writer = it->second.get();
  else if (hasDefaultWriter_) writer = defaultWriter_.get();
  if (!writer) return std::nullopt;
  // The check runs before formatting, so a skipped entry costs no formatting and counts as
  // success.
  if (onCheckWritebuffer_ && onCheckWritebuffer_(writer, &e)) return std::nullopt;
  auto bytes = formatter_->Format(e);
  if (!bytes) {
    logger::WriteStderr(fmt::format("failed to generate string for entry: {}\n", bytes.error()));
    return bytes.error();
  }
  return writer->Write(*bytes);
}

std::optional<std::string> LfsHook::fileWrite(const logger::Entry& e) {
  std::string path;
  if (auto it = paths_.find(e.level); it != paths_.end()) path = it->second;
  else if (hasDefaultPath_) path = defaultPath_;
  else return std::nullopt;
  // For "logs/a/app.log" this makes "logs/a"; "app.log" and "/app.log" need no directory.
  if (auto slash = path.find_last_of('/'); slash != std::string::npos && slash > 0)
    fs::MkdirAll(path.substr(0, slash), 0777);
  // Opening the file for each entry means that one moved away between two entries is created anew
  // by the next.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) {
    std::string err = fs::ErrnoText("open", path, errno);
    logger::WriteStderr(fmt::format("failed to open logfile: {} {}\n", path, err));
    return err;
  }
  auto bytes = formatter_->Format(e);
  if (!bytes) {
    ::close(fd);
    logger::WriteStderr(fmt::format("failed to generate string for entry: {}\n", bytes.error()));
    return bytes.error();
  }
  logger::FdWriter(fd).Write(*bytes);  // a failed append is not reported
  ::close(fd);
  return std::nullopt;
}

}  // namespace vandrel::lfshook
