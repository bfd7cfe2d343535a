// Normalising a piece into the current line, and where parsing starts in it.

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>

#include "conversion_helpers.h"
#include "listing/line_normalization.h"

namespace tolvek {
namespace {

using testing::bytes;

struct NormalizeCase {
  const char* name;
  const char* piece;     ///< `\xHH` stands for the byte HH
  const char* expected;  ///< `\xHH` stands for the byte HH
};

// Each case shows as its name in test listings and failure reports.
void PrintTo(const NormalizeCase& c, std::ostream* out) { *out << c.name; }

const NormalizeCase kNormalizeCases[] = {
    {"empty_piece", "", ""},
    {"lf_removed", "abc\\x0A", "abc"},
    {"cr_lf_removed", "abc\\x0D\\x0A", "abc"},
    {"no_line_end", "abc", "abc"},
    {"lf_alone", "\\x0A", ""},
    {"trailing_spaces_removed", "abc   \\x0A", "abc"},
    {"trailing_mix_removed", "abc \\x1A\\x0D \\x0D\\x1A\\x0A", "abc"},
    {"only_spaces_and_line_end", "   \\x0D\\x0A", ""},
    {"only_eof_bytes", "\\x1A\\x1A\\x1A", ""},
    {"eof_byte_inside_becomes_space", "abc\\x1Adef\\x0A", "abc def"},
    {"eof_byte_first_becomes_space", "\\x1Aabc", " abc"},
    {"leading_spaces_kept", "   abc\\x0A", "   abc"},
    {"inner_cr_kept", "a\\x0Db\\x0A", "a\\x0Db"},
    {"inner_spaces_kept", "a  b\\x0A", "a  b"},
    {"quotes_become_apostrophes", "say \\x22hi\\x22\\x0A", "say 'hi'"},
    {"trailing_quote_kept_as_apostrophe", "abc\\x22 \\x0A", "abc'"},
    {"tabs_kept", "a\\x09b\\x09\\x0A", "a\\x09b\\x09"},
    {"tab_stops_the_trimming", "abc \\x09 \\x0A", "abc \\x09"},
    {"other_control_bytes_kept", "a\\x0Bb\\x0C\\x0A", "a\\x0Bb\\x0C"},
    {"escape_kept", "\\x1B[0m\\x0A", "\\x1B[0m"},
    {"high_bytes_kept", "\\xFF\\x80 \\xB0\\x0A", "\\xFF\\x80 \\xB0"},
};

class NormalizeTest : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeTest, NormalisesInPlace) {
  const NormalizeCase& c = GetParam();
  std::string piece = bytes(c.piece);
  const std::string_view line = normalize_line(piece.data(), piece.size());
  EXPECT_EQ(line, bytes(c.expected)) << "piece '" << c.piece << "'";
  EXPECT_EQ(line.data(), piece.data()) << "the line is not the piece's start";
  EXPECT_EQ(piece.substr(0, line.size()), line);
}

INSTANTIATE_TEST_SUITE_P(Pieces, NormalizeTest,
                         ::testing::ValuesIn(kNormalizeCases));

// Only the bytes handed over are normalised; the storage after them is left
// alone.
TEST(NormalizeBoundsTest, TouchesOnlyTheGivenBytes) {
  std::string storage = "a\x1A\"b\x1A\" \n";
  const std::string_view line = normalize_line(storage.data(), 3);
  EXPECT_EQ(line, "a '");
  EXPECT_EQ(storage, std::string("a '") + "b\x1A\" \n");
}

struct ReadPositionCase {
  const char* name;
  const char* piece;  ///< `\xHH` stands for the byte HH; cut at its first NUL
  std::size_t expected;
};

// Each case shows as its name in test listings and failure reports.
void PrintTo(const ReadPositionCase& c, std::ostream* out) { *out << c.name; }

const ReadPositionCase kReadPositionCases[] = {
    {"prefix", "01-02_93 1.ZIP 123 x", 9},
    {"prefix_and_spaces", "01-02_93    FILE\\x0A", 12},
    {"prefix_bytes_between_marks_unchecked", "xx-xx_xx FILE", 9},
    {"prefix_of_odd_bytes", "\\x01\\xFF-\\x09\\x1B_??  X", 10},
    {"prefix_then_one_byte", "01-02_93 X", 9},
    {"prefix_after_eof_byte_at_index_8", "01-02_93\\x1AFILE", 9},
    {"prefix_eof_bytes_after_index_8", "01-02_93 \\x1A\\x1AX", 11},
    {"no_space_at_index_8", "01-02_93X FILE", 0},
    {"marks_swapped", "01_02-93 FILE", 0},
    {"dash_instead_of_low_line", "01-02-93 FILE", 0},
    {"no_line_prefix", "FILE.ZIP 123 desc", 0},
    {"leading_spaces_without_prefix", "   FILE.ZIP", 0},
    {"eight_bytes_then_spaces", "01-02_93   \\x0D\\x0A", 0},
    {"eight_bytes_then_eof_bytes", "01-02_93\\x1A\\x1A", 0},
    {"eight_bytes_then_nul", "01-02_93\\x00 FILE.ZIP 1 x", 0},
    {"empty_line", "", 0},
};

class ReadPositionTest : public ::testing::TestWithParam<ReadPositionCase> {};

TEST_P(ReadPositionTest, SetsReadPosition) {
  const ReadPositionCase& c = GetParam();
  std::string piece = bytes(c.piece);
  const std::size_t nul = piece.find('\0');
  const std::string_view line = normalize_line(
      piece.data(), nul == std::string::npos ? piece.size() : nul);
  EXPECT_EQ(set_read_position(line), c.expected) << "piece '" << c.piece << "'";
}

INSTANTIATE_TEST_SUITE_P(Lines, ReadPositionTest,
                         ::testing::ValuesIn(kReadPositionCases));

// A line of eight bytes carries no prefix, whatever lies behind it in storage.
TEST(ReadPositionBoundsTest, ShortLineInsideLongerStorage) {
  const std::string storage = "01-02_93 FILE.ZIP 1 x";
  EXPECT_EQ(set_read_position(std::string_view(storage).substr(0, 8)), 0U);
}

}  // namespace
}  // namespace tolvek
