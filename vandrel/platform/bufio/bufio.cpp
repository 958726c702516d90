/*
 * Gathers small writes in a string and passes them on in one piece, handing writes of at least the
 * full capacity straight to the writer below.
 */
#include "vandrel/platform/bufio/bufio.hpp"

namespace vandrel::bufio {

BufferedWriter::BufferedWriter(std::shared_ptr<logger::Writer> under, std::size_t capacity)
    : under_(std::move(under)), capacity_(capacity) {
  buf_.reserve(capacity_);
}

std::optional<std::string> BufferedWriter::Write(std::string_view bytes) {
  // With capacity 10 and 8 bytes held, a write of 4 flushes the 8 first and then buffers the 4.
  if (buf_.size() + bytes.size() > capacity_) {
    if (auto err = Flush()) return err;
  }
  // Anything buffered was flushed above, so a direct write cannot overtake earlier bytes.
  if (bytes.size() >= capacity_) return under_->Write(bytes);
  buf_.append(bytes);
  return std::nullopt;
}

std::optional<std::string> BufferedWriter::Flush() {
  if (buf_.empty()) return std::nullopt;
  auto err = under_->Write(buf_);
  buf_.clear();
  return err;
}

}  // namespace vandrel::bufio
