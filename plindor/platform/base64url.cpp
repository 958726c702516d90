/*
 * Turns bytes into base64url text and back by regrouping 8-bit bytes as 6-bit sextets, high bits
 * first. Both decoders run the one loop in DecodeSextets; they differ in the character lookup they
 * pass it and in whether stopping early counts as a failure.
 */
#include "plindor/platform/base64url.hpp"

namespace plindor {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// A character's six bits, or kNoSextet for one outside the alphabet.
constexpr unsigned kNoSextet = 64;
unsigned Sextet(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 'A' && u <= 'Z') return u - 'A';
  if (u >= 'a' && u <= 'z') return u - 'a' + 26;
  if (u >= '0' && u <= '9') return u - '0' + 52;
  if (u == '-') return 62;
  if (u == '_') return 63;
  return kNoSextet;
}

// The same for either alphabet: standard base64's "+" and "/" too.
unsigned AnySextet(char c) {
  if (c == '+') return 62;
  if (c == '/') return 63;
  return Sextet(c);
}

}  // namespace

std::string Base64UrlEncode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups of three, so it can exceed the unpadded result: 4 bytes reserve 8
  // characters and give 6.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  std::size_t rest = bytes.size() - i;
  // The missing low bits are zero: "M" (0x4D) gives sextets 19 and 16, "TQ".
  if (rest == 1) {
    unsigned n = at(i) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
  } else if (rest == 2) {
    unsigned n = (at(i) << 16) | (at(i + 1) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
  }
  return out;
}

namespace {

// The bytes of the sextets `sextet` reads from the start of `text`, up to the first it can't read;
// how many characters were read.
template <typename SextetOf>
std::size_t DecodeSextets(std::string_view text, std::string& out, SextetOf sextet) {
  out.clear();
  out.reserve(text.size() / 4 * 3 + 2);
  unsigned acc = 0;
  int bits = 0;
  std::size_t read = 0;
  for (char c : text) {
    const unsigned v = sextet(c);
    if (v == kNoSextet) break;
    ++read;
    // Used bits stay in acc and fall off its top; at most 12 are pending, and the mask below cuts
    // out the byte. "TQ" makes 1232, and 1232 >> 4 is 0x4D again.
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  return read;
}

}  // namespace

bool Base64UrlDecodeTo(std::string_view text, std::string& out) {
  // One character beyond whole groups of four carries six bits, too few for a byte; two or three
  // carry one or two bytes.
  if (text.size() % 4 == 1) {
    out.clear();
    return false;
  }
  // On false, out still holds the bytes before the refused character, so use it only on true.
  return DecodeSextets(text, out, Sextet) == text.size();
}

void Base64DecodeAnyTo(std::string_view text, std::string& out) { DecodeSextets(text, out, AnySextet); }

std::optional<std::string> Base64UrlDecode(std::string_view text) {
  std::string out;
  if (!Base64UrlDecodeTo(text, out)) return std::nullopt;
  return out;
}

}  // namespace plindor
