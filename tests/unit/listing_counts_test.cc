// What convert_listing reports about a listing: how its lines were taken,
// which lines it dropped, and the prefix it writes in front of each line.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "conversion_helpers.h"
#include "keywords/keyword_index.h"
#include "listing/conversion_driver.h"
#include "memory_streams.h"
#include "replay.h"

namespace tolvek {
namespace {

using testing::DroppedLine;
using testing::DroppedLineRecorder;

// One listing with all that convert_listing should report for it. The counts of a row add up:
// lines equals entries + joined + blank + dropped, as in 6 = 2 + 1 + 2 + 1 for the CRLF case.
struct CountsCase {
  std::string name;
  std::string listing;
  ListingCounts counts;
  std::vector<DroppedLine> dropped;
  std::string output;  ///< without a line prefix
};

// Each case shows as its name in test listings and failure reports.
void PrintTo(const CountsCase& c, std::ostream* out) { *out << c.name; }

// Repeats a to z: index 26 gives 'a' again, so letters(990) ends in "ab". The text holds no
// spaces, quotes or control bytes, so normalising leaves it as it is.
std::string letters(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text.push_back(static_cast<char>('a' + i % 26));
  }
  return text;
}

// "A.ZIP 1 " and 990 letters fill a piece of 998 bytes exactly.
const std::string kFullPiece = "A.ZIP 1 " + letters(990);
// The row for kFullPiece alone. Bytes after the 998th belong to a later piece and must not reach
// this description.
const std::string kFullRow = "\"A.ZIP\",\"" + letters(990) + "\",\"?\"\n";

std::vector<CountsCase> counts_cases() {
  return {
      {"empty_listing", "", {}, {}, ""},
      {"crlf_title_blank_entry_join_blank_no_final_lf",
       "Files of the month\r\n"
       "\r\n"
       "A.ZIP 1 one\r\n"
       "        more text\r\n"
       "   \r\n"
       "B.ZIP 2 two",
       {6, 2, 1, 2, 1},
       {{1, "Files of the month"}},
       "\"A.ZIP\",\"one more text\",\"?\"\n\"B.ZIP\",\"two\",\"?\"\n"},
      {"rest_of_a_long_line_shares_its_number",
       kFullPiece + "tail words\nx\n",
       {3, 1, 0, 0, 2},
       {{1, "tail words"}, {2, "x"}},
       kFullRow},
      {"lf_after_a_full_piece_is_a_blank_line_of_its_own_piece",
       kFullPiece + "\r\n   \x1A\njunk",
       {4, 1, 0, 2, 1},
       {{3, "junk"}},
       kFullRow},
      {"separator_header_dropped_and_switches_the_mode",
       "DwnLds: 5 | Description\n"
       "FILE.ZIP 12 | desc \"q\"\n"
       "* comment\n",
       {3, 1, 0, 0, 2},
       {{1, "DwnLds: 5 | Description"}, {3, "* comment"}},
       "\"FILE.ZIP\",\"desc 'q'\",\"?\"\n"},
      {"joined_header_counts_as_joined",
       "A.ZIP 1 one\ndate: 01-02-93 | text\n",
       {2, 1, 1, 0, 0},
       {},
       "\"A.ZIP\",\"one text\",\"?\"\n"},
  };
}

/// `output` with `prefix` in front of each of its lines.
std::string prefixed(const std::string& output, const std::string& prefix) {
  std::string out;
  // Relies on each line of output ending in LF, as the expected texts do: end + 1 is then the next
  // start. Empty output stays empty and gets no prefix.
  for (std::size_t start = 0; start < output.size();) {
    const std::size_t end = output.find('\n', start);
    out += prefix + output.substr(start, end + 1 - start);
    start = end + 1;
  }
  return out;
}

class ListingCountsTest : public ::testing::TestWithParam<CountsCase> {};

TEST_P(ListingCountsTest, CountsObservesAndPrefixes) {
  const CountsCase& c = GetParam();
  // With no keywords, each row ends in the category "?", as the expected outputs have it.
  const KeywordList no_keywords;
  const KeywordIndex index(no_keywords);
  for (const std::string prefix : {"", "\"L.BBS\","}) {
    // One-byte reads part every CR LF pair, and 65536 bytes hold any of these listings whole. The
    // results must be the same for each size.
    for (const std::size_t chunk :
         {std::size_t{1}, std::size_t{7}, std::size_t{1} << 16}) {
      SCOPED_TRACE("prefix '" + prefix + "', reads of " +
                   std::to_string(chunk));
      // Made anew for each run, so that dropped lines and output of one run do not add to the
      // next.
      DroppedLineRecorder observer;
      testing::MemorySource source(c.listing, chunk);
      testing::MemorySink sink;
      const ListingResult result =
          convert_listing(source, sink, index, {prefix, &observer});
      const ListingCounts& counts = result.counts;
      EXPECT_EQ(counts.lines, c.counts.lines);
      EXPECT_EQ(counts.entries, c.counts.entries);
      EXPECT_EQ(counts.joined, c.counts.joined);
      EXPECT_EQ(counts.blank, c.counts.blank);
      EXPECT_EQ(counts.dropped, c.counts.dropped);
      // Compares number, text and order, so a right total with a wrong line still fails.
      EXPECT_EQ(observer.lines, c.dropped);
      EXPECT_EQ(sink.bytes(), prefixed(c.output, prefix));
      EXPECT_FALSE(result.read_failed);
      EXPECT_FALSE(result.write_failed);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Listings, ListingCountsTest,
                         ::testing::ValuesIn(counts_cases()));

// Without the options argument the title is still counted as dropped, and the row has no prefix.
TEST(ListingOptionsTest, NoObserverNeeded) {
  const KeywordList no_keywords;
  const KeywordIndex index(no_keywords);
  testing::MemorySource source("title\nA.ZIP 1 x\n");
  testing::MemorySink sink;
  const ListingResult result = convert_listing(source, sink, index);
  EXPECT_EQ(result.counts.dropped, 1U);
  EXPECT_EQ(sink.bytes(), "\"A.ZIP\",\"x\",\"?\"\n");
}

}  // namespace
}  // namespace tolvek
