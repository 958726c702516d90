/*
 * Writes workbooks through the library, closes them and reads the files back with the test reader,
 * so that cells, widths and sheet names are judged by what landed on disk. Control runs from
 * Create through AddSheet and the sheet's header, rows or single cells to Close, after which a
 * workbook takes no more sheets. Some tests pass true to Create, and there adding a sheet ends
 * writing to those before it. The others watch what a workbook holds outside its cells:
 * descriptors, names in the temporary folder, and the errors returned for bad input.
 */
#include "plindor/platform/xlsx/workbook.hpp"

#include "tests/support/process.hpp"
#include "tests/support/xlsx_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace plindor::xlsx {
namespace {

TEST(XlsxWorkbook, WhatIsWrittenIsWhatAReaderSees) {
  // Declared outside the block so that the path can still be checked once both the workbook and
  // the closed file are destroyed.
  std::string path;
  {
    auto wb = Workbook::Create();
    ASSERT_TRUE(wb) << wb.error().message;
    auto data = wb->AddSheet("Sheet1");
    auto notes = wb->AddSheet("备注");
    ASSERT_TRUE(data && notes);
    // Column C is left out on purpose: a row's values go to the listed columns by position, so the
    // third value, 12.5, must land in D2 and not in C2.
    const std::vector<Column> columns{{"A", "ID", 15}, {"B", "名称", 25}, {"D", "金额", 30}};
    ASSERT_TRUE((*data)->SetHeader(columns));
    ASSERT_TRUE((*data)->AppendRow(std::vector<Cell>{Number(9007199254740), std::string("甲"), 12.5}));
    // Neither a monostate nor an empty string makes a cell: B3 and D3 must be absent from the
    // sheet, not present and blank.
    ASSERT_TRUE((*data)->AppendRow(std::vector<Cell>{Number(-3), std::monostate{}, std::string()}));
    std::string long_text(40000, 'x');
    // The three bytes replaced are one character, so the text starts with 32766 one-byte
    // characters and this is the 32767th. A cut at 32767 characters keeps 32766 + 3 = 32769 bytes,
    // while a cut at 32767 bytes would split it.
    long_text.replace(32766, 3, "中");  // a multi-byte character across the limit
    ASSERT_TRUE((*data)->AppendRow(std::vector<Cell>{Number(4), long_text}));
    ASSERT_TRUE((*notes)->SetCell("F9", std::string("note")));
    ASSERT_TRUE((*notes)->SetWidth("E:F", 40));
    EXPECT_FALSE((*data)->AppendRow(std::vector<Cell>{1.0, 2.0, 3.0, 4.0})) << "more cells than columns";
    auto file = wb->Close();
    ASSERT_TRUE(file) << file.error().message;
    path = file->path();
    EXPECT_GT(file->size(), 0u);
    EXPECT_EQ(file->size(), std::filesystem::file_size(path));
    EXPECT_FALSE(wb->AddSheet("late")) << "a closed workbook takes nothing more";

    std::string error;
    auto read = testsupport::ReadXlsxFile(path, &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->sheets, (std::vector<std::string>{"Sheet1", "备注"}));
    EXPECT_EQ(read->Text("Sheet1", "A1"), "ID");
    EXPECT_EQ(read->Text("Sheet1", "B1"), "名称");
    EXPECT_EQ(read->Text("Sheet1", "D1"), "金额");
    EXPECT_EQ(read->Text("Sheet1", "C1"), "");
    EXPECT_EQ(read->Text("Sheet1", "A2"), "9007199254740");
    EXPECT_TRUE(read->cells["Sheet1"]["A2"].is_number()) << "numbers stay numbers";
    EXPECT_EQ(read->Text("Sheet1", "B2"), "甲");
    EXPECT_DOUBLE_EQ(read->cells["Sheet1"]["D2"].to_number<double>(), 12.5);
    EXPECT_EQ(read->Text("Sheet1", "A3"), "-3");
    EXPECT_FALSE(read->cells["Sheet1"].contains("B3"));
    EXPECT_FALSE(read->cells["Sheet1"].contains("D3"));
    std::string cut = read->Text("Sheet1", "B4");
    EXPECT_EQ(cut.size(), 32766u + 3u) << "cut after 32767 characters, the last one whole";
    EXPECT_EQ(read->Text("备注", "F9"), "note");
    for (auto [col, width] : std::vector<std::pair<std::string, double>>{{"A", 15}, {"B", 25}, {"D", 30}})
      EXPECT_NEAR(read->widths["Sheet1"][col], width, 1) << col;
    EXPECT_FALSE(read->widths["Sheet1"].contains("C"));
    EXPECT_NEAR(read->widths["备注"]["E"], 40, 1);
  }
  EXPECT_FALSE(std::filesystem::exists(path)) << "the file goes with the last handle";
}

TEST(XlsxWorkbook, RowsInOrderKeepEverySheetsLastRowAndCloseEarlierSheets) {
  auto wb = Workbook::Create(true);
  ASSERT_TRUE(wb);
  const std::vector<Column> columns{{"A", "ID", 15}, {"C", "名称", 25}};
  std::vector<Sheet*> sheets;
  for (int s = 1; s <= 3; ++s) {
    auto sheet = wb->AddSheet("Sheet" + std::to_string(s));
    ASSERT_TRUE(sheet);
    sheets.push_back(*sheet);
    if (s == 2) continue;  // a sheet with nothing in it between two full ones
    ASSERT_TRUE((*sheet)->SetHeader(columns));
    for (int r = 1; r <= 3; ++r)
      ASSERT_TRUE((*sheet)->AppendRow(std::vector<Cell>{Number(s * 10 + r), "n" + std::to_string(s * 10 + r)}));
  }
  // Refused because later sheets have been added since; the cell count at the end checks that
  // nothing of this row reached the file.
  EXPECT_FALSE(sheets[0]->AppendRow(std::vector<Cell>{1.0})) << "an earlier sheet takes no more cells";
  EXPECT_FALSE(sheets[1]->SetCell("A1", 1.0));
  auto file = wb->Close();
  ASSERT_TRUE(file) << file.error().message;
  std::string error;
  auto read = testsupport::ReadXlsxFile(file->path(), &error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->sheets, (std::vector<std::string>{"Sheet1", "Sheet2", "Sheet3"}));
  for (std::string s : {"Sheet1", "Sheet3"}) {
    int n = s == "Sheet1" ? 1 : 3;
    EXPECT_EQ(read->Text(s, "C1"), "名称") << s;
    EXPECT_EQ(read->Text(s, "A4"), std::to_string(n * 10 + 3)) << s << ": the last row is kept";
    EXPECT_EQ(read->Text(s, "C4"), "n" + std::to_string(n * 10 + 3)) << s;
    EXPECT_EQ(read->Text(s, "A5"), "") << s;
    EXPECT_NEAR(read->widths[s]["C"], 25, 1) << s;
  }
  EXPECT_TRUE(read->cells["Sheet2"].empty());
  // Two header cells and three rows of two: 2 + 3 * 2 = 8.
  EXPECT_EQ(read->cells["Sheet1"].size(), 8u) << "no cell of a later write";
}

// The iterator's own descriptor is in the listing, so each count is one too high. Compare counts
// only with each other, where the extra one cancels out.
std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator()));
}

// Hundreds of sheets written in order keep a few files open, and each reads back whole.
TEST(XlsxWorkbook, RowsInOrderOfManySheetsKeepAFewFilesOpen) {
  const std::size_t before = OpenDescriptors();
  std::string path;
  {
    auto wb = Workbook::Create(true);
    ASSERT_TRUE(wb);
    const std::vector<Column> columns{{"A", "ID", 15}, {"B", "名称", 25}};
    std::size_t most = 0;
    for (int s = 1; s <= 300; ++s) {
      auto sheet = wb->AddSheet("Sheet" + std::to_string(s));
      ASSERT_TRUE(sheet);
      ASSERT_TRUE((*sheet)->SetHeader(columns));
      for (int r = 0; r < 20; ++r)
        ASSERT_TRUE((*sheet)->AppendRow(std::vector<Cell>{Number(s * 100 + r), "第" + std::to_string(r) + "行"}));
      // Taken while the current sheet is still being written, so the peak covers open sheets and
      // not just the state between them.
      most = std::max(most, OpenDescriptors());
    }
    // The allowance is fixed while the sheets number 300, so even one descriptor kept per sheet
    // would break it.
    EXPECT_LE(most, before + 4) << "descriptors while the sheets were written";
    auto file = wb->Close();
    ASSERT_TRUE(file) << file.error().message;
    path = file->path();
    std::string error;
    auto read = testsupport::ReadXlsxFile(path, &error);
    ASSERT_TRUE(read) << error;
    ASSERT_EQ(read->sheets.size(), 300u);
    for (int s : {1, 2, 150, 299, 300}) {
      std::string name = "Sheet" + std::to_string(s);
      EXPECT_EQ(read->Text(name, "B1"), "名称") << name;
      EXPECT_EQ(read->Text(name, "A2"), std::to_string(s * 100)) << name;
      // Row 1 is the header, so r = 19 is in row 21: for sheet 2 that is 219.
      EXPECT_EQ(read->Text(name, "A21"), std::to_string(s * 100 + 19)) << name;
      EXPECT_EQ(read->Text(name, "B21"), "第19行") << name;
      EXPECT_EQ(read->cells[name].size(), 42u) << name;
    }
  }
  EXPECT_EQ(OpenDescriptors(), before) << "every file closed with the workbook";
}

TEST(XlsxWorkbook, AnUnfinishedWorkbookLeavesNoFile) {
  testsupport::TempDir dir;
  const char* old = std::getenv("TMPDIR");
  // Copied before setenv, which may invalidate the pointer getenv returned; afterwards the old
  // pointer serves only to tell whether the variable was set.
  std::string saved = old ? old : "";
  ::setenv("TMPDIR", dir.path().c_str(), 1);
  auto count = [&] { return std::distance(std::filesystem::directory_iterator(dir.path()), {}); };
  const std::size_t before = OpenDescriptors();
  {
    auto wb = Workbook::Create();
    ASSERT_TRUE(wb);
    EXPECT_EQ(count(), 2) << "the file, and the folder of the library's own temporary files";
    ASSERT_TRUE(wb->AddSheet("Sheet1"));
    // The moved-to workbook is destroyed first, then the one it was moved from. Between them the
    // file and the folder must go and each descriptor be closed.
    Workbook moved = std::move(*wb);
  }
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(OpenDescriptors(), before);
  {  // rows in order, sheets finished and not, all dropped unwritten
    auto wb = Workbook::Create(true);
    ASSERT_TRUE(wb);
    for (std::string name : {"Sheet1", "Sheet2", "Sheet3"}) {
      auto sheet = wb->AddSheet(name);
      ASSERT_TRUE(sheet);
      ASSERT_TRUE((*sheet)->SetHeader(std::vector<Column>{{"A", "ID", 10}}));
      for (int r = 0; r < 1000; ++r) ASSERT_TRUE((*sheet)->AppendRow(std::vector<Cell>{Number(r)}));
    }
    // The last sheet has neither header nor rows, so dropping the workbook also covers a current
    // sheet that was never written to.
    ASSERT_TRUE(wb->AddSheet("Empty"));
  }
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(OpenDescriptors(), before);
  // A stop removes the name of a workbook still being written, and its writing doesn't bring it back.
  {
    auto wb = Workbook::Create(true);
    ASSERT_TRUE(wb);
    auto sheet = wb->AddSheet("Sheet1");
    ASSERT_TRUE(sheet);
    ASSERT_TRUE((*sheet)->SetHeader(std::vector<Column>{{"A", "ID", 10}}));
    ASSERT_TRUE((*sheet)->AppendRow(std::vector<Cell>{Number(7)}));
    ASSERT_TRUE(wb->AddSheet("Sheet2"));  // the first sheet's rows go to the spool; this one stays empty
    // Still two entries, as for a workbook just created: the rows already set aside add no name of
    // their own here.
    EXPECT_EQ(count(), 2);
    RemoveLiveExportFiles();
    EXPECT_EQ(count(), 0);
    // Closing must succeed with the name already gone, since the export may still be finishing
    // when the stop comes.
    auto file = wb->Close();
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_GT(file->size(), 0u);
    EXPECT_EQ(count(), 0);
  }
  EXPECT_EQ(OpenDescriptors(), before);
  if (old) ::setenv("TMPDIR", saved.c_str(), 1);
  else ::unsetenv("TMPDIR");
}

TEST(XlsxWorkbook, BadReferencesAndSheetNamesAreErrors) {
  // The last two are one past the sheet's limits: XFD is the last column and 1048576 the last row.
  // Lower case, row 0 and a letter after the digits are refused too.
  for (std::string ref : {"", "A", "1", "A0", "a1", "A1B", "XFE1", "A1048577"})
    EXPECT_FALSE(ParseCellRef(ref)) << ref;
  // Parsed positions count from zero: B7 is row 6, column 1. For letters, AB is 1 * 26 + 2 = 28,
  // hence 27, and XFD is 24 * 676 + 6 * 26 + 4 = 16384, hence 16383.
  EXPECT_EQ(ParseCellRef("B7")->row, 6u);
  EXPECT_EQ(ParseCellRef("B7")->col, 1u);
  EXPECT_EQ(ParseCellRef("XFD1048576")->col, 16383u);
  EXPECT_EQ(*ParseColumn("AB"), 27u);

  auto wb = Workbook::Create();
  ASSERT_TRUE(wb);
  EXPECT_FALSE(wb->AddSheet("a/b"));
  // One character over the 31 that Excel allows in a sheet name.
  EXPECT_FALSE(wb->AddSheet(std::string(32, 'x')));
  // Also shows that the refused names before it leave the workbook usable.
  ASSERT_TRUE(wb->AddSheet("S"));
  EXPECT_FALSE(wb->AddSheet("S")) << "names are unique";
  auto sheet = wb->AddSheet("T");
  ASSERT_TRUE(sheet);
  EXPECT_FALSE((*sheet)->SetHeader(std::vector<Column>{{"a", "x", 1}}));
  EXPECT_FALSE((*sheet)->SetCell("Z0", 1.0));
}

}  // namespace
}  // namespace plindor::xlsx
