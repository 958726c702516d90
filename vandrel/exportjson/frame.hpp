// The common converter frame: read a design table (open, decode, the log lines of each outcome)
// and write a server file (encode, then replace the file whole; the log lines of each outcome).
// Messages are fmt formats where {0} is the file's name (base name unless told) and {1} the
// error; every failure of a write names the file's full path. Runs on the export's single task.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "vandrel/platform/fs/fs.hpp"
#include "vandrel/platform/json/decode.hpp"
#include "vandrel/platform/json/encode.hpp"
#include "vandrel/quorvel/log/log.hpp"

namespace vandrel::exportjson {

struct ReadMessages {
  std::string_view open_failure = "读取日志文件失败 {1}";
  std::string_view decode_failure = "{0} Decoder failed {1}";
  std::string_view success = "{0} Decoder success";  // empty: nothing logged
  bool name_is_path = false;                         // {0} is the path as passed
  bool decode_after_open_failure = true;             // a table that could not be opened fails to decode too
};

inline constexpr ReadMessages kReadDot{.decode_failure = "{0} Decoder failed. {1}"};
inline constexpr ReadMessages kReadComma{.decode_failure = "{0} Decoder failed, {1}"};

struct ReadOutcome {
  bool opened = false;
  bool decoded = false;
  std::string error;  // the decoder's error when not decoded
};

// Text of a table in a buffer the thread reuses (valid until the next table is opened), or
// nothing after logging the open failure.
std::optional<std::string_view> OpenTable(const std::string& path, const ReadMessages& m);

template <class T>
ReadOutcome ReadTable(const std::string& path, T& out, const ReadMessages& m = {}) {
  std::string name = m.name_is_path ? path : fs::Base(path);
  ReadOutcome r;
  auto text = OpenTable(path, m);
  r.opened = text.has_value();
  if (!r.opened && !m.decode_after_open_failure) return r;
  // a table that could not be opened decodes as a read of no file
  std::optional<std::string> err = text ? json::DecodeFirst(*text, out) : std::optional<std::string>("invalid argument");
  if (err) {
    r.error = *err;
    log::OutHandler().Log(logger::Level::kError, fmt::format(fmt::runtime(m.decode_failure), name, *err));
  } else {
    r.decoded = true;
    if (!m.success.empty()) log::OutHandler().Log(logger::Level::kInfo, fmt::format(fmt::runtime(m.success), name));
  }
  return r;
}

struct WriteMessages {
  std::string_view open_failure = "写日志文件失败 {1}";
  std::string_view encode_failure = "Encoder failed {1}";
  std::string_view success = "Encoder success";  // empty: nothing logged
  bool encode_after_open_failure = true;         // the write that follows a failed open is logged too
  bool name_is_path = false;                     // {0} is the full path, not the base name
};

// Writes bytes (already encoded; none when the encoding failed with encode_error) to path whole,
// or leaves path as it was. Logs per m.
bool WriteServerBytes(const std::string& path, std::optional<std::string_view> bytes, const std::string& encode_error,
                      const WriteMessages& m);

// A buffer the thread reuses for encoding, emptied.
std::string& EncodeBuffer();

// One compact JSON value and a line feed into path.
template <class T>
bool WriteServerJson(const std::string& path, const T& value, const WriteMessages& m = {}) {
  std::string& buf = EncodeBuffer();
  if (auto err = json::MarshalTo(buf, value)) return WriteServerBytes(path, std::nullopt, *err, m);
  return WriteServerBytes(path, buf, "", m);
}

// Where a converter writes name: the output folder of -j.
std::string ServerJsonFile(std::string_view name);
// A table of the download folder of -j.
std::string DownloadedFile(std::string_view name);

}  // namespace vandrel::exportjson
