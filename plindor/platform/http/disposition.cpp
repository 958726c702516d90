/*
 * Walks the name's bytes once and fills two strings side by side, the quoted one by leaving bytes
 * out and the encoded one by escaping them.
 */
#include "plindor/platform/http/disposition.hpp"

namespace plindor::http {

std::string AttachmentDisposition(std::string_view file_name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string quoted, encoded;
  // Unsigned, so a byte of 0x80 or more still gives table indexes 0 to 15: 0xC3 becomes %C3.
  for (unsigned char c : file_name) {
    if (c >= 0x20 && c != 0x7f && c != '"' && c != '\\') quoted.push_back(static_cast<char>(c));
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[c >> 4]);
      encoded.push_back(kHex[c & 15]);
    }
  }
  return "attachment; filename=\"" + quoted + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace plindor::http
