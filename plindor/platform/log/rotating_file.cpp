/*
 * Appends whole lines to a log file and, when the next line would pass max_bytes, renames the file
 * to a time-stamped backup and opens a new one. WriteLines does this under mu on the caller's
 * thread. A rotation, or an opening by WriteLines, then wakes the mill thread, which finds the
 * backups by their names, removes those past the count or age limit and compresses the rest if
 * asked. The two sides share the fixed settings and the flags under mill_mu, and otherwise meet
 * only in the directory.
 */
#include "plindor/platform/log/rotating_file.hpp"

#include "plindor/platform/tasks/thread_name.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace plindor::log {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

constexpr mode_t kFileMode = 0640;
constexpr size_t kStampLen = 23;  // 2024-05-01T12-00-00.000

// Reads errno as it stands, so it must come before any call that can change it; Gzip builds its
// message before closing the other descriptor.
std::string Errno(std::string_view what, const std::string& path) {
  return fmt::format("{} {}: {}", what, path, std::strerror(errno));
}

std::string Stamp(Clock::time_point at) {
  std::time_t t = Clock::to_time_t(at);
  std::tm tm{};
  localtime_r(&t, &tm);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000;
  if (ms < 0) ms += 1000;
  return fmt::format("{:04}-{:02}-{:02}T{:02}-{:02}-{:02}.{:03}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

bool ParseStamp(std::string_view s, Clock::time_point& out) {
  if (s.size() != kStampLen) return false;
  std::tm tm{};
  int ms = 0;
  char tail;
  std::string text(s);
  // Exactly seven: an eighth would mean that %c found a character after the milliseconds.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d-%2d-%2d.%3d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &ms, &tail) != 7)
    return false;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == -1) return false;
  out = Clock::from_time_t(t) + std::chrono::milliseconds(ms);
  return true;
}

struct Backup {
  Clock::time_point at;
  fs::path plain;  // empty when only the compressed form exists
  fs::path gz;     // empty when not compressed yet
};

// Writes beside the target and renames at the end, so the .gz name appears only once compression
// has finished. The source goes last: a stop in between leaves both, which MillOnce settles.
Result<void> Gzip(const fs::path& from, const fs::path& to) {
  fs::path tmp = to;
  tmp += ".tmp";
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail(Errno("open", from));
  int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode);
  if (out < 0) {
    auto err = Errno("open", tmp);
    ::close(in);
    return Fail(err);
  }
  // On success gz owns out and gzclose closes it; only on failure is out still closed by hand.
  gzFile gz = gzdopen(out, "wb");
  if (!gz) {
    ::close(in);
    ::close(out);
    ::unlink(tmp.c_str());
    return Fail("gzip " + tmp.string() + ": out of memory");
  }
  std::vector<char> buf(1 << 16);
  bool ok = true;
  std::string err;
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) { ok = false; err = Errno("read", from); break; }
    if (n == 0) break;
    if (gzwrite(gz, buf.data(), static_cast<unsigned>(n)) != n) { ok = false; err = "gzip write " + tmp.string(); break; }
  }
  ::close(in);
  // gzclose writes out the last data, so its failure spoils the file too. It runs even after an
  // earlier error, whose message is kept.
  if (gzclose(gz) != Z_OK && ok) { ok = false; err = "gzip close " + tmp.string(); }
  if (ok && ::rename(tmp.c_str(), to.c_str()) != 0) { ok = false; err = Errno("rename", tmp); }
  if (!ok) {
    ::unlink(tmp.c_str());
    return Fail(err);
  }
  ::unlink(from.c_str());
  return {};
}

}  // namespace

// Two locks for two sides: mu for the open file, mill_mu for the flags. Rotate takes mill_mu while
// mu is held, so code holding mill_mu must not take mu.
struct RotatingFile::State {
  RotateOptions opt;
  fs::path path, dir;
  std::string stem, ext;

  std::mutex mu;  // guards fd and size
  int fd = -1;
  std::uint64_t size = 0;

  std::mutex mill_mu;
  std::condition_variable mill_cv;
  std::thread mill;
  bool pending = false, busy = false, stop = false;

  Clock::time_point Now() const { return opt.now ? opt.now() : Clock::now(); }

  Result<void> Open() {
    std::error_code ec;
    if (!dir.empty()) fs::create_directories(dir, ec);
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kFileMode);
    if (fd < 0) return Fail(Errno("open", path));
    struct stat st{};
    size = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return {};
  }

  // Called with mu held and fd open. When the rename or the opening fails, fd stays -1 and the
  // next WriteLines opens the path again.
  Result<void> Rotate() {
    ::close(fd);
    fd = -1;
    // Two rotations within one millisecond must not overwrite each other's backup.
    auto at = Now();
    fs::path target;
    for (;; at += std::chrono::milliseconds(1)) {
      // app.log becomes app-2024-05-01T12-00-00.000.log. The .gz name is tested too, since the
      // plain file may already be gone.
      target = dir / (stem + "-" + Stamp(at) + ext);
      fs::path gz = target;
      gz += ".gz";
      std::error_code ec;
      if (!fs::exists(target, ec) && !fs::exists(gz, ec)) break;
    }
    if (::rename(path.c_str(), target.c_str()) != 0) return Fail(Errno("rotate", path));
    TriggerMill();
    return Open();
  }

  void TriggerMill() {
    std::lock_guard lock(mill_mu);
    // A flag, not a count: rotations that come before the mill wakes share one pass.
    pending = true;
    if (!mill.joinable()) mill = std::thread([this] {
        tasks::NameThisThread("log-rotate");
        MillLoop();
      });
    mill_cv.notify_all();
  }

  void MillLoop() {
    std::unique_lock lock(mill_mu);
    for (;;) {
      mill_cv.wait(lock, [&] { return pending || stop; });
      // With stop set, a pending pass is still done before the thread ends.
      if (!pending) return;
      pending = false;
      busy = true;
      // Released during the pass, so a rotation does not wait for compression; one that comes
      // meanwhile sets pending again.
      lock.unlock();
      MillOnce();
      lock.lock();
      busy = false;
      mill_cv.notify_all();
    }
  }

  std::vector<Backup> ListBackups() const {
    std::vector<Backup> found;
    std::error_code ec;
    std::string prefix = stem + "-";
    for (const auto& entry : fs::directory_iterator(dir.empty() ? fs::path(".") : dir, ec)) {
      std::string name = entry.path().filename().string();
      bool gz = name.size() > 3 && name.ends_with(".gz");
      std::string base = gz ? name.substr(0, name.size() - 3) : name;
      // The exact length keeps out names such as app-old.log and an unfinished .gz.tmp.
      if (!base.starts_with(prefix) || !base.ends_with(ext) || base.size() != prefix.size() + kStampLen + ext.size())
        continue;
      Clock::time_point at;
      if (!ParseStamp(std::string_view(base).substr(prefix.size(), kStampLen), at)) continue;
      // Both forms of one backup join in one entry and count once against max_backups.
      auto it = std::find_if(found.begin(), found.end(), [&](const Backup& b) { return b.at == at; });
      if (it == found.end()) it = found.insert(found.end(), Backup{at, {}, {}});
      (gz ? it->gz : it->plain) = entry.path();
    }
    std::sort(found.begin(), found.end(), [](const Backup& a, const Backup& b) { return a.at > b.at; });
    return found;
  }

  void MillOnce() {
    auto backups = ListBackups();
    auto cutoff = Now() - opt.max_age;
    std::error_code ec;
    for (size_t i = 0; i < backups.size(); ++i) {
      const Backup& b = backups[i];
      // The list is newest first, so i is the age rank: with max_backups 3, entries 0 to 2 pass
      // the count limit. Zero turns either limit off.
      bool drop = (opt.max_backups > 0 && i >= static_cast<size_t>(opt.max_backups)) ||
                  (opt.max_age.count() > 0 && b.at < cutoff);
      if (drop) {
        if (!b.plain.empty()) fs::remove(b.plain, ec);
        if (!b.gz.empty()) fs::remove(b.gz, ec);
        continue;
      }
      if (b.plain.empty()) continue;
      if (!b.gz.empty()) {  // a finished compression whose source was not removed yet
        fs::remove(b.plain, ec);
        continue;
      }
      if (!opt.compress) continue;
      fs::path gz = b.plain;
      gz += ".gz";
      // After a failure the plain file is still there, and the next pass tries it again.
      if (auto r = Gzip(b.plain, gz); !r) {
        std::string line = "Failed to compress log file, " + r.error().message + "\n";
        (void)!::write(2, line.data(), line.size());
      }
    }
  }
};

RotatingFile::RotatingFile(RotateOptions options) : state_(std::make_unique<State>()) {
  state_->opt = std::move(options);
  state_->path = state_->opt.path;
  state_->dir = state_->path.parent_path();
  state_->ext = state_->path.extension().string();
  state_->stem = state_->path.stem().string();
}

RotatingFile::~RotatingFile() {
  {
    std::lock_guard lock(state_->mill_mu);
    state_->stop = true;
    state_->mill_cv.notify_all();
  }
  if (state_->mill.joinable()) state_->mill.join();
  if (state_->fd >= 0) ::close(state_->fd);
}

Result<void> RotatingFile::Write(std::string_view bytes) {
  const std::size_t length = bytes.size();
  std::size_t whole = 0;
  return WriteLines(bytes, std::span(&length, 1), whole);
}

// The lengths must add up to the size of bytes, since p moves by them alone. On failure whole
// tells Emit where to go on.
Result<void> RotatingFile::WriteLines(std::string_view bytes, std::span<const std::size_t> lengths, std::size_t& whole) {
  State& s = *state_;
  whole = 0;
  std::lock_guard lock(s.mu);
  if (s.fd < 0) {
    if (auto r = s.Open(); !r) return r;
    s.TriggerMill();  // backups left by an earlier run may be due for compression or removal
  }
  std::size_t next = 0;  // first line not written yet
  const char* p = bytes.data();
  while (next < lengths.size()) {
    // The longest run of lines that fits the file as it stands; an empty file takes at least one.
    std::size_t end = next, run = 0;
    // With max_bytes 100, size 70 and lines of 20, 20 and 50, the first run is 20; the rest goes
    // into a new file as one run of 70. A line of 150 goes whole into an empty file.
    while (end < lengths.size() && (s.size + run + lengths[end] <= s.opt.max_bytes || (s.size == 0 && run == 0)))
      run += lengths[end++];
    if (end == next) {
      if (auto r = s.Rotate(); !r) return r;
      continue;
    }
    std::size_t left = run;
    while (left > 0) {
      ssize_t n = ::write(s.fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // The lines that went out whole before the failure still count.
        for (std::size_t done = run - left; next < end && lengths[next] <= done; ++next) done -= lengths[next];
        // If 30 bytes of three 20-byte lines went out, one line counts.
        whole = next;
        return Fail(Errno("write", s.path));
      }
      p += n;
      left -= static_cast<size_t>(n);
      s.size += static_cast<std::uint64_t>(n);
    }
    next = end;
    whole = next;
  }
  return {};
}

void RotatingFile::WaitIdle() {
  std::unique_lock lock(state_->mill_mu);
  // MillLoop clears pending before its pass, so busy must be looked at as well.
  state_->mill_cv.wait(lock, [&] { return !state_->pending && !state_->busy; });
}

}  // namespace plindor::log
