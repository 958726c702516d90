// The loaders the converters read their tables with (each with its own log lines), the strict
// number conversion string2Float, and the divination buff rows. Runs on the export's single task.
#pragma once

#include <cstdint>
#include <string>

#include "vandrel/exportjson/converting.hpp"
#include "vandrel/exportjson/frame.hpp"
#include "vandrel/platform/json/containers.hpp"
#include "vandrel/platform/json/fields.hpp"
#include "vandrel/quorvel/log/log.hpp"

namespace vandrel::exportjson {

// Fills target; open and decode failures are logged and the caller goes on with what was read.
template <class T>
T& loadJsonFile(const std::string& path, T& target) {
  ReadTable(path, target, kReadDot);
  return target;
}

// As loadJsonFile, naming the path as passed; the decoder's error, none on success.
template <class T>
std::optional<std::string> loadFile(const std::string& path, T& target) {
  auto r = ReadTable(path, target,
                     {.open_failure = "读取文件失败 {0} {1}", .decode_failure = "{0} Decoder failed {1}",
                      .success = "{0} Decoder success", .name_is_path = true});
  if (r.decoded) return std::nullopt;
  return r.error;
}

// A table the export cannot go on without: open and decode failures take the fatal path.
template <class T>
void loadLoadPassFile(const std::string& path, T& target) {
  ReadingTable(path);
  auto text = fs::ReadFile(path);
  if (!text) log::Fatalln("读取json文件失败", text.error());
  if (auto err = json::DecodeFirst(*text, target)) log::Fatalln("loadLoadPassFile Decoder failed ", path, *err);
}

// Open and decode failures are logged; nothing on success.
template <class T>
void loadFunctionOpenFile(const std::string& path, T& target) {
  ReadingTable(path);
  auto text = fs::ReadFile(path);
  if (!text) {
    log::Errorln("读取json文件失败", text.error());
    return;
  }
  if (auto err = json::DecodeFirst(*text, target)) log::Errorln("loadFunctionOpenFile Decoder failed ", path, *err);
}

// Empty text is 0; text that is no number takes the fatal path.
double string2Float(const std::string& text);

struct MidDivinationBuffs {
  std::int64_t ID = 0;
  std::int64_t Type = 0;
  std::int64_t GainValue = 0;
  std::int64_t TimeLen = 0;
  std::int64_t AddTimeLen = 0;
  std::int64_t MaxAddCount = 0;

  static constexpr auto JsonFields() {
    return std::tuple{json::Field{"ID", &MidDivinationBuffs::ID}, json::Field{"BUFFType", &MidDivinationBuffs::Type},
                      json::Field{"BuffValue", &MidDivinationBuffs::GainValue},
                      json::Field{"BuffTime", &MidDivinationBuffs::TimeLen},
                      json::Field{"BuffAddTime", &MidDivinationBuffs::AddTimeLen},
                      json::Field{"BuffAddNum", &MidDivinationBuffs::MaxAddCount}};
  }
};

json::Slice<MidDivinationBuffs> LoadBufFile(const std::string& path);

}  // namespace vandrel::exportjson
