// Whole conversions in memory: pieces, NUL bytes, the end of the input, read
// and write failures, chunked reads and very long records.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "conversion_helpers.h"
#include "listing/conversion_driver.h"
#include "memory_streams.h"
#include "output_difference.h"

namespace tolvek {
namespace {

using testing::convert;
using testing::describe_difference;
using testing::MemorySink;
using testing::MemorySource;
using namespace std::string_literals;

const KeywordList kNoKeywords;

/// `count` letters without a space, starting at letter `first` of the
/// alphabet, so that neighbouring fillers tell apart.
std::string letters(std::size_t count, std::size_t first = 0) {
  std::string text;
  text.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    text.push_back(static_cast<char>('a' + (first + i) % 26));
  }
  return text;
}

/// The output line of a record that no keyword tags.
std::string row(const std::string& name, const std::string& description) {
  return "\"" + name + "\",\"" + description + "\",\"?\"\n";
}

struct ConversionCase {
  std::string name;
  std::string listing;
  std::string expected;
};

// Each case shows as its name in test listings and failure reports.
void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }

// "A.ZIP 1 " is 8 bytes and gives the description column 8, so 990 more
// bytes fill a piece exactly.
const std::string kEntry8 = "A.ZIP 1 ";
const std::string kFill990 = letters(990);

std::vector<ConversionCase> conversion_cases() {
  return {
      // Pieces of at most 998 bytes.
      {"line_of_997_bytes", kEntry8 + letters(989) + "\nB.ZIP 2 next\n",
       row("A.ZIP", letters(989)) + row("B.ZIP", "next")},
      {"line_of_998_bytes_then_continuation",
       kEntry8 + kFill990 + "\n        more\n",
       row("A.ZIP", kFill990 + " more")},
      {"rest_of_long_line_dropped", kEntry8 + kFill990 + "tail words\n",
       row("A.ZIP", kFill990)},
      {"rest_of_long_line_joined", kEntry8 + kFill990 + " joined rest\n",
       row("A.ZIP", kFill990 + " joined rest")},
      {"rest_of_long_line_too_short_to_join", kEntry8 + kFill990 + " short\n",
       row("A.ZIP", kFill990)},
      {"rest_of_long_line_starts_an_entry",
       kEntry8 + kFill990 + "B.ZIP 2 second\n",
       row("A.ZIP", kFill990) + row("B.ZIP", "second")},
      {"line_of_three_pieces",
       kEntry8 + kFill990 + " " + letters(997, 5) + "end of it\n",
       row("A.ZIP", kFill990 + " " + letters(997, 5))},
      {"long_continuation_line", "A.ZIP 1 x\n  " + letters(996, 3) + " tail\n",
       row("A.ZIP", "x " + letters(996, 3))},

      // A NUL ends its piece's line.
      {"nul_ends_the_line", "A.ZIP 1 before\0after\nB.ZIP 2 x\n"s,
       row("A.ZIP", "before") + row("B.ZIP", "x")},
      {"nul_first_gives_empty_line", "A.ZIP 1 x\n\0        hidden\n"s,
       row("A.ZIP", "x")},
      {"nul_in_continuation", "A.ZIP 1 x\n        more\0 hidden\n"s,
       row("A.ZIP", "x more")},
      {"nul_cut_only_its_piece",
       kEntry8 + "ab\0"s + letters(987) + "B.ZIP 2 second\n",
       row("A.ZIP", "ab") + row("B.ZIP", "second")},

      // The end of the input.
      {"last_entry_without_lf", "A.ZIP 1 one\nB.ZIP 2 two",
       row("A.ZIP", "one") + row("B.ZIP", "two")},
      {"last_continuation_without_lf", "A.ZIP 1 one\n        more",
       row("A.ZIP", "one more")},
      {"last_line_ends_in_cr", "A.ZIP 1 one\r", row("A.ZIP", "one")},

      // Trailing spaces go with the line end, on every kind of line.
      {"trailing_spaces_of_entry_lines", "A.ZIP 1 one   \nB.ZIP 2 two  \r\n",
       row("A.ZIP", "one") + row("B.ZIP", "two")},
      {"trailing_spaces_of_continuation", "A.ZIP 1 one\n        more   \r\n",
       row("A.ZIP", "one more")},
      {"line_of_spaces_is_empty",
       "A.ZIP 1 one\n" + std::string(20, ' ') + "\n" + std::string(20, ' ') +
           "\r\n",
       row("A.ZIP", "one")},
      {"spaces_filling_a_piece",
       "A.ZIP 1 one\n" + std::string(1200, ' ') + "\n", row("A.ZIP", "one")},
      {"eof_byte_does_not_end_the_input", "A.ZIP 1 one\x1A\nB.ZIP 2 two\n",
       row("A.ZIP", "one") + row("B.ZIP", "two")},
      {"ff_byte_does_not_end_the_input", "A.ZIP 1 one\n\xFF\nB.ZIP 2 two\n",
       row("A.ZIP", "one") + row("B.ZIP", "two")},

      // No entry line, no output.
      {"empty_input", "", ""},
      {"line_ends_only", "\n\r\n\n", ""},
      {"titles_and_rules", "Files of the area\n=================\n", ""},
      {"indented_text", "        some text here\n   FILE.ZIP 1 x\n", ""},
      {"header_lines", "DwnLds: 1 | Description\ndate: 01-02-93 | new\n", ""},
      {"eof_bytes_only", "\x1A\x1A", ""},
      {"comment_lines", "*FILE.ZIP 1 x\n\x1B[0mFILE.ZIP 1 x\n", ""},
  };
}

class ConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionTest, WritesExpectedCsv) {
  const ConversionCase& c = GetParam();
  EXPECT_EQ(convert(c.listing), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Listings, ConversionTest,
                         ::testing::ValuesIn(conversion_cases()));

// A read error ends the input like its end, without the piece it
// interrupted; whole pieces read before it are kept.
std::vector<ConversionCase> read_error_cases() {
  return {
      {"unfinished_entry_dropped", "A.ZIP 1 one\nB.ZIP 2 two\nC.ZIP 3 three",
       row("A.ZIP", "one") + row("B.ZIP", "two")},
      {"unfinished_continuation_dropped", "A.ZIP 1 one\n        more",
       row("A.ZIP", "one")},
      {"complete_lines_kept", "A.ZIP 1 one\nB.ZIP 2 two\n",
       row("A.ZIP", "one") + row("B.ZIP", "two")},
      {"full_piece_without_lf_kept", kEntry8 + kFill990,
       row("A.ZIP", kFill990)},
      {"rest_of_long_line_dropped",
       "A.ZIP 1 x\nB.ZIP 2 " + kFill990 + "C.ZIP 3 y",
       row("A.ZIP", "x") + row("B.ZIP", kFill990)},
      {"nothing_read", "", ""},
  };
}

class ReadErrorTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ReadErrorTest, EndsTheInput) {
  const ConversionCase& c = GetParam();
  for (const std::size_t chunk :
       {std::size_t{1}, std::size_t{7}, std::size_t{1} << 16}) {
    MemorySource source(c.listing, chunk, /*fail_at_end=*/true);
    MemorySink sink;
    EXPECT_TRUE(
        convert_listing(source, sink, KeywordIndex(kNoKeywords)).read_failed);
    EXPECT_EQ(sink.bytes(), c.expected) << "reads of " << chunk << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Listings, ReadErrorTest,
                         ::testing::ValuesIn(read_error_cases()));

// How the source cuts the data into reads changes nothing.
TEST(ChunkedInputTest, EveryReadSizeGivesTheSameOutput) {
  const std::string filler_a = letters(990);
  const std::string filler_b = letters(990, 7);
  const std::string listing =
      "Title of the area\r\n"
      "GAME.ZIP  120345  03-11-93  A shoot-em-up\r\n"
      "                            for two players\r\n" +
      kEntry8 + filler_a + " joined rest\r\n" +  //
      "B.ZIP 2 " + filler_b + "\n" +             // 998 bytes and its LF
      "        after the LF piece\n" + "NUL.ZIP 3 cut\0 hidden\r\n"s +  //
      "\x1A\x1A\r\n"
      "Q.ZIP 4 \"quoted\"\tdropped";
  const std::string expected =
      row("GAME.ZIP", "A shoot-em-up for two players") +
      row("A.ZIP", filler_a + " joined rest") +
      row("B.ZIP", filler_b + " after the LF piece") + row("NUL.ZIP", "cut") +
      row("Q.ZIP", "'quoted'");
  for (const std::size_t chunk :
       {std::size_t{1}, std::size_t{7}, std::size_t{998}, std::size_t{999},
        std::size_t{1} << 16}) {
    EXPECT_EQ(describe_difference(convert(listing, {}, chunk), expected), "")
        << "reads of " << chunk << " bytes";
  }
}

/// Takes the first `accepted` writes, refuses every later one, and counts the
/// writes tried after the first refusal.
struct RefusingSink final : ByteSink {
  explicit RefusingSink(std::size_t accepted_writes)
      : accepted(accepted_writes) {}

  bool write(const char* data, std::size_t size) override {
    if (refused) ++writes_after_refusal;
    if (accepted == 0) {
      refused = true;
      return false;
    }
    --accepted;
    bytes.append(data, size);
    return true;
  }

  std::size_t accepted;
  bool refused = false;
  std::size_t writes_after_refusal = 0;
  std::string bytes;
};

/// A listing of `count` entries whose output is well over a megabyte.
std::string many_entries(std::size_t count) {
  std::string listing;
  for (std::size_t i = 0; i < count; ++i) {
    listing.append("F").append(std::to_string(100000 + i));
    listing.append(".ZIP 1 ").append(letters(100, i)).append("\r\n");
  }
  return listing;
}

TEST(FailingSinkTest, SmallOutputRefused) {
  MemorySource source("A.ZIP 1 one\nB.ZIP 2 two\n");
  MemorySink sink(0);
  EXPECT_TRUE(
      convert_listing(source, sink, KeywordIndex(kNoKeywords)).write_failed);
  EXPECT_EQ(sink.bytes(), "");
}

TEST(FailingSinkTest, OutputCutAtTheLimitIsAPrefix) {
  const std::string listing = many_entries(12000);
  const std::string full = convert(listing);
  ASSERT_GT(full.size(), std::size_t{1} << 20);
  for (const std::size_t limit :
       {std::size_t{1000}, std::size_t{300000}, std::size_t{1} << 20}) {
    MemorySource source(listing);
    MemorySink sink(limit);
    EXPECT_TRUE(
        convert_listing(source, sink, KeywordIndex(kNoKeywords)).write_failed);
    EXPECT_LE(sink.bytes().size(), limit);
    EXPECT_EQ(full.compare(0, sink.bytes().size(), sink.bytes()), 0)
        << "limit " << limit;
  }
}

TEST(FailingSinkTest, NothingWrittenAfterTheFirstRefusal) {
  const std::string listing = many_entries(12000);
  const std::string full = convert(listing);
  for (const std::size_t accepted :
       {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
    MemorySource source(listing);
    RefusingSink sink(accepted);
    EXPECT_TRUE(
        convert_listing(source, sink, KeywordIndex(kNoKeywords)).write_failed);
    EXPECT_TRUE(sink.refused) << accepted << " writes accepted";
    EXPECT_EQ(sink.writes_after_refusal, 0U) << accepted << " writes accepted";
    EXPECT_EQ(full.compare(0, sink.bytes.size(), sink.bytes), 0);
  }
}

/// Counts the bytes that the wrapped source delivers.
struct CountingSource final : ByteSource {
  explicit CountingSource(ByteSource& wrapped) : source(wrapped) {}

  ReadResult read(char* buffer, std::size_t capacity) override {
    const ReadResult result = source.read(buffer, capacity);
    delivered += result.count;
    return result;
  }

  ByteSource& source;
  std::size_t delivered = 0;
};

TEST(FailingSinkTest, StopsReadingOnceTheOutputIsRefused) {
  const std::string listing = many_entries(80000);
  MemorySource memory(listing);
  CountingSource source(memory);
  RefusingSink sink(0);
  EXPECT_TRUE(
      convert_listing(source, sink, KeywordIndex(kNoKeywords)).write_failed);
  EXPECT_TRUE(sink.refused);
  EXPECT_LT(source.delivered, listing.size() / 2);
}

// One entry line and thousands of long continuation lines: the record grows
// to ten megabytes and keeps every byte of every joined line.
TEST(LongRecordTest, TenMegabyteDescriptionKeptWhole) {
  std::string listing = "BIG.ZIP 1 start\n";
  std::string expected = "\"BIG.ZIP\",\"start";
  std::uint32_t seed = 12345;
  const auto next_byte = [&seed]() {
    for (;;) {
      seed = seed * 1103515245U + 12345U;
      const auto byte = static_cast<unsigned char>(seed >> 16);
      // Bytes that normalisation changes or that end a piece or a line.
      if (byte != 0x00 && byte != 0x0A && byte != 0x1A && byte != 0x22) {
        return static_cast<char>(byte);
      }
    }
  };
  const std::size_t target = std::size_t{10} << 20;
  for (std::size_t line = 0; listing.size() < target; ++line) {
    std::string text(980, ' ');
    for (char& byte : text) byte = next_byte();
    // Neither the first byte (passed over when a space) nor the last (cut
    // when a space or CR) may be a space or CR.
    text.front() = static_cast<char>('a' + line % 26);
    text.back() = static_cast<char>('A' + line % 26);
    listing += "          " + text + "\n";
    expected += " " + text;
  }
  listing += "END.ZIP 2 end\n";
  expected += "\",\"?\"\n" + row("END.ZIP", "end");

  for (const std::size_t chunk : {std::size_t{1} << 16, std::size_t{999}}) {
    const std::string output = convert(listing, {}, chunk);
    EXPECT_EQ(describe_difference(output, expected), "")
        << "reads of " << chunk << " bytes";
  }
}

}  // namespace
}  // namespace tolvek
