#include "plindor/forms/shared.hpp"
#include "plindor/platform/bind/define.hpp"
#include "plindor/platform/bind/texts.hpp"
#include "plindor/platform/json/read.hpp"
#include "plindor/platform/json/write.hpp"
#include "plindor/utility/serializer.hpp"

#include <boost/json/value_from.hpp>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace probe {

using plindor::bind::BindError;
using Kind = plindor::bind::BindError::Kind;

// One field of every kind the forms use.
struct ProbeReq : plindor::forms::ListReq {
  std::int64_t Id = 0;
  std::int32_t Small = 0;
  bool Flag = false;
  double Ratio = 0;
  std::string Name;
  std::string PlayerName;
  std::vector<std::int64_t> Ids;
  std::optional<std::vector<std::int64_t>> CreatedAt;
  std::vector<std::string> Tags;
  std::vector<plindor::forms::SorterModel> Sorter;
  PLINDOR_FIELDS(ProbeReq, PLINDOR_BASE(plindor::forms::ListReq), PLINDOR_KEY(Id, "id"),
                 PLINDOR_KEY(Small, "small"), PLINDOR_KEY(Flag, "flag"), PLINDOR_KEY(Ratio, "ratio"),
                 PLINDOR_KEY(Name, "name"), PLINDOR_KEY(PlayerName, "name2", "playerName"),
                 PLINDOR_KEY(Ids, "ids"), PLINDOR_KEY(CreatedAt, "created_at", "created_at[]"),
                 PLINDOR_KEY(Tags, "tags", "tags[]"), PLINDOR_KEY(Sorter, "sorter", "sorter[]"))
};
PLINDOR_FORM(ProbeReq)
PLINDOR_FORM_IMPL(ProbeReq)

struct LoginProbe {
  std::string UserName;
  std::string Password;
  std::int64_t PlayerId = 0;
  PLINDOR_FIELDS(LoginProbe, PLINDOR_KEY(UserName, "user_name", plindor::bind::RequiredLength(1, 30)),
                 PLINDOR_KEY(Password, "password", plindor::bind::RequiredLength(1, 40)),
                 PLINDOR_KEY(PlayerId, "playerid", plindor::bind::kRequired))
};
PLINDOR_FORM(LoginProbe)
PLINDOR_FORM_IMPL(LoginProbe)

// A text field of its own syntax: here digits only.
bool AllDigits(std::string_view s) { return s.find_first_not_of("0123456789") == std::string_view::npos; }
inline constexpr plindor::bind::Syntax kDigits{"digits", &AllDigits};

struct SyntaxProbe {
  std::string Code;
  std::int64_t Id = 0;
  std::int64_t PlayerId = 0;
  PLINDOR_FIELDS(SyntaxProbe, PLINDOR_KEY(Code, "code", plindor::bind::Opts{.syntax = &kDigits}),
                 PLINDOR_KEY(Id, "id"), PLINDOR_KEY(PlayerId, "playerid", plindor::bind::kRequired))
};
PLINDOR_FORM(SyntaxProbe)
PLINDOR_FORM_IMPL(SyntaxProbe)

}  // namespace probe

namespace {

using plindor::bind::Input;
using plindor::bind::Way;
using probe::Kind;
using probe::ProbeReq;

std::string Dump(const ProbeReq& r) { return plindor::json::Serialize(boost::json::value_from(r)); }

struct Case {
  const char* name;
  Input in;
  Way way;
  const char* want;  // the bound form as JSON, or nullptr when binding fails
  Kind kind = Kind::Other;
};

const char* kZero =
    R"({"page":0,"pageSize":0,"id":0,"small":0,"flag":false,"ratio":0,"name":"","name2":"","ids":[],)"
    R"("created_at":null,"tags":[],"sorter":[]})";

void RunCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    ProbeReq r;
    auto err = BindForm(c.in, c.way, r);
    if (c.want) {
      ASSERT_FALSE(err) << c.name << ": " << err->message;
      EXPECT_EQ(Dump(r), c.want) << c.name;
    } else {
      ASSERT_TRUE(err) << c.name << " bound " << Dump(r);
      EXPECT_EQ(err->kind, c.kind) << c.name << ": " << err->message;
      EXPECT_FALSE(err->message.empty()) << c.name;
    }
  }
}

TEST(BindQuery, ValuesByFormKey) {
  RunCases({
      {"nothing sent", {"GET", "", "", ""}, Way::Request, kZero},
      {"scalars and embedded paging",
       {"GET", "page=2&pageSize=30&id=-7&small=5&flag=true&ratio=0.25&name=a+b%21&playerName=x", "", ""},
       Way::Request,
       R"({"page":2,"pageSize":30,"id":-7,"small":5,"flag":true,"ratio":0.25,"name":"a b!","name2":"x",)"
       R"("ids":[],"created_at":null,"tags":[],"sorter":[]})"},
      {"json key is not a form key", {"GET", "name2=x&PlayerName=y", "", ""}, Way::Request, kZero},
      {"empty values are zero", {"GET", "id=&flag=&ratio=&name=&created_at[]=", "", ""}, Way::Request,
       R"({"page":0,"pageSize":0,"id":0,"small":0,"flag":false,"ratio":0,"name":"","name2":"","ids":[],)"
       R"("created_at":[0],"tags":[],"sorter":[]})"},
      {"repeated keys fill lists in order, single fields take the first",
       {"GET", "ids=3&ids=1&ids=2&created_at%5B%5D=1999&created_at[]=86400000&tags[]=b&tags[]=a&id=4&id=5", "", ""},
       Way::Request,
       R"({"page":0,"pageSize":0,"id":4,"small":0,"flag":false,"ratio":0,"name":"","name2":"",)"
       R"("ids":[3,1,2],"created_at":[1999,86400000],"tags":["b","a"],"sorter":[]})"},
      {"sorter values are JSON texts matched without case",
       {"GET", R"(sorter[]={"field":"id","by":"DESC"}&sorter[]={"FIELD":"name","extra":1})", "", ""},
       Way::Request,
       R"({"page":0,"pageSize":0,"id":0,"small":0,"flag":false,"ratio":0,"name":"","name2":"","ids":[],)"
       R"("created_at":null,"tags":[],"sorter":[{"field":"id","by":"DESC"},{"field":"name","by":""}]})"},
      {"flag spellings", {"GET", "flag=T", "", ""}, Way::Request,
       R"({"page":0,"pageSize":0,"id":0,"small":0,"flag":true,"ratio":0,"name":"","name2":"","ids":[],)"
       R"("created_at":null,"tags":[],"sorter":[]})"},
      {"int64 bounds", {"GET", "id=-9223372036854775808&page=9223372036854775807", "", ""}, Way::Request,
       R"({"page":9223372036854775807,"pageSize":0,"id":-9223372036854775808,"small":0,"flag":false,)"
       R"("ratio":0,"name":"","name2":"","ids":[],"created_at":null,"tags":[],"sorter":[]})"},
      {"query binding ignores the body", {"POST", "id=1", "application/json", R"({"id":2})"}, Way::Query,
       R"({"page":0,"pageSize":0,"id":1,"small":0,"flag":false,"ratio":0,"name":"","name2":"","ids":[],)"
       R"("created_at":null,"tags":[],"sorter":[]})"},
      {"GET ignores a form body", {"GET", "", "application/x-www-form-urlencoded", "id=3"}, Way::Request, kZero},
  });
}

TEST(BindQuery, RefusedValues) {
  RunCases({
      {"int64 overflow", {"GET", "id=9223372036854775808", "", ""}, Way::Request, nullptr},
      {"int64 underflow", {"GET", "id=-9223372036854775809", "", ""}, Way::Request, nullptr},
      {"int32 overflow", {"GET", "small=2147483648", "", ""}, Way::Request, nullptr},
      {"huge number", {"GET", "page=99999999999999999999999999999", "", ""}, Way::Request, nullptr},
      {"not a number", {"GET", "id=12a", "", ""}, Way::Request, nullptr},
      {"blank around a number", {"GET", "id=+1+", "", ""}, Way::Request, nullptr},
      {"a fraction into an integer", {"GET", "page=1.5", "", ""}, Way::Request, nullptr},
      {"list element", {"GET", "ids=1&ids=x", "", ""}, Way::Request, nullptr},
      {"flag", {"GET", "flag=yes", "", ""}, Way::Request, nullptr},
      {"float infinity", {"GET", "ratio=1e999", "", ""}, Way::Request, nullptr},
      {"float nan", {"GET", "ratio=NaN", "", ""}, Way::Request, nullptr},
      {"bad escape", {"GET", "name=%zz", "", ""}, Way::Request, nullptr},
      {"truncated escape", {"GET", "name=%4", "", ""}, Way::Request, nullptr},
      {"invalid UTF-8 text", {"GET", "name=%ff%fe", "", ""}, Way::Request, nullptr},
      {"sorter not JSON", {"GET", "sorter[]=field", "", ""}, Way::Request, nullptr},
      {"sorter empty", {"GET", "sorter[]=", "", ""}, Way::Request, nullptr},
      {"sorter wrong type", {"GET", R"(sorter[]={"field":1})", "", ""}, Way::Request, nullptr, Kind::JsonType},
      {"sorter not an object", {"GET", "sorter[]=[1]", "", ""}, Way::Request, nullptr, Kind::JsonType},
  });
}

TEST(BindFormBody, FieldsThenQuery) {
  const char* urlenc = "application/x-www-form-urlencoded";
  std::string multipart =
      "--XyZ\r\nContent-Disposition: form-data; name=\"id\"\r\n\r\n8\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"name\"\r\nContent-Type: text/plain\r\n\r\nline1\r\nline2\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"tags[]\"; filename=\"a.txt\"\r\n\r\nfile body\r\n"
      "--XyZ--\r\n";
  RunCases({
      {"form fields win over the query for single values, lists take both",
       {"POST", "id=1&ids=9", urlenc, "id=2&ids=7&name=%E4%B8%AD"}, Way::Request,
       R"({"page":0,"pageSize":0,"id":2,"small":0,"flag":false,"ratio":0,"name":"中","name2":"",)"
       R"("ids":[7,9],"created_at":null,"tags":[],"sorter":[]})"},
      {"content type with parameters and capitals", {"POST", "", "Application/X-WWW-Form-Urlencoded; charset=UTF-8", "id=3"},
       Way::Request,
       R"({"page":0,"pageSize":0,"id":3,"small":0,"flag":false,"ratio":0,"name":"","name2":"","ids":[],)"
       R"("created_at":null,"tags":[],"sorter":[]})"},
      {"other content types read the query only", {"POST", "id=4", "text/plain", "id=5"}, Way::Request,
       R"({"page":0,"pageSize":0,"id":4,"small":0,"flag":false,"ratio":0,"name":"","name2":"","ids":[],)"
       R"("created_at":null,"tags":[],"sorter":[]})"},
      {"multipart text fields, file parts skipped",
       {"POST", "", "multipart/form-data; boundary=XyZ", multipart}, Way::Request,
       R"({"page":0,"pageSize":0,"id":8,"small":0,"flag":false,"ratio":0,"name":"line1\r\nline2","name2":"",)"
       R"("ids":[],"created_at":null,"tags":[],"sorter":[]})"},
      {"quoted boundary", {"POST", "", "multipart/form-data; charset=utf-8; boundary=\"XyZ\"", multipart},
       Way::Request,
       R"({"page":0,"pageSize":0,"id":8,"small":0,"flag":false,"ratio":0,"name":"line1\r\nline2","name2":"",)"
       R"("ids":[],"created_at":null,"tags":[],"sorter":[]})"},
      {"form body bad escape", {"POST", "", urlenc, "id=%"}, Way::Request, nullptr},
      {"multipart without boundary", {"POST", "", "multipart/form-data", multipart}, Way::Request, nullptr},
      {"multipart cut short", {"POST", "", "multipart/form-data; boundary=XyZ", multipart.substr(0, 60)},
       Way::Request, nullptr},
  });
}

TEST(BindJsonBody, ValuesByJsonKey) {
  const char* js = "application/json";
  RunCases({
      {"keys without regard to case, unknown keys ignored",
       {"POST", "id=9", "application/json; charset=utf-8",
        R"({"PAGE":2,"pageSize":3,"Id":5,"small":-2147483648,"FLAG":true,"ratio":1,"name":"n","NAME2":"p",)"
        R"("ids":[1,2],"created_at":[5,6],"tags":["x"],"sorter":[{"Field":"a","BY":"DESC"}],"other":{"x":[1]}})"},
       Way::Request,
       R"({"page":2,"pageSize":3,"id":5,"small":-2147483648,"flag":true,"ratio":1,"name":"n","name2":"p",)"
       R"("ids":[1,2],"created_at":[5,6],"tags":["x"],"sorter":[{"field":"a","by":"DESC"}]})"},
      {"form key is not a JSON key", {"POST", "", js, R"({"playerName":"p","created_at[]":[1]})"}, Way::Request, kZero},
      {"null leaves a value and empties a list", {"POST", "", js, R"({"id":null,"created_at":null,"ids":null})"},
       Way::Request, kZero},
      {"an empty list is present", {"POST", "", js, R"({"created_at":[]})"}, Way::Request,
       R"({"page":0,"pageSize":0,"id":0,"small":0,"flag":false,"ratio":0,"name":"","name2":"","ids":[],)"
       R"("created_at":[],"tags":[],"sorter":[]})"},
      {"the later of two keys wins", {"POST", "", js, R"({"id":1,"ID":2})"}, Way::Request,
       R"({"page":0,"pageSize":0,"id":2,"small":0,"flag":false,"ratio":0,"name":"","name2":"","ids":[],)"
       R"("created_at":null,"tags":[],"sorter":[]})"},
      {"a null body binds nothing", {"POST", "", js, "null"}, Way::Request, kZero},
      {"JSON binding ignores the content type", {"POST", "", "text/plain", R"({"id":3})"}, Way::Json,
       R"({"page":0,"pageSize":0,"id":3,"small":0,"flag":false,"ratio":0,"name":"","name2":"","ids":[],)"
       R"("created_at":null,"tags":[],"sorter":[]})"},
  });
}

TEST(BindJsonBody, WrongTypesAndBadBodies) {
  const char* js = "application/json";
  std::string deep(5000, '[');
  RunCases({
      {"text for an integer", {"POST", "", js, R"({"id":"5"})"}, Way::Request, nullptr, Kind::JsonType},
      {"fraction for an integer", {"POST", "", js, R"({"id":1.5})"}, Way::Request, nullptr, Kind::JsonType},
      {"exponent for an integer", {"POST", "", js, R"({"id":1e3})"}, Way::Request, nullptr, Kind::JsonType},
      {"int64 overflow", {"POST", "", js, R"({"id":9223372036854775808})"}, Way::Request, nullptr, Kind::JsonType},
      {"huge integer", {"POST", "", js, R"({"id":123456789012345678901234567890})"}, Way::Request, nullptr,
       Kind::JsonType},
      {"int32 overflow", {"POST", "", js, R"({"small":2147483648})"}, Way::Request, nullptr, Kind::JsonType},
      {"float beyond range", {"POST", "", js, R"({"ratio":1e400})"}, Way::Request, nullptr, Kind::JsonType},
      {"number for a text", {"POST", "", js, R"({"name":5})"}, Way::Request, nullptr, Kind::JsonType},
      {"number for a flag", {"POST", "", js, R"({"flag":1})"}, Way::Request, nullptr, Kind::JsonType},
      {"single value for a list", {"POST", "", js, R"({"ids":5})"}, Way::Request, nullptr, Kind::JsonType},
      {"bad list element", {"POST", "", js, R"({"ids":[1,"x"]})"}, Way::Request, nullptr, Kind::JsonType},
      {"an array body", {"POST", "", js, "[1,2]"}, Way::Request, nullptr, Kind::JsonType},
      {"empty body", {"POST", "", js, ""}, Way::Request, nullptr},
      {"malformed", {"POST", "", js, R"({"id":)"}, Way::Request, nullptr},
      {"trailing data", {"POST", "", js, R"({"id":1} x)"}, Way::Request, nullptr},
      {"invalid UTF-8", {"POST", "", js, "{\"name\":\"\xff\"}"}, Way::Request, nullptr},
      {"deeply nested", {"POST", "", js, "{\"other\":" + deep}, Way::Request, nullptr, Kind::TooLarge},
  });
}

// A body's parse may take 1 MiB plus four times the body's size, the parser's stack included, and
// nest a few levels: a body of tiny values, which would make a document and a stack many times its
// size, is refused as too large, while a body of long texts or a list of ids binds. The stack
// counts only the room it holds, not every room it grew through, and the document about what it
// holds: a member after a long list costs no block as large as the list's. A list's stack takes
// 24 bytes a value and doubles at 32 768 of them, past the cap of a list of small numbers.
TEST(BindJsonBody, DocumentsAreBoundedInMemoryAndDepth) {
  const char* js = "application/json";
  auto nested = [](int levels) {
    return "{\"other\":" + std::string(static_cast<std::size_t>(levels - 1), '[') +
           std::string(static_cast<std::size_t>(levels - 1), ']') + ",\"id\":1}";
  };
  auto zeros = [](std::size_t bytes) {
    std::string s = "{\"other\":[0";
    while (s.size() < bytes) s += ",0";
    return s + "]}";
  };
  auto five_digits = [](int count, std::string_view after = "") {
    std::string s = "{\"ids\":[10000";
    for (int i = 1; i < count; ++i) s += ", " + std::to_string(10'000 + i % 90'000);
    return s + "]" + std::string(after) + "}";
  };
  const std::string numbers = five_digits(20'000);
  ASSERT_GT(numbers.size(), 120'000u);
  const std::string most_numbers = five_digits(32'767, R"(,"name":"after the list")");
  const std::string too_many_numbers = five_digits(32'768);
  std::string ids = "{\"ids\":[10000000";
  while (ids.size() < (64 << 10)) ids += ",10000000";
  ids += "]}";
  const std::string long_text(8 << 20, 'n');
  const std::string texts = R"({"name":")" + long_text + R"(","name2":")" + long_text + R"("})";
  std::string one = nested(plindor::json::kMaxDepth);
  std::string past = nested(plindor::json::kMaxDepth + 1);
  std::string tiny = zeros(1 << 20);
  // 40 000 values held twice, by a stack grown to 64 Ki values and their document: past the cap
  // of so short a body.
  std::string stacked = zeros(80'000);
  struct Bound {
    std::string name;
    const std::string& body;
    bool binds;
  } cases[] = {
      {"as deep as allowed", one, true},
      {"one level deeper", past, false},
      {"a megabyte of zeros", tiny, false},
      {"80 kB of zeros", stacked, false},
      {"a list of ids", ids, true},
      {"20 000 small numbers", numbers, true},
      {"32 767 small numbers and a member after them", most_numbers, true},
      {"32 768 small numbers", too_many_numbers, false},
      {"long texts", texts, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeReq r;
    auto err = BindForm(Input{"POST", "", js, c.body}, Way::Request, r);
    if (c.binds) {
      EXPECT_FALSE(err) << err->message;
      continue;
    }
    ASSERT_TRUE(err);
    EXPECT_EQ(err->kind, Kind::TooLarge) << err->message;
    EXPECT_EQ(r.Id, 0);
  }
  ProbeReq r;
  ASSERT_FALSE(BindForm(Input{"POST", "", js, numbers}, Way::Request, r));
  EXPECT_EQ(r.Ids.size(), 20'000u);
  ASSERT_FALSE(BindForm(Input{"POST", "", js, texts}, Way::Request, r));
  EXPECT_EQ(r.Name.size(), long_text.size());
  EXPECT_EQ(r.PlayerName.size(), long_text.size());
}

TEST(BindValidation, RulesInDeclarationOrder) {
  std::string forty_han;  // forty characters of three bytes each
  for (int i = 0; i < 40; ++i) forty_han += "%E4%B8%AD";
  struct RuleCase {
    std::string query;
    std::vector<std::pair<std::string, std::string>> failed;  // field, rule
  } cases[] = {
      {"user_name=ab&password=x&playerid=1", {}},
      {"", {{"UserName", "required"}, {"Password", "required"}, {"PlayerId", "required"}}},
      {"user_name=&password=p&playerid=0", {{"UserName", "required"}, {"PlayerId", "required"}}},
      // thirty Chinese characters are thirty, not ninety
      {"user_name=%E4%B8%AD%E4%B8%AD%E4%B8%AD%E4%B8%AD%E4%B8%AD%E4%B8%AD%E4%B8%AD%E4%B8%AD%E4%B8%AD%E4%B8%AD"
       "%E4%B8%AD%E4%B8%AD%E4%B8%AD%E4%B8%AD%E4%B8%AD%E4%B8%AD%E4%B8%AD%E4%B8%AD%E4%B8%AD%E4%B8%AD"
       "%E4%B8%AD%E4%B8%AD%E4%B8%AD%E4%B8%AD%E4%B8%AD%E4%B8%AD%E4%B8%AD%E4%B8%AD%E4%B8%AD%E4%B8%AD"
       "&password=p&playerid=1",
       {}},
      {"user_name=1234567890123456789012345678901&password=p&playerid=1", {{"UserName", "max"}}},
      {"user_name=u&password=12345678901234567890123456789012345678901&playerid=-1", {{"Password", "max"}}},
      // characters, not bytes, are bounded; a text far past its bound fails the same
      {"user_name=u&password=" + forty_han + "&playerid=1", {}},
      {"user_name=u&password=" + forty_han + "%E4%B8%AD&playerid=1", {{"Password", "max"}}},
      {"user_name=u&password=" + std::string(300 * 1024, 'b') + "&playerid=1", {{"Password", "max"}}},
  };
  for (const auto& c : cases) {
    probe::LoginProbe f;
    auto err = BindForm(Input{"GET", c.query, "", ""}, Way::Request, f);
    if (c.failed.empty()) {
      EXPECT_FALSE(err) << c.query << ": " << err->message;
      continue;
    }
    ASSERT_TRUE(err) << c.query;
    EXPECT_EQ(err->kind, Kind::Fields);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& fe : err->fields) got.emplace_back(fe.field, fe.rule);
    EXPECT_EQ(got, c.failed) << c.query;
  }
}

// Only a value that was sent and does not read names its key; a text of its own syntax is read
// like a number, and an empty one is never checked.
TEST(BindValueErrors, NameTheKeyOfTheValueThatDoesNotRead) {
  const char* js = "application/json";
  struct KeyCase {
    const char* name;
    Input in;
    bool fails;
    const char* key;
  } cases[] = {
      {"digits", {"GET", "code=0042&playerid=1", "", ""}, false, ""},
      {"empty code is not checked", {"GET", "code=&playerid=1", "", ""}, false, ""},
      {"code of another syntax", {"GET", "code=4a&playerid=1", "", ""}, true, "code"},
      {"code of another syntax in JSON", {"POST", "", js, R"({"code":"x","playerid":1})"}, true, "code"},
      {"number that does not read", {"GET", "id=x&playerid=1", "", ""}, true, "id"},
      {"number out of range", {"GET", "id=99999999999999999999&playerid=1", "", ""}, true, "id"},
      {"text for a number in JSON", {"POST", "", js, R"({"id":"5","playerid":1})"}, true, "id"},
      {"text not UTF-8", {"GET", "code=%ff&playerid=1", "", ""}, true, "code"},
      {"rule failure", {"GET", "code=1", "", ""}, true, ""},
      {"bad escape", {"GET", "id=%zz&playerid=1", "", ""}, true, ""},
      {"malformed body", {"POST", "", js, "{"}, true, ""},
      {"array body", {"POST", "", js, "[1]"}, true, ""},
  };
  for (const auto& c : cases) {
    probe::SyntaxProbe f;
    auto err = BindForm(c.in, Way::Request, f);
    ASSERT_EQ(err.has_value(), c.fails) << c.name << (err ? ": " + err->message : "");
    if (!err) continue;
    EXPECT_EQ(err->key, c.key) << c.name << ": " << err->message;
    if (*c.key) {
      EXPECT_NE(err->message.find(std::string("\"") + c.key + "\""), std::string::npos) << err->message;
    }
  }
}

// The refusals take their texts from the table the configuration fills, still naming the key and
// the type; a template left unset keeps the built-in text.
TEST(BindTexts, RefusalsTakeTheTableTextsNamingTheKeyAndTheType) {
  using plindor::bind::Texts;
  const char* js = "application/json";
  struct TextCase {
    const char* name;
    Input in;
    std::string message;
  } cases[] = {
      {"number that does not read", {"GET", "id=x&playerid=1", "", ""}, "参数\"id\"不是64位整数"},
      {"number out of range", {"GET", "id=99999999999999999999&playerid=1", "", ""}, "参数\"id\"超出64位整数的范围"},
      {"own syntax", {"GET", "code=4a&playerid=1", "", ""}, "参数\"code\"不是数字串"},
      {"text for a number in JSON", {"POST", "", js, R"({"id":"5","playerid":1})"}, "参数\"id\"应为64位整数，收到的是文本"},
      {"list for a number", {"POST", "", js, R"({"id":[1],"playerid":1})"}, "参数\"id\"应为64位整数，收到的是列表"},
      {"text not UTF-8", {"GET", "code=%ff&playerid=1", "", ""}, "参数\"code\"不是有效的UTF-8文本"},
      {"rule failure", {"GET", "code=1", "", ""}, "玩家ID不能为空"},
      {"bad escape", {"GET", "id=%zz&playerid=1", "", ""}, "invalid escape in form or query text"},
  };
  Texts texts;
  texts.not_type = "参数\"{key}\"不是{type}";
  texts.out_of_range = "参数\"{key}\"超出{type}的范围";
  texts.not_utf8 = "参数\"{key}\"不是有效的UTF-8文本";
  texts.wrong_json = "参数\"{key}\"应为{type}，收到的是{got}";
  texts.rule_failed = "{field}{rule}";
  texts.rules_failed = "{fields}";
  texts.fields = {{"PlayerId", "玩家ID"}};
  texts.rules = {{"required", "不能为空"}};
  texts.bad_escape = "";  // unset: the built-in text
  texts.types = {{"a 64-bit integer", "64位整数"}, {"digits", "数字串"}, {"a text", "文本"}, {"a list", "列表"}};
  plindor::bind::SetTexts(texts);
  struct BuiltInAgain {
    ~BuiltInAgain() { plindor::bind::SetTexts({}); }
  } restore;
  for (const auto& c : cases) {
    probe::SyntaxProbe f;
    auto err = BindForm(c.in, Way::Request, f);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err->message, c.message) << c.name;
  }
  plindor::bind::SetTexts({});
  probe::SyntaxProbe f;
  EXPECT_EQ(BindForm(Input{"GET", "id=x&playerid=1", "", ""}, Way::Request, f)->message, "key \"id\": not a 64-bit integer");

  using plindor::bind::Fill;
  EXPECT_EQ(Fill("{a}-{b}-{c}-{a", {{"a", "1"}, {"b", "{a}"}}), "1-{a}-{c}-{a") << "a value is not filled again";
  EXPECT_EQ(Fill("", {{"a", "1"}}), "");
}

TEST(BindValidation, RulesRunAfterJsonBinding) {
  probe::LoginProbe f;
  auto err = BindForm(Input{"POST", "", "application/json", R"({"USER_NAME":"u","password":""})"}, Way::Request, f);
  ASSERT_TRUE(err);
  ASSERT_EQ(err->fields.size(), 2u);
  EXPECT_EQ(err->fields[0].field, "Password");
  EXPECT_EQ(err->fields[0].rule, "required");
  EXPECT_EQ(f.UserName, "u");
}

}  // namespace

namespace {

std::string Noted(const plindor::bind::KeyRecord& record) {
  std::string out;
  for (const auto& k : record.Keys())
    out += k.where + " " + k.key + " " + k.type + (k.item.empty() ? "" : " of " + k.item) + " " + k.field +
           (k.required ? " required" : "") + "\n";
  return out;
}

// What the route sweep learns a route's keys from: every declared key, where it is read, what it
// reads as, whatever the binding's outcome.
TEST(KeyRecord, NotesEveryDeclaredKeyOfEachFormBoundWhileOpen) {
  plindor::bind::KeyRecord outer;
  {
    plindor::bind::KeyRecord record;
    ProbeReq query;
    (void)BindForm({"GET", "id=x", "", ""}, Way::Request, query);  // fails on "id": noted all the same
    probe::SyntaxProbe json;
    (void)BindForm({"POST", "", "application/json", "{}"}, Way::Request, json);
    EXPECT_EQ(Noted(record),
              "query page a 64-bit integer Page\n"
              "query pageSize a 64-bit integer PerPage\n"
              "query id a 64-bit integer Id\n"
              "query small a 32-bit integer Small\n"
              "query flag a flag Flag\n"
              "query ratio a number Ratio\n"
              "query name a text Name\n"
              "query playerName a text PlayerName\n"
              "query ids a list of a 64-bit integer Ids\n"
              "query created_at[] a list of a 64-bit integer CreatedAt\n"
              "query tags[] a list of a text Tags\n"
              "query sorter[] a list of an object Sorter\n"
              "json code digits Code\n"
              "json id a 64-bit integer Id\n"
              "json playerid a 64-bit integer PlayerId required\n");
  }
  probe::LoginProbe form;
  (void)BindForm({"POST", "user_name=a", "application/x-www-form-urlencoded", ""}, Way::Query, form);
  EXPECT_EQ(Noted(outer), "query user_name a text UserName required\n"
                          "query password a text Password required\n"
                          "query playerid a 64-bit integer PlayerId required\n");
}

// An answer's tree made in one arena (utility::AnswerStorage): written as the default heap's,
// every value of it in that arena, and the arena kept by the tree after its pointer is gone.
TEST(BindWrite, AnArenaTreeIsTheSameAnswerAndHoldsItsArena) {
  ProbeReq r;
  r.Page = 3;
  r.Name = std::string(100, 'n');  // past the small-string size
  r.Ids = {1, -2, 3};
  r.CreatedAt = std::vector<std::int64_t>{};
  r.Tags = {"short", std::string(64, 't')};
  r.Sorter = {{.Field = std::string(40, 'f'), .By = "DESC"}, {.Field = "id", .By = ""}};
  const std::string want = Dump(r);
  boost::json::value v = boost::json::value_from(r, plindor::utility::AnswerStorage());
  EXPECT_EQ(plindor::json::Serialize(v), want);
  const boost::json::storage_ptr sp = v.storage();
  ASSERT_NE(sp.get(), boost::json::storage_ptr().get());
  std::vector<const boost::json::value*> todo{&v};
  std::size_t seen = 0;
  while (!todo.empty()) {
    const boost::json::value* at = todo.back();
    todo.pop_back();
    ++seen;
    EXPECT_EQ(at->storage().get(), sp.get()) << plindor::json::Serialize(*at);
    if (at->is_object())
      for (const auto& kv : at->as_object()) todo.push_back(&kv.value());
    if (at->is_array())
      for (const auto& e : at->as_array()) todo.push_back(&e);
  }
  EXPECT_GT(seen, 20u);
  // Moved on (as into an answer's envelope) it keeps its arena.
  std::optional<boost::json::value> kept = std::move(v);
  EXPECT_EQ(plindor::json::Serialize(*kept), want);
}

// A page given up is written without copying its rows: the answer holds the very rows, and
// writes as the page's copy does; a page kept is copied, as before.
TEST(BindWrite, APageGivenUpMovesItsRowsIntoTheAnswer) {
  plindor::forms::ListRes page{2, 10, 7, boost::json::array{boost::json::object{{"id", 1}}, boost::json::object{{"id", 2}}}};
  const std::string want = plindor::json::Serialize(boost::json::value_from(page));
  EXPECT_EQ(page.List.as_array().size(), 2u);  // the copy left the rows where they were
  const boost::json::value* rows = page.List.as_array().data();
  boost::json::value moved = boost::json::value_from(std::move(page));
  EXPECT_EQ(plindor::json::Serialize(moved), want);
  EXPECT_EQ(moved.at("list").as_array().data(), rows);
}

}  // namespace
