// Which normalised lines start a new file entry.

#include "listing/entry_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "conversion_helpers.h"
#include "padded_copy.h"
#include "scan/byte_scan.h"

namespace tolvek {
namespace {

using testing::bytes;

struct EntryLineCase {
  const char* name;
  const char* line;  ///< `\xHH` stands for the byte HH
  std::int16_t column;
  bool pending;
  bool expected;
};

// Each case shows as its name in test listings and failure reports.
void PrintTo(const EntryLineCase& c, std::ostream* out) { *out << c.name; }

constexpr bool kEntry = true;
constexpr bool kOther = false;

// Column -1 with no pending record is the state before the first entry.
const EntryLineCase kCases[] = {
    // Lines turned away by their first bytes, whatever follows.
    {"asterisk_before_a_file_name", "*.ZIP 123 comment", -1, false, kOther},
    {"asterisk_alone", "*", -1, false, kOther},
    {"escape_before_a_file_name", "\\x1B[0mFILE.ZIP 123 x", -1, false, kOther},
    {"hyphen_and_space_before_a_name", "- FILE.ZIP 12 x", -1, false, kOther},
    {"hyphen_glued_to_a_name", "-FILE.ZIP 12", -1, false, kEntry},
    {"letter_and_space_before_a_name", "A FILE.ZIP 1 x", -1, false, kEntry},
    {"two_leading_spaces", "  FILE.ZIP 123 desc", -1, false, kOther},
    {"two_leading_spaces_under_column_0", "  FILE.ZIP 123 desc", 0, false,
     kOther},
    {"tab_and_space_before_a_name", "\\x09 FILE.ZIP 1 x", -1, false, kOther},
    {"high_byte_and_space_before_a_name", "\\xC4 FILE.ZIP 1 x", -1, false,
     kOther},
    {"high_byte_glued_to_a_name", "\\xC9FILE.ZIP 12 x", -1, false, kEntry},
    {"box_corner_and_greater_than", "\\xC0> more text here", 20, true, kOther},

    // Empty and one-byte lines.
    {"empty_line", "", -1, false, kOther},
    {"empty_line_under_column_0", "", 0, true, kOther},
    {"empty_line_under_column_5", "", 5, true, kOther},
    {"single_punctuation_byte", "-", -1, false, kOther},
    {"single_full_stop", ".", -1, false, kOther},
    {"single_high_byte", "\\xFF", -1, false, kOther},
    {"single_letter", "A", -1, false, kOther},
    {"single_digit", "7", -1, false, kOther},

    // Indentation under the description of the pending record. A one-space
    // indent is turned away only by the narrow columns 0 and 1; from column
    // 2 on the required indent means two leading spaces.
    {"one_space_indent_before_first_entry", " FILE.ZIP 123 desc", -1, false,
     kEntry},
    {"one_space_indent_column_0", " FILE.ZIP 123 desc", 0, true, kOther},
    {"one_space_indent_column_1", " FILE.ZIP 123 desc", 1, true, kOther},
    {"one_space_indent_column_9", " FILE.ZIP 123 desc", 9, true, kEntry},
    {"one_space_indent_column_10", " FILE.ZIP 123 desc", 10, true, kEntry},
    {"one_space_indent_column_15", " FILE.ZIP 123 desc", 15, true, kEntry},
    {"one_space_indent_column_40", " FILE.ZIP 123 desc", 40, true, kEntry},
    {"one_space_indent_column_1_nothing_pending", " FILE.ZIP 123 desc", 1,
     false, kEntry},
    {"no_indent_column_0", "FILE.ZIP 123 desc", 0, true, kOther},
    {"no_indent_column_0_nothing_pending", "FILE.ZIP 123 desc", 0, false,
     kEntry},
    {"no_indent_column_1", "FILE.ZIP 123 desc", 1, true, kEntry},
    {"no_indent_column_9", "FILE.ZIP 123 desc", 9, true, kEntry},
    {"no_indent_column_10", "FILE.ZIP 123 desc", 10, true, kEntry},
    {"no_indent_column_15", "FILE.ZIP 123 desc", 15, true, kEntry},
    {"column_0_turns_away_even_short_names", "X.ZIP 1", 0, true, kOther},

    // A name with an extension: the first full stop within ten bytes of the
    // first non-space byte, and a space within the four bytes after it.
    {"name_alone", "FILE.ZIP", -1, false, kOther},
    {"short_line_with_extension", "X.ZIP 1", -1, false, kEntry},
    {"space_right_after_the_dot", "FILE. 123 desc", -1, false, kEntry},
    {"three_byte_extension", "AB.CDE F", -1, false, kEntry},
    {"four_byte_extension", "AB.CDEF G", -1, false, kOther},
    {"four_byte_extension_size_ignored", "FILE.ABCD 123 desc", -1, false,
     kOther},
    {"tab_after_the_extension", "FILE.ZIP\\x09123 desc", -1, false, kOther},
    {"only_the_first_dot_counts", "FILE.ZIPX.Z 1 desc", -1, false, kOther},
    {"dot_at_index_9", "ABCDEFGHI.Z abcd", -1, false, kEntry},
    {"dot_at_index_10_then_a_word", "ABCDEFGHIJ.Z abc", -1, false, kOther},
    {"dot_at_index_10_then_a_size", "ABCDEFGHIJ.Z 123", -1, false, kEntry},
    {"reach_counted_from_first_non_space", " ABCDEFGHI.Z abcd", -1, false,
     kEntry},
    {"dot_in_reach_decides_before_header_test", "date: 1.1 new files", -1,
     false, kEntry},
    {"dot_in_reach_without_space_after", "date: 01.02.93 new", -1, false,
     kOther},

    // A name without an extension, followed by a size.
    {"word_then_size", "README 123 Read me", -1, false, kEntry},
    {"word_then_text", "README Read me first", -1, false, kOther},
    {"word_then_size_13_bytes", "README 12 abc", -1, false, kOther},
    {"word_then_size_14_bytes", "README 12 abcd", -1, false, kEntry},
    {"word_alone", "README", -1, false, kOther},
    {"many_spaces_before_the_size", "README      123 x", -1, false, kEntry},
    {"tab_before_the_size", "README\\x09123 Read me", -1, false, kOther},
    {"high_byte_is_not_a_digit", "README \\xFD12 something", -1, false, kOther},
    {"indented_word_then_size", " README 123 Read me", -1, false, kOther},
    {"indented_number_counts_as_size", " 2 players only here", -1, false,
     kEntry},
    {"first_word_of_14_bytes", "ABCDEFGHIJKLMN 7 desc", -1, false, kEntry},
    {"first_word_of_15_bytes", "ABCDEFGHIJKLMNO 7 desc", -1, false, kOther},
    {"fifteenth_byte_of_a_word_is_a_digit", "ABCDEFGHIJKLMN7 desc", -1, false,
     kEntry},

    // The same on lines of 30 bytes or more, where the words are found in
    // the space masks of the line's first bytes.
    {"long_word_then_size", "README 123 Read me first, then the rest", -1,
     false, kEntry},
    {"long_word_then_text", "README Read me first, then the rest of it", -1,
     false, kOther},
    {"long_first_word_of_14_bytes", "ABCDEFGHIJKLMN 7 a description here", -1,
     false, kEntry},
    {"long_first_word_of_15_bytes", "ABCDEFGHIJKLMNO 7 a description here", -1,
     false, kOther},
    {"long_fifteenth_byte_a_digit", "ABCDEFGHIJKLMN7 a description here", -1,
     false, kEntry},
    {"long_sixteen_spaces_before_the_size",
     "README                123 a description", -1, false, kEntry},
    {"long_sixteen_spaces_before_text",
     "README                Read me, a description", -1, false, kOther},
    {"long_tab_before_the_size", "README\\x09123 Read me first, then more", -1,
     false, kOther},
    // A marker and an indent of more than sixteen spaces, as some listings
    // put before their continuation lines; and a word whose spaces run to
    // the end of the line.
    {"marker_and_deep_indent_before_a_size",
     "\\xC0>                          12 x", -1, false, kEntry},
    {"marker_and_deep_indent_before_text",
     "\\xC0>                          Drive editor", -1, false, kOther},
    {"marker_and_spaces_to_the_end", "\\xC0>                  ", -1, false,
     kOther},
    {"word_and_spaces_to_the_end", "README          ", -1, false, kOther},
    {"long_indented_number", " 2 players only here, and then more text", -1,
     false, kEntry},
    {"long_date_header", "date: 01-02-93 new files, and then more", -1, false,
     kOther},
    {"long_downloads_header", "DwnLds: 12 files, and more text after it", -1,
     false, kOther},

    // Header lines are never entries, in any letter case.
    {"date_header", "date: 01-02-93 new", -1, false, kOther},
    {"date_header_capitals", "DATE: 01-02-93 new", -1, false, kOther},
    {"date_header_mixed_case", "DaTe: 01-02-93 new", -1, false, kOther},
    {"downloads_header", "DwnLds: 12 files", -1, false, kOther},
    {"downloads_header_lower_case", "dwnlds: 12 files", -1, false, kOther},
    {"downloads_header_capitals", "DWNLDS: 5 new files", -1, false, kOther},
    {"date_without_space_after_colon", "date:01-02-93 12 new", -1, false,
     kEntry},
    {"date_with_semicolon", "date; 01-02-93 new", -1, false, kEntry},
    {"date_without_colon", "date 01-02-93 new", -1, false, kEntry},
    {"short_header", "date: 5 new", -1, false, kOther},

    // A line prefix is ordinary text here.
    {"prefix_then_letter_name", "01-02_93 FILE.ZIP 123 x", -1, false, kOther},
    {"prefix_then_digit_name", "01-02_93 1ILE.ZIP 123 x", -1, false, kEntry},
    {"prefix_then_short_digit_name", "01-02_93 1.ZIP 123 x", -1, false, kEntry},
};

class EntryLineTest : public ::testing::TestWithParam<EntryLineCase> {};

TEST_P(EntryLineTest, Classifies) {
  const EntryLineCase& c = GetParam();
  const std::string line = bytes(c.line);
  EXPECT_EQ(is_entry_line(line, c.column, c.pending), c.expected)
      << "line '" << c.line << "', column " << c.column
      << (c.pending ? ", record pending" : ", nothing pending");
  // The test from the line's space mask, as the step of a line makes it,
  // whatever the bytes behind the line say.
  for (const char filler : {' ', '.', 'x', '7'}) {
    const testing::PaddedCopy padded(line, filler);
    EXPECT_EQ(is_entry_line(padded.text(), space_mask64(padded.text().data()),
                            c.column, c.pending),
              c.expected)
        << "line '" << c.line << "', column " << c.column
        << (c.pending ? ", record pending" : ", nothing pending")
        << ", from the mask, filler '" << filler << "'";
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, EntryLineTest, ::testing::ValuesIn(kCases));

// The decision looks at nothing beyond the line: a line cut out of a larger
// buffer is judged on its own bytes only.
TEST(EntryLineBoundsTest, IgnoresBytesPastTheEndOfTheLine) {
  const std::string storage = "FILE.ZIP 123 desc";
  EXPECT_FALSE(is_entry_line(std::string_view(storage).substr(0, 8), -1,
                             false));  // "FILE.ZIP" and the space after it
  const std::string word = "README 12 abcd";
  EXPECT_FALSE(is_entry_line(std::string_view(word).substr(0, 13), -1, false));
}

const char* name_of(Extension extension) {
  switch (extension) {
    case Extension::none:
      return "none";
    case Extension::spaced:
      return "spaced";
    case Extension::unspaced:
      return "unspaced";
  }
  return "?";
}

/// The extension rule in one line, the reference for both of its versions
/// (bit masks from sixteen bytes after the first non-space byte on, a loop
/// for shorter lines).
Extension plain_extension(std::string_view line) {
  const std::size_t start = std::min(line.find_first_not_of(' '), line.size());
  const std::size_t dot = line.substr(start, 10).find('.');
  if (dot == std::string_view::npos) return Extension::none;
  return line.substr(start + dot + 1, 4).find(' ') == std::string_view::npos
             ? Extension::unspaced
             : Extension::spaced;
}

// Every length up to 40 bytes, so that both versions meet every place of
// the full stop and of the spaces after it: each count of leading spaces,
// the first full stop at each place after them (or none), each choice of
// spaces and of a second full stop among the four bytes after it, and the
// other bytes letters, digits, other bytes or spaces.
TEST(EntryLineExtensionTest, BothVersionsAgreeWithTheOneLineRule) {
  const std::string_view fillers[] = {
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz",
      "0123456789-_!~\x7F\x80\xC4\xFF\x09\x1A", "A B  7 Z"};
  std::string line;
  for (std::size_t length = 0; length <= 40; ++length) {
    for (std::size_t spaces = 0; spaces <= length; ++spaces) {
      const std::size_t rest = length - spaces;
      // `dot` == `rest` puts no full stop in the line.
      for (std::size_t dot = 0; dot <= std::min<std::size_t>(rest, 16); ++dot) {
        for (unsigned after = 0; after < 32; ++after) {
          for (const std::string_view filler : fillers) {
            line.assign(spaces, ' ');
            for (std::size_t i = 0; i < rest; ++i) {
              line.push_back(filler[(i * 7 + length) % filler.size()]);
            }
            // The first byte after the leading spaces is not a space.
            if (rest > 0 && line[spaces] == ' ') line[spaces] = 'Q';
            if (dot < rest) {
              const std::size_t at = spaces + dot;
              line[at] = '.';
              // Bits 0-3: a space at each of the four places after it; bit
              // 4: a second full stop two places on, where no space is.
              for (std::size_t k = 0; k < 4 && at + 1 + k < length; ++k) {
                if ((after >> k & 1U) != 0) line[at + 1 + k] = ' ';
              }
              if ((after & 0x10U) != 0 && (after & 0x2U) == 0 &&
                  at + 2 < length) {
                line[at + 2] = '.';
              }
            } else if (after != 0) {
              continue;
            }
            ASSERT_EQ(name_of(find_extension(line)),
                      name_of(plain_extension(line)))
                << "line '" << line << "'";
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tolvek
