// Lines that are not entries: box markers, header lines and continuation text.

#include "listing/other_lines.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "conversion_helpers.h"
#include "listing/output_buffer.h"
#include "listing/record.h"
#include "memory_streams.h"
#include "padded_copy.h"

namespace tolvek {
namespace {

using testing::bytes;

// One call of handle_other_line, with the pending record and the separator mode before and after
// it. A dropped line shows as a record that stays the same.
struct OtherLineCase {
  const char* name;
  const char* line;  ///< `\xHH` stands for the byte HH
  // Index in the line where parsing starts: 9 in the rows that begin with a line prefix such as
  // "01-02_93 ", otherwise 0.
  std::size_t read_position;
  // Description column of the pending record. Rows without a pending record use -1, the value a
  // Record also reports once it is finished.
  std::int16_t column;
  const char* record;    ///< before; `\xHH` stands for the byte HH
  const char* expected;  ///< after; `\xHH` stands for the byte HH
  bool separator_before;
  bool separator_after;
};

/// The pending record after a line: `record` (`"NAME","DESCRIPTION",`, or
/// empty for none) with the line's continuation, if any, joined to it.
std::string after(const std::string& record, std::int16_t column,
                  const OtherLine& line) {
  testing::MemorySink sink;
  OutputBuffer output(sink);
  Record pending(output);
  if (!record.empty()) {
    const testing::PaddedCopy fields(record);
    const std::size_t split = record.find("\",\"");
    pending.start(fields.text().substr(1, split - 1),
                  fields.text().substr(split + 3, record.size() - split - 5),
                  column);
  }
  if (line.joins) pending.append_continuation(line.continuation);
  return std::string(pending.text().view());
}

// Each case shows as its name in test listings and failure reports.
void PrintTo(const OtherLineCase& c, std::ostream* out) { *out << c.name; }

// Stands for no pending record: after() then starts none, and the text of an unused Record is
// empty.
constexpr const char* kNothing = "";
// Ends in a comma because the category is not set yet; joined text goes in before the closing
// quote.
constexpr const char* kDesc = R"("A.ZIP","desc",)";

// The rows fix how the rules combine. A box marker is stepped over first, so a header may follow
// it directly. A header's bar then moves the read position behind itself, and the test for a space
// applies there: "| text" joins, "|text" does not. Length is still that of the whole line:
// "01-02_93 \xC0> ab" has 9 + 2 + 3 = 14 bytes, so it joins at column 13 but not at 14. The mode
// switches on even if the text is then too short to join, as with "date: | x", 9 bytes against
// column 10.
const OtherLineCase kCases[] = {
    // Box markers: a corner and '>' at the read position are stepped over.
    {"corner_c0", "\\xC0> more text", 0, 8, kDesc,
     R"("A.ZIP","desc more text",)", false, false},
    {"corner_c8", "\\xC8> more text", 0, 8, kDesc,
     R"("A.ZIP","desc more text",)", false, false},
    {"corner_d3", "\\xD3> more text", 0, 8, kDesc,
     R"("A.ZIP","desc more text",)", false, false},
    {"corner_d4", "\\xD4> more text", 0, 8, kDesc,
     R"("A.ZIP","desc more text",)", false, false},
    {"corner_and_several_spaces", "\\xC0>    more text", 0, 8, kDesc,
     R"("A.ZIP","desc more text",)", false, false},
    {"corner_then_text_not_joined", "\\xC0>more text", 0, 8, kDesc, kDesc,
     false, false},
    {"corner_without_greater_than", "\\xC0 more text", 0, 8, kDesc, kDesc,
     false, false},
    {"other_high_byte_is_no_corner", "\\xC1> more text", 0, 8, kDesc, kDesc,
     false, false},
    {"greater_than_then_corner", ">\\xC0 more text", 0, 8, kDesc, kDesc, false,
     false},
    {"indented_corner_stays_in_the_text", "          \\xC0> more", 0, 8, kDesc,
     "\"A.ZIP\",\"desc \\xC0> more\",", false, false},
    {"corner_after_line_prefix", "01-02_93 \\xD4> more", 9, 8, kDesc,
     R"("A.ZIP","desc more",)", false, false},

    // Header lines switch separator mode on when they hold a bar.
    {"date_header_before_first_entry", "date: 01-02-93 | Description", 0, -1,
     kNothing, kNothing, false, true},
    {"downloads_header_before_first_entry", "DwnLds: 5 | Description", 0, -1,
     kNothing, kNothing, false, true},
    {"downloads_header_bar_right_after_colon", "DWNLDS:|x", 0, -1, kNothing,
     kNothing, false, true},
    {"date_header_capitals", "DATE: x | y", 0, -1, kNothing, kNothing, false,
     true},
    {"date_header_mixed_case", "DaTe: x | y", 0, -1, kNothing, kNothing, false,
     true},
    {"downloads_header_mixed_case", "dWnLdS: x | y", 0, -1, kNothing, kNothing,
     false, true},
    {"date_needs_space_after_colon", "date:| x", 0, -1, kNothing, kNothing,
     false, false},
    {"downloads_line_cut_in_the_prefix", "DwnLds", 0, -1, kNothing, kNothing,
     false, false},
    {"header_without_bar", "date: 01-02-93 new files", 0, -1, kNothing,
     kNothing, false, false},
    {"header_without_bar_never_joined", "date: no bar here", 0, 8, kDesc, kDesc,
     false, false},
    {"header_without_bar_keeps_mode_on", "date: no bar here", 0, 8, kDesc,
     kDesc, true, true},
    {"header_bar_then_text_not_joined", "date: 01-02-93 |text", 0, 8, kDesc,
     kDesc, false, true},
    {"header_bar_then_space_joined", "date: 01-02-93 | text", 0, 8, kDesc,
     R"("A.ZIP","desc text",)", false, true},
    {"header_bar_then_space_too_short", "date: | x", 0, 10, kDesc, kDesc, false,
     true},
    {"header_after_line_prefix", "01-02_93 DwnLds: |x", 9, -1, kNothing,
     kNothing, false, true},
    {"header_after_box_marker", "\\xC0>DwnLds: |x", 0, -1, kNothing, kNothing,
     false, true},
    {"header_only_at_the_read_position", " date: 01 | x", 0, 8, kDesc,
     R"("A.ZIP","desc date: 01 | x",)", false, false},

    // Joined only when longer than the description column, counted over the
    // whole line, and with a space at the read position.
    {"nothing_pending", "          more text", 0, -1, kNothing, kNothing, false,
     false},
    {"length_equal_to_column_dropped", "       x", 0, 8, kDesc, kDesc, false,
     false},
    {"length_one_more_joined", "        x", 0, 8, kDesc, R"("A.ZIP","desc x",)",
     false, false},
    {"length_equal_to_column_19_dropped", "   continued text a", 0, 19, kDesc,
     kDesc, false, false},
    {"length_one_more_column_19_joined", "    continued text a", 0, 19, kDesc,
     R"("A.ZIP","desc continued text a",)", false, false},
    {"column_0_joins_short_line", " x", 0, 0, kDesc, R"("A.ZIP","desc x",)",
     false, false},
    {"length_counts_the_line_prefix", "01-02_93 \\xC0> ab", 9, 13, kDesc,
     R"("A.ZIP","desc ab",)", false, false},
    {"length_counts_the_line_prefix_equal", "01-02_93 \\xC0> ab", 9, 14, kDesc,
     kDesc, false, false},
    {"text_at_read_position_dropped", "more text here", 0, 0, kDesc, kDesc,
     false, false},
    {"tab_at_read_position_dropped", "\\x09 more text", 0, 0, kDesc, kDesc,
     false, false},
    {"empty_line_dropped", "", 0, 0, kDesc, kDesc, false, false},

    // What a join adds: the rest of the line whole, after one space.
    {"tabs_and_control_bytes_kept", "   more\\x09text\\x01end", 0, 2, kDesc,
     "\"A.ZIP\",\"desc more\\x09text\\x01end\",", false, false},
    {"cr_and_high_bytes_kept", "   a\\x0Db \\xFF\\xB0", 0, 2, kDesc,
     "\"A.ZIP\",\"desc a\\x0Db \\xFF\\xB0\",", false, false},
    {"inner_spaces_kept", "   a   b", 0, 2, kDesc, R"("A.ZIP","desc a   b",)",
     false, false},
    {"onto_an_empty_description", "         more", 0, 8, R"("A.ZIP","",)",
     R"("A.ZIP"," more",)", false, false},
};

class OtherLineTest : public ::testing::TestWithParam<OtherLineCase> {};

TEST_P(OtherLineTest, HandlesLine) {
  const OtherLineCase& c = GetParam();
  const testing::PaddedCopy line(bytes(c.line));
  const OtherLine result =
      handle_other_line({line.text(), c.read_position, false}, c.column);

  EXPECT_EQ(after(bytes(c.record), c.column, result), bytes(c.expected))
      << "line '" << c.line << "'";
  EXPECT_EQ(c.separator_before || result.opens_separator_mode,
            c.separator_after)
      << "line '" << c.line << "'";
}

INSTANTIATE_TEST_SUITE_P(Lines, OtherLineTest, ::testing::ValuesIn(kCases));

TEST(OtherLineSequenceTest, SeveralJoinsInOrder) {
  const std::vector<std::string> lines = {
      "           two", "            three",         "                  x",
      "   y",           bytes("\\xC0>        four"), "date: | five"};
  testing::MemorySink sink;
  OutputBuffer output(sink);
  Record record(output);
  const testing::PaddedCopy name("A.ZIP");
  const testing::PaddedCopy description("one");
  record.start(name.text(), description.text(), 10);
  bool separator_mode = false;
  for (const std::string& line : lines) {
    const testing::PaddedCopy padded(line);
    const OtherLine result = handle_other_line({padded.text(), 0, false}, 10);
    if (result.joins) record.append_continuation(result.continuation);
    separator_mode = separator_mode || result.opens_separator_mode;
  }
  // "   y" is no longer than the column and is dropped; the others join.
  EXPECT_EQ(record.text().view(), R"("A.ZIP","one two three x four five",)");
  EXPECT_EQ(record.description_column(), 10);
  EXPECT_TRUE(separator_mode);
}

}  // namespace
}  // namespace tolvek
