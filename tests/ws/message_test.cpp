#include "plindor/ws/message.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace ws = plindor::ws;

// A compact token's shape: a JSON object's header, a payload and a signature.
constexpr const char* kToken = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpZCI6NywiZXhwIjoxfQ.c2lnbmF0dXJl";

// The main log's texts of frames hold no login token, however the client wrote it; the rest of
// the text stays as it was.
TEST(MessageText, ALoginTokenIsMaskedWhereverItStands) {
  const std::string token = kToken;
  std::string encoded = token;
  encoded.replace(encoded.find('.'), 1, "%2E");
  struct Case {
    std::string name, text, kept;
  } cases[] = {
      {"a request's data", ws::ReqMsgText({.Type = 2, .Data = "auth " + token}), "{Type:2 Data:auth ******}"},
      {"percent-encoded", ws::ReqMsgText({.Type = 2, .Data = "t=" + encoded}), "{Type:2 Data:t=******}"},
      {"a push's text", ws::MsgText({.Type = 3, .Id = 1, .Msg = token}), "Msg:******"},
      {"its client id", ws::MsgText({.Type = 3, .CID = token}), "CID:******"},
      {"its extra members", ws::MsgText({.Type = 3, .Extra = {{"t", token}}}), R"(Extra:{"t":"******"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text.find("c2lnbmF0dXJl"), std::string::npos) << c.name << ": " << c.text;
    EXPECT_NE(c.text.find(c.kept), std::string::npos) << c.name << ": " << c.text;
  }
  EXPECT_EQ(ws::ReqMsgText({.Type = 2, .Data = "a.b.c 1.5"}), "{Type:2 Data:a.b.c 1.5}");
}

}  // namespace
