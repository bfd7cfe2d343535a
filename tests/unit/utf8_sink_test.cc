// Utf8Sink: the same bytes however the input is cut into writes, everything
// passed on by the end of each write, and a refusing output ends it.

#include "encoding/utf8_sink.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "encoding/code_pages.h"
#include "memory_streams.h"

namespace tolvek {
namespace {

using testing::MemorySink;

const CodePage& cp437() { return *find_code_page(437); }

/// The conversion one byte at a time through the table: the reference the
/// sink's block-wise path must agree with.
std::string convert_bytewise(std::string_view text, const CodePage& page) {
  std::string out;
  for (const char byte : text)
    out += page.utf8(static_cast<unsigned char>(byte));
  return out;
}

/// About 1 MiB of output lines as a CP437 listing gives them: mostly
/// ASCII, with accented names, box drawing, a few control bytes, and runs
/// of high bytes of every length up to 40.
std::string mixed_text() {
  std::string text;
  for (unsigned line = 0; text.size() < (std::size_t{1} << 20); ++line) {
    text += "\"FILE";
    text += std::to_string(line);
    text += ".ZIP\",\"J\x94rg M\x81ller's \xC9\xCD\xCD\xBB tools";
    text.append(line % 23, ' ');
    text.append(line % 41, static_cast<char>(0x80 + line % 128));
    if (line % 7 == 0) text += "\x01\x1F\x7F";
    text += "\",\"?\"\n";
  }
  return text;
}

TEST(Utf8Sink, SameBytesWhateverTheSizeOfTheWrites) {
  const std::string text = mixed_text();
  const std::string expected = convert_bytewise(text, cp437());
  for (const std::size_t write_size :
       {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{300000},
        text.size()}) {
    MemorySink output;
    Utf8Sink sink(output, cp437());
    std::size_t expected_size = 0;
    for (std::size_t at = 0; at < text.size(); at += write_size) {
      const std::string_view part =
          std::string_view(text).substr(at, write_size);
      ASSERT_TRUE(sink.write(part.data(), part.size())) << write_size;
      // Nothing is held back: each write is passed on whole before it returns.
      expected_size += convert_bytewise(part, cp437()).size();
      ASSERT_EQ(output.bytes().size(), expected_size)
          << "writes of " << write_size << ", after byte " << at;
    }
    EXPECT_TRUE(output.bytes() == expected) << "writes of " << write_size;
  }
}

TEST(Utf8Sink, RefusedOutputEndsTheSink) {
  const std::string text = mixed_text();
  const std::size_t converted_size = convert_bytewise(text, cp437()).size();
  struct Case {
    const char* name;
    std::size_t limit;  // bytes the output takes before refusing
    bool accepted;
  };
  const Case cases[] = {
      {"refused from the start", 0, false},
      {"refused after some blocks of one long write", converted_size / 2,
       false},
      {"one byte short", converted_size - 1, false},
      {"exactly enough room", converted_size, true},
  };
  for (const Case& c : cases) {
    MemorySink output(c.limit);
    Utf8Sink sink(output, cp437());
    EXPECT_EQ(sink.write(text.data(), text.size()), c.accepted) << c.name;
    EXPECT_LE(output.bytes().size(), c.limit) << c.name;
    EXPECT_TRUE(
        output.bytes() ==
        convert_bytewise(text, cp437()).substr(0, output.bytes().size()))
        << c.name;
    if (c.accepted) continue;
    // Once refused, later writes fail too and never reach the output.
    const std::size_t writes = output.writes();
    EXPECT_FALSE(sink.write("abc", 3)) << c.name;
    EXPECT_FALSE(sink.write("", 0)) << c.name;
    EXPECT_EQ(output.writes(), writes) << c.name;
  }
}

TEST(Utf8Sink, EmptyWriteSucceedsAndPassesNothingOn) {
  MemorySink output;
  Utf8Sink sink(output, cp437());
  EXPECT_TRUE(sink.write("", 0));
  EXPECT_TRUE(output.bytes().empty());
  EXPECT_TRUE(sink.write("\x81", 1));
  EXPECT_EQ(output.bytes(), "\xC3\xBC");
}

}  // namespace
}  // namespace tolvek
