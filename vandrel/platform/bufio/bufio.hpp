// A write buffer in front of another writer: bytes reach it when the buffer fills or on Flush.
// Whole writes are kept together when they fit. Not safe to share between threads: its owner
// serialises every call.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vandrel/platform/logger/logger.hpp"

namespace vandrel::bufio {

class BufferedWriter : public logger::Writer {
 public:
  BufferedWriter(std::shared_ptr<logger::Writer> under, std::size_t capacity);

  std::optional<std::string> Write(std::string_view bytes) override;
  // Writes out what is buffered; on failure the buffered bytes are dropped.
  std::optional<std::string> Flush();
  std::size_t buffered() const { return buf_.size(); }

 private:
  std::shared_ptr<logger::Writer> under_;
  std::size_t capacity_;
  std::string buf_;
};

}  // namespace vandrel::bufio
