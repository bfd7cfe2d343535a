// Whole conversions with chosen columns: the columns an entry line's words
// give, the line each record starts on, and categories chosen as without
// columns.

#include <gtest/gtest.h>

#include <string>

#include "conversion_helpers.h"
#include "listing/columns.h"
#include "listing/conversion_driver.h"

namespace tolvek {
namespace {

/// Entries with and without a size, a date and a download count, records
/// of two lines (indented and after a box corner), a title, a line of 1500
/// bytes read as two pieces, and CR LF line ends.
const std::string kListing =
    testing::bytes(
        "Files of the month\r\n"
        "GAME.ZIP  120345  03-11-93  A shoot-em-up\r\n"
        "                            for two players\r\n"
        "DISKMAP.ZIP    23114  11/02/93  Shows clusters\r\n"
        "HAMRADIO.ZIP  [14]  Guide to the exams,\r\n"
        "\\xC0>                  with questions\r\n"
        "NOTES.TXT  Plain \"text\" only\r\n") +
    std::string(1500, '=') + "\r\nLAST.ZIP 1 shoot\r\n";
/// SHOOT and EXAMS tag descriptions; LAST only the last record, which is
/// searched whole.
const KeywordList kKeywords = {"EXAMS", "LAST", "SHOOT"};

std::string convert_with(std::string_view list, std::string_view source = {},
                         std::size_t chunk = std::size_t{1} << 16) {
  const ParsedColumns parsed = parse_columns(list);
  EXPECT_EQ(parsed.error, "");
  return testing::convert(kListing, kKeywords,
                          {.columns = &parsed.columns, .source = source},
                          chunk);
}

TEST(ColumnConversion, EveryColumnOfEachRecord) {
  const std::string expected =
      R"("2","GAME.ZIP","120345","03-11-93","","","A shoot-em-up for two players","SHOOT")"
      "\n"
      R"("4","DISKMAP.ZIP","23114","11/02/93","","","Shows clusters","?")"
      "\n"
      R"("5","HAMRADIO.ZIP","","","14","","Guide to the exams, with questions","EXAMS")"
      "\n"
      R"("7","NOTES.TXT","","","","","Plain 'text' only","?")"
      "\n"
      R"("9","LAST.ZIP","1","","","","shoot","LAST")"
      "\n";
  const std::string_view list =
      "line,name,size,date,downloads,index,description,category";
  EXPECT_EQ(convert_with(list), expected);
  // However the listing is read.
  EXPECT_EQ(convert_with(list, {}, 7), expected);
}

TEST(ColumnConversion, ChosenColumnsInTheirOrder) {
  EXPECT_EQ(convert_with("category,name"),
            "\"SHOOT\",\"GAME.ZIP\"\n\"?\",\"DISKMAP.ZIP\"\n"
            "\"EXAMS\",\"HAMRADIO.ZIP\"\n\"?\",\"NOTES.TXT\"\n"
            "\"LAST\",\"LAST.ZIP\"\n");
  EXPECT_EQ(convert_with("date,source,line", "a'b.bbs"),
            "\"03-11-93\",\"a'b.bbs\",\"2\"\n\"11/02/93\",\"a'b.bbs\",\"4\"\n"
            "\"\",\"a'b.bbs\",\"5\"\n\"\",\"a'b.bbs\",\"7\"\n"
            "\"\",\"a'b.bbs\",\"9\"\n");
}

TEST(ColumnConversion, StandardColumnsAreTheUsualLines) {
  EXPECT_EQ(convert_with("name,description,category"),
            testing::convert(kListing, kKeywords));
  EXPECT_EQ(convert_with("source,name,description,category", "x.bbs"),
            testing::convert(kListing, kKeywords, {.line_prefix = "\"x.bbs\","},
                             1 << 16));
}

}  // namespace
}  // namespace tolvek
