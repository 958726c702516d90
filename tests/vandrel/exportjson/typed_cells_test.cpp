/*
 * Checks three readers that turn a table of typed cells (key, format word, value text) into one
 * JSON object. Most tests feed the same table to ParseConfig, RowsToCols and RowsToCols2 and
 * compare the files they leave in serverjson, because the readers differ in which words they know
 * and how strictly they parse. Three outcomes are kept apart: a cell can be left out, a list can
 * become null, or the whole table can be abandoned, which keeps the file of an earlier run. The
 * log lines are pinned as well.
 */
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/vandrel/log_capture.hpp"
#include "tests/vandrel/exportjson/work_root.hpp"
#include "vandrel/exportjson/typed_cells.hpp"

namespace vandrel::exportjson {
namespace {

using testsupport::vandrel::LogCapture;

// Builds one table row as JSON text. Only the value is escaped, for quotes and backslashes, so
// that a list such as ["x"] can travel inside a JSON string; key, format and group must not
// contain either character.
std::string TypedCell(const std::string& key, const std::string& format, const std::string& value,
                 const std::string& group = "1", int on = 1) {
  std::string v;
  for (char c : value) {
    if (c == '"' || c == '\\') v += '\\';
    v += c;
  }
  return R"({"holidayType":")" + group + R"(","key":")" + key + R"(","format":")" + format + R"(","value":")" + v +
         R"(","effectiveOrNot":)" + std::to_string(on) + "}";
}

// The text starts as "[", so a size above 1 means that a cell has already been added and a comma
// is due. No cells give "[]".
std::string Table(std::initializer_list<std::string> cells) {
  std::string out = "[";
  for (const auto& c : cells) out += (out.size() > 1 ? "," : "") + c;
  return out + "]";
}

enum class Reader { kParseConfig, kRowsToCols, kRowsToCols2 };

// Runs the reader on one table and answers what it wrote ("<missing>" when nothing).
std::string RunReader(WorkRoot& root, Reader r, const std::string& table, const std::string& previous = "") {
  // Each call reuses the same input and output names, so a test can run many tables through one
  // root.
  root.Write(root.In("t.json"), table);
  std::string out = root.path() + "/serverjson/t.json";
  // The old output is removed so that a result can't be left over from an earlier call. An empty
  // previous therefore means no file, not an empty one.
  if (previous.empty()) std::filesystem::remove(out);
  else root.Write(out, previous);
  switch (r) {
    case Reader::kParseConfig: ParseConfig(root.In("t.json")); break;
    case Reader::kRowsToCols: RowsToCols(root.In("t.json")); break;
    // The flag true makes RowsToCols2 write the file; with false it only hands the map back.
    case Reader::kRowsToCols2: RowsToCols2(root.In("t.json"), true); break;
  }
  return root.Read(out);
}

// For RowsToCols the expected object sits under the group "1".
std::string Grouped(const std::string& inner) { return "{\"1\":" + inner.substr(0, inner.size() - 1) + "}\n"; }

// The readers part ways on lists. 9007199254740993 is 2^53 + 1, which no double holds, so a reader
// that goes through doubles writes ...992 while an integer one keeps it. RowsToCols turns a list
// or inner list it can't read into null where the others abandon the table, and RowsToCols2 takes
// ARR as integers only, so 1.0 or "a" fails there.
TEST(TypedCells, ListWordsPerReader) {
  WorkRoot root;
  // An expected "{}" means that the reader has no such format word: the cell is left out, but the
  // file is still written.
  struct Case {
    std::string format, value;
    std::string parse, rows, rows2;  // what each writes; "abandoned" keeps the earlier file
  } cases[] = {
      {"INTARR", "[1,2,3]", R"({"k":[1,2,3]})", R"({"k":[1,2,3]})", R"({"k":[1,2,3]})"},
      {"INTARR", "[1.5]", "abandoned", R"({"k":[1.5]})", "abandoned"},
      {"INTARR", "[9007199254740993]", R"({"k":[9007199254740993]})", R"({"k":[9007199254740992]})",
       R"({"k":[9007199254740993]})"},
      {"ARR", "[1.0,1e2,9007199254740993]", R"({"k":[1,100,9007199254740992]})", R"({"k":[1,100,9007199254740992]})",
       "abandoned"},
      {"ARR", R"(["a",1])", R"({"k":["a",1]})", R"({"k":["a",1]})", "abandoned"},
      {"ARR", R"([{"b":1,"a":"<"}])", R"({"k":[{"a":"\u003c","b":1}]})", R"({"k":[{"a":"\u003c","b":1}]})",
       "abandoned"},
      {"FLOATARR", "[0.5,2]", R"({"k":[0.5,2]})", R"({"k":[0.5,2]})", R"({"k":[0.5,2]})"},
      {"STRINGARR", R"(["x"])", R"({"k":["x"]})", "{}", R"({"k":["x"]})"},
      {"ARRS", "[[1,2],[3]]", R"({"k":[[1,2],[3]]})", R"({"k":[[1,2],[3]]})", R"({"k":[[1,2],[3]]})"},
      {"INTARRS", "[[1,100],[2,5]]", R"({"k":[[1,100],[2,5]]})", R"({"k":[[1,100],[2,5]]})",
       R"({"k":[[1,100],[2,5]]})"},
      {"INTARRS", "[[1],\"x\"]", "abandoned", R"({"k":[[1],null]})", "abandoned"},
      {"FLOATARRS", "[[0.5]]", "{}", R"({"k":[[0.5]]})", R"({"k":[[0.5]]})"},
      {"STRINGARRS", R"([["a"],[]])", R"({"k":[["a"],[]]})", "{}", R"({"k":[["a"],[]]})"},
      {"INTARR", "null", R"({"k":null})", R"({"k":null})", R"({"k":null})"},
      {"ARR", "[1,", "abandoned", R"({"k":null})", "abandoned"},
      {"ARR", "5", "abandoned", R"({"k":null})", "abandoned"},
      // a number too small for a double reads as 0 and is written so
      {"ARR", "[1e-400]", R"({"k":[0]})", R"({"k":[0]})", "abandoned"},
      {"FLOATARR", "[1e-400]", R"({"k":[0]})", R"({"k":[0]})", R"({"k":[0]})"},
  };
  for (const auto& c : cases) {
    std::string table = Table({TypedCell("k", c.format, c.value)});
    // Translates a table entry into the full file content. An abandoned table must leave exactly
    // the seeded text "earlier"; otherwise the object ends in a newline, which Grouped strips and
    // puts back after its own brace.
    auto want = [](const std::string& w, bool grouped) {
      if (w == "abandoned") return std::string("earlier");
      return grouped ? (w == "{}" ? "{\"1\":{}}\n" : Grouped(w + "\n")) : w + "\n";
    };
    SCOPED_TRACE(c.format + " " + c.value);
    // The file is seeded anew before each reader, otherwise an abandoned run would show the
    // previous reader's output.
    EXPECT_EQ(RunReader(root, Reader::kParseConfig, table, "earlier"), want(c.parse, false));
    EXPECT_EQ(RunReader(root, Reader::kRowsToCols, table, "earlier"), want(c.rows, true));
    EXPECT_EQ(RunReader(root, Reader::kRowsToCols2, table, "earlier"), want(c.rows2, false));
  }
}

// All three readers agree on scalars. An INT must be a number from first to last character, so
// "12abc", " 5" and the empty text give 0, but one out of range stops at the nearest 64-bit limit
// instead. Floats are written in short form, 2.50 as 2.5.
TEST(TypedCells, ScalarWords) {
  WorkRoot root;
  struct Case {
    std::string format, value, out;
  } cases[] = {
      {"INT", "12", "12"},
      {"INT", "-7", "-7"},
      {"INT", "12abc", "0"},
      {"INT", "", "0"},
      {"INT", " 5", "0"},
      {"INT", "99999999999999999999", "9223372036854775807"},
      {"INT", "-99999999999999999999", "-9223372036854775808"},
      {"FLOAT", "2.50", "2.5"},
      {"FLOAT", "abc", "0"},
      {"FLOAT", "1e-7", "1e-7"},
      {"FLOAT", "3", "3"},
      {"STRING", "中 <&> \"q\"", R"("中 \u003c\u0026\u003e \"q\"")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format + " " + c.value);
    std::string table = Table({TypedCell("k", c.format, c.value)});
    std::string want = "{\"k\":" + c.out + "}\n";
    EXPECT_EQ(RunReader(root, Reader::kParseConfig, table), want);
    EXPECT_EQ(RunReader(root, Reader::kRowsToCols, table), Grouped(want));
    EXPECT_EQ(RunReader(root, Reader::kRowsToCols2, table), want);
  }
}

// Format words are case-sensitive, so "int" is as unknown as "BOOL". An unknown word drops its own
// cell only.
TEST(TypedCells, UnknownWordsAreLoggedExceptByRowsToCols2) {
  WorkRoot root;
  std::string table = Table({TypedCell("a", "int", "1"), TypedCell("b", "BOOL", "true"), TypedCell("c", "INT", "3")});
  LogCapture log;
  EXPECT_EQ(RunReader(root, Reader::kParseConfig, table), "{\"c\":3}\n");
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"info: t.json Decoder success", "error: t.json switch default v.Type:int",
                                                   "error: t.json switch default v.Type:BOOL"}));
  // Lines() returns what was logged since the last call, so each comparison covers one reader.
  EXPECT_EQ(RunReader(root, Reader::kRowsToCols, table), "{\"1\":{\"c\":3}}\n");
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"info: t.json Decoder success", "error: RowsToCols 未配置的数据类型:int",
                                                   "error: RowsToCols 未配置的数据类型:BOOL"}));
  EXPECT_EQ(RunReader(root, Reader::kRowsToCols2, table), "{\"c\":3}\n");
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"info: t.json Decoder success"}));
}

// A table abandoned over one cell logs the offending value after the decode line.
TEST(TypedCells, AbandonedTablesAreLogged) {
  WorkRoot root;
  LogCapture log;
  RunReader(root, Reader::kParseConfig, Table({TypedCell("a", "INTARR", "[1.5]")}), "earlier");
  RunReader(root, Reader::kParseConfig, Table({TypedCell("a", "STRINGARRS", "x")}), "earlier");
  root.Write(root.In("t.json"), Table({TypedCell("a", "FLOATARR", "[\"x\"]")}));
  // An abandoned table comes back as an empty optional, unlike a missing one, which gives an empty
  // map.
  EXPECT_EQ(RowsToCols2(root.In("t.json"), false), std::nullopt);
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{"info: t.json Decoder success", "error: t.json switch INTARR v.Value:[1.5]",
                                      "info: t.json Decoder success", "error: t.json switch ARRS v.Value:x",
                                      "info: t.json Decoder success", "error: t.json Unmarshal STRINGARR error:[\"x\"]"}));
}

// For a repeated key the last cell wins, even with another format. ParseConfig ignores group and
// switch and writes all of the keys. RowsToCols drops cells whose effectiveOrNot is 0, so group
// "2" never appears, and takes an empty group as a key of its own.
TEST(TypedCells, LaterCellsReplaceEarlierAndGroupsFollowTheSwitch) {
  WorkRoot root;
  std::string table = Table({TypedCell("k", "INT", "1"), TypedCell("k", "STRING", "two"), TypedCell("x", "INT", "5", "", 1),
                             TypedCell("y", "INT", "5", "2", 0), TypedCell("z", "INT", "6", "1", 0)});
  EXPECT_EQ(RunReader(root, Reader::kParseConfig, table), "{\"k\":\"two\",\"x\":5,\"y\":5,\"z\":6}\n");
  EXPECT_EQ(RunReader(root, Reader::kRowsToCols, table), "{\"\":{\"x\":5},\"1\":{\"k\":\"two\"}}\n");
}

TEST(TypedCells, MissingOrMalformedInputWritesAnEmptyObject) {
  WorkRoot root;
  for (Reader r : {Reader::kParseConfig, Reader::kRowsToCols, Reader::kRowsToCols2}) {
    // Broken JSON is treated like an empty table here, not abandoned: an object is written.
    EXPECT_EQ(RunReader(root, r, "[{\"key\":"), "{}\n");
    std::filesystem::remove(root.In("t.json"));
    // The output of the run above is removed too, so the "{}" read below must come from this one.
    std::filesystem::remove(root.Out("t.json"));
    LogCapture log;
    if (r == Reader::kParseConfig) ParseConfig(root.In("t.json"));
    if (r == Reader::kRowsToCols) RowsToCols(root.In("t.json"));
    if (r == Reader::kRowsToCols2) {
      EXPECT_TRUE(RowsToCols2(root.In("t.json"), true).has_value());
    }
    EXPECT_EQ(root.Read(root.Out("t.json")), "{}\n");
    auto lines = log.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("error: 读取日志文件失败 open ")) << lines[0];
    EXPECT_NE(lines[1].find("t.json Decoder failed"), std::string::npos) << lines[1];
  }
}

// std::get throws if the variant holds another type, so these lines pin the C++ type behind each
// format word as well as the value.
TEST(TypedCells, RowsToCols2HandsBackTypedValues) {
  WorkRoot root;
  root.Write(root.In("t.json"), Table({TypedCell("f", "FLOAT", "0.5"), TypedCell("i", "INT", "5"),
                                       TypedCell("a", "ARRS", "[[1,2]]"), TypedCell("s", "STRINGARR", "[\"x\"]")}));
  auto map = RowsToCols2(root.In("t.json"), false);
  ASSERT_TRUE(map.has_value());
  // With saving off, no file may appear.
  EXPECT_FALSE(std::filesystem::exists(root.Out("t.json")));
  EXPECT_EQ(std::get<double>(map->find("f")->second), 0.5);
  EXPECT_EQ(std::get<std::int64_t>(map->find("i")->second), 5);
  EXPECT_EQ(std::get<List<List<std::int64_t>>>(map->find("a")->second)[0].items(), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(std::get<List<std::string>>(map->find("s")->second)[0], "x");
}

// These texts pass as FLOAT values and fail only when the object is encoded, 1e400 because it is
// beyond the range of a double. The earlier file must survive that late failure.
TEST(TypedCells, AValueJsonCannotHoldKeepsTheEarlierFile) {
  WorkRoot root;
  for (const char* bad : {"NaN", "Inf", "1e400"}) {
    LogCapture log;
    std::string table = Table({TypedCell("k", "FLOAT", bad)});
    EXPECT_EQ(RunReader(root, Reader::kParseConfig, table, "earlier"), "earlier") << bad;
    EXPECT_EQ(RunReader(root, Reader::kRowsToCols, table, "earlier"), "earlier") << bad;
    EXPECT_EQ(RunReader(root, Reader::kRowsToCols2, table, "earlier"), "earlier") << bad;
    auto lines = log.Lines();
    // Each reader logs a decode success and then its encoding error, so the errors sit at 1, 3 and
    // 5.
    ASSERT_EQ(lines.size(), 6u);
    std::string cause = root.Out("t.json") + ": json: unsupported value: ";
    EXPECT_TRUE(lines[1].starts_with("error: t.json Encoder failed " + cause)) << lines[1];
    EXPECT_TRUE(lines[3].starts_with("error: Encoder failed " + cause)) << lines[3];
    EXPECT_TRUE(lines[5].starts_with("error: t.json RowsToCols2 save failed. " + cause)) << lines[5];
  }
}

// The expected version is the one WorkRoot puts into the settings.
TEST(TypedCells, VersionFile) {
  WorkRoot root;
  LogCapture log;
  ExtractJsonVerson(root.Out("ServerVersion.json"));
  EXPECT_EQ(root.Read(root.Out("ServerVersion.json")), "{\"version\":\"v1.16\"}\n");
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"info: ExtractJsonVerson Encoder success"});
}

}  // namespace
}  // namespace vandrel::exportjson
