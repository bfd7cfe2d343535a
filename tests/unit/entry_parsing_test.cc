// Building the pending record and the description column from an entry line.

#include "listing/entry_parsing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "conversion_helpers.h"
#include "padded_copy.h"

namespace tolvek {
namespace {

using testing::bytes;

/// The pending record that the fields of `entry` make.
std::string record_of(const ParsedEntry& entry) {
  std::string record = "\"";
  record.append(entry.name.view())
      .append("\",\"")
      .append(entry.description.view());
  return record.append("\",");
}

struct ParseCase {
  const char* name;
  const char* line;  ///< `\xHH` stands for the byte HH
  std::size_t read_position;
  bool separator_mode;
  const char* record;  ///< `\xHH` stands for the byte HH
  std::int16_t column;
};

// Each case shows as its name in test listings and failure reports.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

constexpr bool kSeparators = true;
constexpr bool kPlain = false;

const ParseCase kCases[] = {
    {"shoot_em_up_example", "GAME.ZIP  120345  03-11-93  A shoot-em-up", 0,
     kPlain, R"("GAME.ZIP","A shoot-em-up",)", 20},

    // Name and the spaces around it.
    {"name_alone", "FILE.ZIP", 0, kPlain, R"("FILE.ZIP","",)", 8},
    {"leading_spaces_count", "  FILE.ZIP", 0, kPlain, R"("FILE.ZIP","",)", 10},
    {"every_space_counts", "   A.ZIP   12   desc", 0, kPlain,
     R"("A.ZIP","desc",)", 16},
    {"control_bytes_belong_to_the_name", "A\\x09B.ZIP 1 x", 0, kPlain,
     "\"A\\x09B.ZIP\",\"x\",", 10},
    {"empty_line", "", 0, kPlain, R"("","",)", 0},
    {"description_keeps_inner_spaces", "A.ZIP 1 two  spaces", 0, kPlain,
     R"("A.ZIP","two  spaces",)", 8},

    // Sizes: any token that begins with a digit.
    {"size", "A.ZIP 1234 desc", 0, kPlain, R"("A.ZIP","desc",)", 11},
    {"size_with_a_dot_and_unit", "A.ZIP 1.2M desc", 0, kPlain,
     R"("A.ZIP","desc",)", 11},
    {"size_at_the_end_of_the_line", "A.ZIP 12", 0, kPlain, R"("A.ZIP","",)", 8},
    {"high_byte_does_not_start_a_size", "A.ZIP \\xFD12 desc", 0, kPlain,
     "\"A.ZIP\",\"\\xFD12 desc\",", 6},
    {"dash_date_without_size_is_the_size", "A.ZIP 03-11-93 desc", 0, kPlain,
     R"("A.ZIP","desc",)", 15},
    {"slash_date_without_size_is_the_size", "A.ZIP 03/11/93 desc", 0, kPlain,
     R"("A.ZIP","desc",)", 15},

    // Dates after the size are passed without counting.
    {"slash_date", "A.ZIP 12 03/11/93 desc", 0, kPlain, R"("A.ZIP","desc",)",
     10},
    {"dash_date", "A.ZIP 12 03-11-93 desc", 0, kPlain, R"("A.ZIP","desc",)",
     10},
    {"date_bytes_between_separators_unchecked", "A.ZIP 1 9x/yz/ab desc", 0,
     kPlain, R"("A.ZIP","desc",)", 9},
    {"slash_date_then_dash_date", "A.ZIP 12 03/11/9301-02-93 desc", 0, kPlain,
     R"("A.ZIP","desc",)", 10},
    {"dash_date_then_slash_date", "A.ZIP 12 01-02-9303/11/93 desc", 0, kPlain,
     R"("A.ZIP","03/11/93 desc",)", 9},
    {"dash_date_with_7_bytes_left", "A.ZIP 12 03-11-9", 0, kPlain,
     R"("A.ZIP","",)", 9},
    {"dash_date_with_6_bytes_left", "A.ZIP 12 03-11-", 0, kPlain,
     R"("A.ZIP","",)", 9},
    {"slash_date_with_7_bytes_left", "A.ZIP 12 03/11/9", 0, kPlain,
     R"("A.ZIP","",)", 9},
    {"slash_date_with_6_bytes_left", "A.ZIP 12 03/11/", 0, kPlain,
     R"("A.ZIP","",)", 9},
    {"date_with_5_bytes_left_is_text", "A.ZIP 12 03-11", 0, kPlain,
     R"("A.ZIP","03-11",)", 9},

    // Download counters and closing brackets.
    {"bracket_counter", "A.ZIP 12 [5] desc", 0, kPlain, R"("A.ZIP","desc",)",
     10},
    {"bracket_counter_of_several_digits", "A.ZIP 12 [123] desc", 0, kPlain,
     R"("A.ZIP","desc",)", 10},
    {"bracket_counter_at_the_line_end", "A.ZIP 12 [123", 0, kPlain,
     R"("A.ZIP","",)", 9},
    {"bracket_counter_longer_than_sixteen_digits",
     "A.ZIP 12 [12345678901234567890] desc", 0, kPlain, R"("A.ZIP","desc",)",
     10},
    {"bracket_counter_without_size", "1WOLF3D.ZIP   [0]  Wolfenstein", 0,
     kPlain, R"("1WOLF3D.ZIP","Wolfenstein",)", 16},
    {"bracket_without_digit_is_text", "A.ZIP 12 [new] desc", 0, kPlain,
     R"("A.ZIP","[new] desc",)", 9},
    {"bracket_after_date_and_space_is_text", "A.ZIP 12 03-11-93 [5] desc", 0,
     kPlain, R"("A.ZIP","[5] desc",)", 10},
    {"bracket_right_after_date", "A.ZIP 12 03-11-93[5] desc", 0, kPlain,
     R"("A.ZIP","desc",)", 10},
    {"stray_closing_bracket_after_size", "A.ZIP 12 ] desc", 0, kPlain,
     R"("A.ZIP","desc",)", 10},
    {"stray_closing_bracket_after_name", "A.ZIP ]desc", 0, kPlain,
     R"("A.ZIP","desc",)", 6},

    // A date of the form xx-xx-xx and a space right after the columns.
    {"trailing_date_after_bracket", "A.ZIP 12 [5]03-11-93 desc", 0, kPlain,
     R"("A.ZIP","desc",)", 18},
    {"trailing_date_bytes_unchecked", "A.ZIP ]ab-cd-ef desc", 0, kPlain,
     R"("A.ZIP","desc",)", 15},
    {"trailing_date_without_bracket", "A.ZIP xx-xx-xx desc", 0, kPlain,
     R"("A.ZIP","desc",)", 15},
    {"trailing_date_needs_the_space", "A.ZIP ]03-11-93desc", 0, kPlain,
     R"("A.ZIP","03-11-93desc",)", 6},
    {"trailing_date_at_the_end_of_the_line", "A.ZIP ]03-11-93", 0, kPlain,
     R"("A.ZIP","03-11-93",)", 6},

    // The description ends at the first byte below 0x20.
    {"tab_ends_the_description", "A.ZIP 12 desc\\x09more", 0, kPlain,
     R"("A.ZIP","desc",)", 9},
    {"cr_ends_the_description", "A.ZIP 12 desc\\x0Dmore", 0, kPlain,
     R"("A.ZIP","desc",)", 9},
    {"unit_separator_ends_the_description", "A.ZIP 12 ab\\x1Fcd", 0, kPlain,
     R"("A.ZIP","ab",)", 9},
    {"control_byte_first_gives_empty_description", "A.ZIP 12 \\x09desc", 0,
     kPlain, R"("A.ZIP","",)", 9},
    {"delete_and_high_bytes_are_text", "A.ZIP 12 a\\x7Fb caf\\x82 \\xFF", 0,
     kPlain, "\"A.ZIP\",\"a\\x7Fb caf\\x82 \\xFF\",", 9},

    // Separator mode: everything up to the first bar is passed uncounted.
    {"separator_with_bar", "FILE.ZIP  12345 01-02-93 | desc", 0, kSeparators,
     R"("FILE.ZIP","desc",)", 9},
    {"separator_then_size", "FILE.ZIP xx | 123 desc", 0, kSeparators,
     R"("FILE.ZIP","desc",)", 13},
    {"separator_first_bar_only", "A.ZIP | x | y", 0, kSeparators,
     R"("A.ZIP","x | y",)", 6},
    {"separator_without_bar", "FILE.ZIP 12 desc", 0, kSeparators,
     R"("FILE.ZIP","",)", 8},
    {"separator_bar_inside_the_name", "FILE.ZIP|desc", 0, kSeparators,
     R"("FILE.ZIP|desc","",)", 13},
    {"bar_without_separator_mode", "FILE.ZIP 12 | desc", 0, kPlain,
     R"("FILE.ZIP","| desc",)", 12},

    // Parsing starts at the read position and counts from there.
    {"after_line_prefix", "01-02_93 1.ZIP 123 x", 9, kPlain, R"("1.ZIP","x",)",
     10},
    {"after_line_prefix_and_spaces", "01-02_93    FILE.ZIP 1 x", 12, kPlain,
     R"("FILE.ZIP","x",)", 11},
};

class EntryParsingTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(EntryParsingTest, BuildsRecordAndColumn) {
  const ParseCase& c = GetParam();
  const std::string line = bytes(c.line);
  // Whether the line is known to be plain changes nothing but the work, and
  // so do the bytes behind it (here spaces or digits, which must not
  // count).
  const bool has_control_byte =
      std::any_of(line.begin(), line.end(),
                  [](char b) { return static_cast<unsigned char>(b) < 0x20; });
  for (const char filler : {' ', '7'}) {
    const testing::PaddedCopy padded(line, filler);
    for (const bool plain : {false, true}) {
      if (plain && has_control_byte) continue;
      const CurrentLine current = {padded.text(), c.read_position, plain};
      const ParsedEntry entry = parse_entry(current, c.separator_mode);
      EXPECT_EQ(record_of(entry), bytes(c.record))
          << "line '" << c.line << "', plain " << plain << ", filler '"
          << filler << "'";
      EXPECT_EQ(entry.description_column, c.column)
          << "line '" << c.line << "', plain " << plain << ", filler '"
          << filler << "'";
      // Keeping the columns passed over changes nothing of the record.
      EntryExtras extras;
      const ParsedEntry with_extras =
          parse_entry(current, c.separator_mode, extras);
      EXPECT_EQ(record_of(with_extras), record_of(entry)) << c.line;
      EXPECT_EQ(with_extras.description_column, c.column) << c.line;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, EntryParsingTest, ::testing::ValuesIn(kCases));

// Every test of a byte ahead stays inside the line, even where the storage
// around it holds bytes that would pass the test.
TEST(EntryParsingBoundsTest, LooksOnlyWithinTheLine) {
  const testing::PaddedCopy storage("A.ZIP 12 03-11-93 desc");
  // "A.ZIP 12 03-11"
  ParsedEntry entry = parse_entry({storage.prefix(14), 0, false}, false);
  EXPECT_EQ(record_of(entry), R"("A.ZIP","03-11",)");
  EXPECT_EQ(entry.description_column, 9);

  const testing::PaddedCopy name_only("A.ZIP ]03-11-93 desc");
  // "A.ZIP ]03-11-93"
  entry = parse_entry({name_only.prefix(15), 0, false}, false);
  EXPECT_EQ(record_of(entry), R"("A.ZIP","03-11-93",)");
  EXPECT_EQ(entry.description_column, 6);
}

}  // namespace
}  // namespace tolvek

namespace tolvek {
namespace {

// The words an entry line's columns hold, as the parse passes them over.
TEST(EntryExtrasTest, KeepsTheColumnsPassedOver) {
  struct Case {
    const char* line;
    bool separator_mode;
    const char* size;
    const char* date;
    const char* downloads;
    const char* record;
  };
  const Case cases[] = {
      {"GAME.ZIP  120345  03-11-93  A shoot-em-up", false, "120345", "03-11-93",
       "", R"("GAME.ZIP","A shoot-em-up",)"},
      {"A.ZIP 1.2M 12/19/93 text", false, "1.2M", "12/19/93", "",
       R"("A.ZIP","text",)"},
      {"A.ZIP 123 [14] text", false, "123", "", "14", R"("A.ZIP","text",)"},
      {"A.ZIP 123 [0]", false, "123", "", "0", R"("A.ZIP","",)"},
      {"A.ZIP [7] text", false, "", "", "7", R"("A.ZIP","text",)"},
      // Counted sixteen bytes at a time, to the line's end at most.
      {"A.ZIP 1 [12345678901234567890] text", false, "1", "",
       "12345678901234567890", R"("A.ZIP","text",)"},
      {"A.ZIP 1 [123", false, "1", "", "123", R"("A.ZIP","",)"},
      // No size, date or count: the description begins at once.
      {"A.ZIP Some text", false, "", "", "", R"("A.ZIP","Some text",)"},
      {"A.ZIP", false, "", "", "", R"("A.ZIP","",)"},
      // A date straight after the name is the size, as the parse takes it.
      {"A.ZIP 03-11-93 text", false, "03-11-93", "", "", R"("A.ZIP","text",)"},
      // A count after a date and a space is the description's.
      {"A.ZIP 1 03-11-93 [5] text", false, "1", "03-11-93", "",
       R"("A.ZIP","[5] text",)"},
      // The date that follows a count directly.
      {"A.ZIP 1 [5]03-11-93 text", false, "1", "03-11-93", "5",
       R"("A.ZIP","text",)"},
      {"A.ZIP 1 ]ab-cd-ef text", false, "1", "ab-cd-ef", "",
       R"("A.ZIP","text",)"},
      // Slash and dash forms back to back are one date.
      {"A.ZIP 1 12/19/9303-11-93 text", false, "1", "12/19/9303-11-93", "",
       R"("A.ZIP","text",)"},
      // A date cut by the end of the line is kept as far as it goes.
      {"A.ZIP 1 03-11-9", false, "1", "03-11-9", "", R"("A.ZIP","",)"},
      // In separator mode the columns after the bar are the ones passed.
      {"A.ZIP 99 01-01-93 | 12 text", true, "12", "", "", R"("A.ZIP","text",)"},
      {"A.ZIP 99 01-01-93", true, "", "", "", R"("A.ZIP","",)"},
  };
  for (const Case& c : cases) {
    const testing::PaddedCopy padded(c.line, '7');
    EntryExtras extras;
    extras.line = 42;
    extras.index = "left from before";
    extras.size = "left from before";
    const ParsedEntry entry =
        parse_entry({padded.text(), 0, false}, c.separator_mode, extras);
    EXPECT_EQ(record_of(entry), c.record) << c.line;
    EXPECT_EQ(extras.size, c.size) << c.line;
    EXPECT_EQ(extras.date, c.date) << c.line;
    EXPECT_EQ(extras.downloads, c.downloads) << c.line;
    EXPECT_EQ(extras.index, "") << c.line;
    EXPECT_EQ(extras.line, 42U) << c.line;
  }
}

}  // namespace
}  // namespace tolvek
