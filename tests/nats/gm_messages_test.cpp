/*
 * Pins the JSON text of the outgoing GM messages and the decoding of the replies. Outgoing structs
 * pass through ToJson and Serialize and are compared as text, so the order of the keys counts as
 * much as the values. DecodeReply gives a result in two layers: an error for a body it cannot
 * take, and within a success an optional that is empty when the body was a JSON null. The player
 * state is decoded and written out again, which covers both directions.
 */
#include "plindor/nats/gm_messages.hpp"

#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include "plindor/platform/json/write.hpp"

namespace {

namespace n = plindor::nats;
using plindor::json::Serialize;

TEST(GmMessages, KeysInOrderAndUnfilledListsAsNull) {
  using Map = std::map<std::int64_t, std::int64_t>;
  // The structs are filled by position, so a change in the order of their members shifts values to
  // other keys here.
  struct Case {
    boost::json::value json;
    const char* want;
  } cases[] = {
      // a material grant: one pair, no equipment, no treasure
      {n::ToJson(n::GmAddMaterial{"m1", 7, Map{{1001, 5}}, std::nullopt, std::nullopt, 3, "wx"}),
       R"({"msgId":"m1","userId":7,"materials":{"1001":5},"equipments":null,"treasures":null,"operatorId":3,"clientPlat":"wx"})"},
      // an equipment grant: one id per piece
      {n::ToJson(n::GmAddMaterial{"m2", 7, std::nullopt, std::vector<std::int64_t>{9, 9, 9}, std::nullopt, 0, "dy"}),
       R"({"msgId":"m2","userId":7,"materials":null,"equipments":[9,9,9],"treasures":null,"operatorId":0,"clientPlat":"dy"})"},
      // filled but empty is not the same as unfilled
      {n::ToJson(n::GmAddMaterial{"m3", 1, Map{}, std::vector<std::int64_t>{}, std::nullopt, 0, ""}),
       R"({"msgId":"m3","userId":1,"materials":{},"equipments":[],"treasures":null,"operatorId":0,"clientPlat":""})"},
      {n::ToJson(n::GmSendGift{"g", 8, 30001}), R"({"msgId":"g","userId":8,"gift":30001})"},
      {n::ToJson(n::GmChatForbid{"c", 8, 0}), R"({"msgId":"c","userId":8,"forbidTime":0})"},
      {n::ToJson(n::GmPlayer{"qu:5:8", 8, 2}), R"({"msgId":"qu:5:8","userId":8,"operatorId":2})"},
      {n::ToJson(n::GmDelAccountId{"d", 123456789012}), R"({"msgId":"d","accId":123456789012})"},
      {n::ToJson(n::GmReply{4, "x"}), R"({"errCode":4,"msgId":"x"})"},
      {n::ToJson(n::ResponseGmPlayer{}), R"({"errCode":0,"msgId":"","Data":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(Serialize(c.json), c.want);
}

TEST(DecodeReply, GoDecodingRules) {
  // A number has to be written as an integer: 1e2 is refused for its form although its value is
  // whole, and 99999999999999999999 because it exceeds the 64-bit maximum of 9223372036854775807.
  struct Case {
    const char* body;
    bool ok;
    // Read only when ok is true; errCode and msgId count only when this is true as well, so the
    // other rows hold mere fillers.
    bool present;
    std::int64_t errCode;
    const char* msgId;
  } cases[] = {
      {R"({"errCode":3,"msgId":"a"})", true, true, 3, "a"},
      {R"({"ERRCODE":2,"MsgID":"b"})", true, true, 2, "b"},  // keys match regardless of case
      {R"({"msgId":"c","extra":[1,2]})", true, true, 0, "c"},  // unknown keys ignored
      {R"({"errCode":null,"msgId":null})", true, true, 0, ""},
      {"null", true, false, 0, ""},
      {"  null ", true, false, 0, ""},
      {"", false, false, 0, ""},
      {"not json", false, false, 0, ""},
      {R"({"errCode":1})x", false, false, 0, ""},
      {R"({"errCode":"1"})", false, false, 0, ""},
      {R"({"errCode":1.5})", false, false, 0, ""},
      {R"({"errCode":1e2})", false, false, 0, ""},
      {R"({"errCode":99999999999999999999})", false, false, 0, ""},
      {R"({"msgId":7})", false, false, 0, ""},
      {"[1]", false, false, 0, ""},
      {"\"text\"", false, false, 0, ""},
  };
  for (const auto& c : cases) {
    auto got = n::DecodeReply<n::ResponseGmAddMaterial>(c.body);
    ASSERT_EQ(got.has_value(), c.ok) << c.body;
    if (!got) {
      EXPECT_FALSE(got.error().message.empty());
      continue;
    }
    // got is the outer layer and *got the inner one: the body "null" decodes without error and
    // still holds no reply.
    ASSERT_EQ(got->has_value(), c.present) << c.body;
    if (*got) {
      EXPECT_EQ((*got)->errCode, c.errCode) << c.body;
      EXPECT_EQ((*got)->msgId, c.msgId) << c.body;
    }
  }
}

TEST(DecodeReply, PlayerStateRoundTrip) {
  // "data" in lower case still fills Data; fixed-size lists are padded or cut; zero levels and
  // zero wear are left out when written again; unknown members are dropped.
  const char* body = R"({"errCode":0,"msgId":"qu:1:8","data":{
    "userId":8,"userLevel":30,"accId":99,"userExp":12345,"unknown":true,
    "heros":{"2":{"id":2,"level":5,"wear":1,"skins":[3,4]},"10":{"id":10,"level":1,"wear":0,"skins":null}},
    "fort":{"level":4,"parts":[{"level":2},null,{"level":0}],"talents":[1,2,3],"skin":{"wear":1,"skins":{"1":2}}},
    "materials":{"1001":50},
    "runes":{"7":{"ModeId":70,"Attrs":[[1.5,2],null],"wear":0}},
    "treasures":{"5":{"level":3,"star":1}}}})";
  auto got = n::DecodeReply<n::ResponseGmPlayer>(body);
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_TRUE(*got && (*got)->Data);
  // A reference into got, which therefore has to stay alive and unchanged below.
  const n::EntryData& d = *(*got)->Data;
  EXPECT_EQ(d.heros->at(2).skins, (std::vector<std::int64_t>{3, 4}));
  EXPECT_FALSE(d.heros->at(10).skins);
  // Three talents arrive for two places, and the third is dropped.
  EXPECT_EQ(d.fort->talents, (std::array<std::int64_t, 2>{1, 2}));
  // The parts show the padding: three arrive and six are written, the last three as null. A part
  // with level 0 becomes {}, which stays distinct from null. Zero wear is left out for the rune
  // but kept for hero 10.
  EXPECT_EQ(Serialize(n::ToJson(d)),
            R"({"userId":8,"userLevel":30,"accId":99,"userExp":12345,)"
            R"("heros":{"2":{"id":2,"level":5,"wear":1,"skins":[3,4]},"10":{"id":10,"level":1,"wear":0,"skins":null}},)"
            R"("fort":{"level":4,"parts":[{"level":2},null,{},null,null,null],"talents":[1,2],"skin":{"wear":1,"skins":{"1":2}}},)"
            R"("materials":{"1001":50},"runes":{"7":{"ModeId":70,"Attrs":[[1.5,2],null]}},"treasures":{"5":{"level":3,"star":1}}})");
}

TEST(DecodeReply, PlayerStateErrors) {
  // Each body has one wrong value, some of them several levels down, and that one is enough to
  // fail the whole reply.
  for (const char* body : {
           R"({"Data":{"heros":{"x":{"id":1}}}})",      // map key not a number
           R"({"Data":{"fort":{"parts":"none"}}})",     // list expected
           R"({"Data":{"runes":{"1":{"Attrs":[["a"]]}}}})",  // number expected
           R"({"Data":7})",
       }) {
    EXPECT_FALSE(n::DecodeReply<n::ResponseGmPlayer>(body)) << body;
  }
  // A null Data beside an error code is a well-formed reply, unlike the 7 above: it decodes, and
  // only Data stays empty.
  auto absent = n::DecodeReply<n::ResponseGmPlayer>(R"({"errCode":5,"msgId":"q","Data":null})");
  ASSERT_TRUE(absent && *absent);
  EXPECT_FALSE((*absent)->Data);
}

}  // namespace
