// The pending record, its text and its output line, and the output buffer
// that holds it: its growth, its writes and a sink that refuses them.

#include "listing/record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "listing/output_buffer.h"
#include "memory_streams.h"
#include "padded_copy.h"

namespace tolvek {
namespace {

using testing::MemorySink;
using testing::PaddedCopy;

// The fields come padded with double quotes, which would show in the
// record if a copy took more than its field.

void start(Record& record, std::string_view name, std::string_view description,
           std::int16_t column) {
  record.start(PaddedCopy(name, '"').text(),
               PaddedCopy(description, '"').text(), column);
}

void append(Record& record, std::string_view text) {
  record.append_continuation(PaddedCopy(text, '"').text());
}

/// One record as the stages build it: an entry, its continuations and,
/// when tagged, its category.
struct RecordSteps {
  std::string name;
  std::string description;
  std::vector<std::string> continuations;
  std::optional<std::string> category;
};

/// The output of `records` written through one Record into an output buffer
/// of `capacity` bytes, each line led by `prefix`; checks the record's text
/// on the way.
std::string write_all(const std::vector<RecordSteps>& records,
                      std::string_view prefix, std::size_t capacity) {
  MemorySink sink;
  OutputBuffer output(sink, capacity);
  Record record(output, prefix);
  for (const RecordSteps& steps : records) {
    start(record, steps.name, steps.description, 7);
    std::string text = "\"" + steps.name + "\",\"" + steps.description;
    for (const std::string& more : steps.continuations) {
      append(record, more);
      text += " " + more;
    }
    text += "\",";
    EXPECT_EQ(record.text().view(), text);
    EXPECT_TRUE(record.pending());
    EXPECT_FALSE(record.tagged());
    EXPECT_EQ(record.description_column(), 7);
    if (steps.category) {
      record.set_category(*steps.category);
      EXPECT_TRUE(record.tagged());
      // Its double quotes written as apostrophes.
      std::string written = "\"" + *steps.category + "\"";
      std::replace(written.begin() + 1, written.end() - 1, '"', '\'');
      EXPECT_EQ(record.text().view(), text + written);
    }
    record.finish();
    EXPECT_FALSE(record.pending());
    EXPECT_EQ(record.description_column(), -1);
    EXPECT_EQ(record.text().view(), "");
  }
  EXPECT_TRUE(output.flush());
  EXPECT_FALSE(output.failed());
  return sink.bytes();
}

TEST(Record, WritesItsLinesWhateverTheBufferSize) {
  const std::string long_text(5000, 'x');
  const std::vector<RecordSteps> records = {
      {"A.ZIP", "one", {}, std::nullopt},
      {"B.ZIP", "two", {"more", "and more"}, std::string("UTIL")},
      {"C.ZIP", "", {}, std::string("")},
      {"D.ZIP", "long", {long_text, long_text}, std::nullopt},
      {"E.ZIP", long_text, {"end"}, std::string(" ARC")},
      // A keyword's double quotes would end the field early.
      {"F.ZIP", "disk", {}, std::string("5.25\"")},
      {"G.ZIP", "q", {}, std::string("\",\"")},
  };
  const std::string d = R"("D.ZIP","long )" + long_text + " " + long_text;
  const std::string expected_lines[] = {
      R"("A.ZIP","one","?")",
      R"("B.ZIP","two more and more","UTIL")",
      R"("C.ZIP","","")",
      d + R"(","?")",
      R"("E.ZIP",")" + long_text + R"( end"," ARC")",
      R"("F.ZIP","disk","5.25'")",
      R"("G.ZIP","q","','")",
  };
  for (const std::string_view prefix :
       {std::string_view(), std::string_view(R"("FILES.BBS",)")}) {
    std::string expected;
    for (const std::string& line : expected_lines) {
      expected.append(prefix).append(line).append("\n");
    }
    // From a buffer that every record outgrows to one that holds them all.
    for (const std::size_t capacity :
         {std::size_t{1}, std::size_t{13}, std::size_t{4096},
          OutputBuffer::kDefaultCapacity}) {
      EXPECT_EQ(write_all(records, prefix, capacity), expected)
          << "capacity " << capacity << ", prefix '" << prefix << "'";
    }
  }
}

// The fields are copied in fixed blocks of different sizes for names and
// for the rest: every length across the edges of those blocks, each field
// a different byte so that a copy that reaches into the next field shows.
TEST(Record, CopiesFieldsOfEveryLength) {
  std::vector<RecordSteps> records;
  std::string expected;
  for (std::size_t length = 0; length <= 200; ++length) {
    const std::string name(length, 'n');
    const std::string description((length * 7) % 260, 'd');
    const std::string more(length % 150, 'm');
    records.push_back({name, description, {more}, std::nullopt});
    expected.append("\"").append(name).append("\",\"").append(description);
    expected.append(" ").append(more).append("\",\"?\"\n");
  }
  EXPECT_EQ(write_all(records, {}, OutputBuffer::kDefaultCapacity), expected);
  EXPECT_EQ(write_all(records, {}, 13), expected);
}

TEST(Record, StartingAgainDropsTheUnfinishedRecord) {
  MemorySink sink;
  OutputBuffer output(sink);
  Record record(output);
  start(record, "OLD.ZIP", "left", 3);
  append(record, "behind");
  start(record, "NEW.ZIP", "kept", 4);
  record.finish();
  output.flush();
  EXPECT_EQ(sink.bytes(), "\"NEW.ZIP\",\"kept\",\"?\"\n");
}

TEST(Record, FinishedLinesOnlyAreHandedOver) {
  MemorySink sink;
  OutputBuffer output(sink, 16);
  Record record(output);
  start(record, "A.ZIP", "first line", 0);
  record.finish();
  start(record, "B.ZIP", "pending", 0);
  append(record, "and growing past the buffer");
  // The finished line went out to make room; the pending one stays.
  EXPECT_EQ(sink.bytes(), "\"A.ZIP\",\"first line\",\"?\"\n");
  output.flush();
  EXPECT_EQ(sink.bytes(), "\"A.ZIP\",\"first line\",\"?\"\n");
  EXPECT_EQ(record.text().view(),
            R"("B.ZIP","pending and growing past the buffer",)");
}

TEST(Record, NothingIsWrittenOnceTheSinkRefuses) {
  MemorySink sink(30);  // takes the first line, refuses the second write
  OutputBuffer output(sink, 32);
  Record record(output);
  const std::string line = R"("A.ZIP","0123456789",)";
  for (int i = 0; i < 4; ++i) {
    start(record, "A.ZIP", "0123456789", 0);
    EXPECT_EQ(record.text().view(), line);
    record.finish();
  }
  EXPECT_FALSE(output.flush());
  EXPECT_TRUE(output.failed());
  EXPECT_EQ(sink.bytes(), line + "\"?\"\n");
  EXPECT_EQ(sink.writes(), 2U);
}

}  // namespace
}  // namespace tolvek
