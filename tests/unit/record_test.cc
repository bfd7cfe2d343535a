// The pending record: its text, its output line and a buffer it outgrows.

#include "listing/record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory_streams.h"

namespace tolvek {
namespace {

using testing::MemorySink;

/// One record as the stages build it: an entry, its continuations and,
/// when tagged, its category.
struct RecordSteps {
  std::string name;
  std::string description;
  std::vector<std::string> continuations;
  std::optional<std::string> category;
};

/// The output of `records` written through one Record of `capacity` bytes,
/// each line led by `prefix`; checks the record's text on the way.
std::string write_all(const std::vector<RecordSteps>& records,
                      std::string_view prefix, std::size_t capacity) {
  MemorySink sink;
  Record record(sink, prefix, capacity);
  for (const RecordSteps& steps : records) {
    record.start(steps.name, steps.description, 7);
    std::string text = "\"" + steps.name + "\",\"" + steps.description;
    for (const std::string& more : steps.continuations) {
      record.append_continuation(more);
      text += " " + more;
    }
    text += "\",";
    EXPECT_EQ(record.text(), text);
    EXPECT_TRUE(record.pending());
    EXPECT_FALSE(record.tagged());
    EXPECT_EQ(record.description_column(), 7);
    if (steps.category) {
      record.set_category(*steps.category);
      EXPECT_TRUE(record.tagged());
      std::string written = "\"" + *steps.category + "\"";
      std::replace(written.begin() + 1, written.end() - 1, '"', '\'');
      EXPECT_EQ(record.text(), text + written);
    }
    record.finish();
    EXPECT_FALSE(record.pending());
    EXPECT_EQ(record.description_column(), -1);
  }
  EXPECT_TRUE(record.flush_output());
  EXPECT_FALSE(record.output_failed());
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
          Record::kDefaultCapacity}) {
      EXPECT_EQ(write_all(records, prefix, capacity), expected)
          << "capacity " << capacity << ", prefix '" << prefix << "'";
    }
  }
}

TEST(Record, StartingAgainDropsTheUnfinishedRecord) {
  MemorySink sink;
  Record record(sink);
  record.start("OLD.ZIP", "left", 3);
  record.append_continuation("behind");
  record.start("NEW.ZIP", "kept", 4);
  record.finish();
  record.flush_output();
  EXPECT_EQ(sink.bytes(), "\"NEW.ZIP\",\"kept\",\"?\"\n");
}

TEST(Record, FinishedLinesOnlyAreHandedOver) {
  MemorySink sink;
  Record record(sink, {}, 16);
  record.start("A.ZIP", "first line", 0);
  record.finish();
  record.start("B.ZIP", "pending", 0);
  record.append_continuation("and growing past the buffer");
  // The finished line went out to make room; the pending one stays.
  EXPECT_EQ(sink.bytes(), "\"A.ZIP\",\"first line\",\"?\"\n");
  record.flush_output();
  EXPECT_EQ(sink.bytes(), "\"A.ZIP\",\"first line\",\"?\"\n");
  EXPECT_EQ(record.text(), R"("B.ZIP","pending and growing past the buffer",)");
}

TEST(Record, NothingIsWrittenOnceTheSinkRefuses) {
  MemorySink sink(30);  // takes the first line, refuses the second write
  Record record(sink, {}, 32);
  const std::string line = R"("A.ZIP","0123456789",)";
  for (int i = 0; i < 4; ++i) {
    record.start("A.ZIP", "0123456789", 0);
    EXPECT_EQ(record.text(), line);
    record.finish();
  }
  EXPECT_FALSE(record.flush_output());
  EXPECT_TRUE(record.output_failed());
  EXPECT_EQ(sink.bytes(), line + "\"?\"\n");
  EXPECT_EQ(sink.writes(), 2U);
}

}  // namespace
}  // namespace tolvek
