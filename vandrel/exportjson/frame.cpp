/*
 * Does the file work behind the ReadTable and WriteServerJson templates: loads a table's text,
 * lends out the encoding buffer and replaces a server file as a whole. A write goes to a pending
 * file first and reaches its path only at Commit, so each earlier failure returns with the old
 * file still in place. The message structs decide the wording of each logged outcome.
 */
#include "vandrel/exportjson/frame.hpp"

#include "vandrel/exportjson/converting.hpp"
#include "vandrel/exportjson/settings.hpp"

namespace vandrel::exportjson {

std::optional<std::string_view> OpenTable(const std::string& path, const ReadMessages& m) {
  // one table at a time: the buffer keeps its room from table to table
  static thread_local std::string buf;
  ReadingTable(path);
  if (auto err = fs::ReadFileInto(path, buf)) {
    std::string name = m.name_is_path ? path : fs::Base(path);
    log::OutHandler().Log(logger::Level::kError, fmt::format(fmt::runtime(m.open_failure), name, *err));
    return std::nullopt;
  }
  return std::string_view(buf);
}

// Each call empties the one buffer of the thread, so a value must be encoded and written before
// the next call.
std::string& EncodeBuffer() {
  static thread_local std::string buf;
  buf.clear();
  return buf;
}

bool WriteServerBytes(const std::string& path, std::optional<std::string_view> bytes, const std::string& encode_error,
                      const WriteMessages& m) {
  std::string name = m.name_is_path ? path : fs::Base(path);
  auto fail = [&](std::string_view format, const std::string& err) {
    log::OutHandler().Log(logger::Level::kError, fmt::format(fmt::runtime(format), name, err));
  };
  auto file = fs::PendingFile::Create(path);
  if (!file) {
    fail(m.open_failure, file.error());
    // Mimics the encode that would follow on a file that never opened: with bytes at hand the
    // error is "invalid argument", otherwise the encoder's own.
    if (m.encode_after_open_failure) fail(m.encode_failure, bytes ? std::string("invalid argument") : encode_error);
    return false;
  }
  if (!bytes) {
    // the encoder's error names no file
    fail(m.encode_failure, path + ": " + encode_error);
    return false;
  }
  auto err = file->Write(*bytes);
  // Close can report an error that Write did not, so both must succeed before Commit.
  if (!err) err = file->Close();
  if (err) {
    fail(m.encode_failure, *err);
    return false;
  }
  if (auto replace = file->Commit()) {
    // An output that can't be replaced is one that can't be created: logged the same way.
    fail(m.open_failure, *replace);
    if (m.encode_after_open_failure) fail(m.encode_failure, "invalid argument");
    return false;
  }
  if (!m.success.empty()) log::OutHandler().Log(logger::Level::kInfo, fmt::format(fmt::runtime(m.success), name));
  return true;
}

std::string ServerJsonFile(std::string_view name) { return fs::Join(Settings().serverJsonPath, name); }
std::string DownloadedFile(std::string_view name) { return fs::Join(Settings().jsonPath, name); }

}  // namespace vandrel::exportjson
