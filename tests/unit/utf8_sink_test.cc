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

// Listings in UTF-8 already: valid text passes through, and each invalid
// part becomes one U+FFFD, as browsers decode it.
TEST(Utf8Sink, CheckedWhenTheListingIsUtf8Already) {
  const CodePage& utf8 = *find_code_page(kUtf8CodePage);
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"ascii and control bytes", "A.ZIP \x01\x7F\t", "A.ZIP \x01\x7F\t"},
      {"two, three and four bytes", "\xC3\x97 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\xC3\x97 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"a CP437 byte alone", "J\x94rg", "J" + r + "rg"},
      {"stray continuation bytes", "\x80\xBF", r + r},
      {"overlong two bytes", "\xC0\xAF", r + r},
      {"overlong three bytes", "\xE0\x80\xAF", r + r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"no lead byte above F4", "\xF5\x80", r + r},
      {"cut short, then text", "\xE2\x82 ok", r + " ok"},
      {"cut short at the end", "ok \xF0\x9F\x98", "ok " + r},
      {"lead byte then a lead byte", "\xC3\xC3\x97", r + "\xC3\x97"},
  };
  for (const Case& c : cases) {
    MemorySink sink;
    Utf8Sink converter(sink, utf8);
    EXPECT_TRUE(converter.write(c.in.data(), c.in.size()));
    EXPECT_EQ(sink.bytes(), c.out) << c.name;
  }
}

TEST(Utf8Sink, CheckedUtf8IsNeverCutBetweenChunks) {
  // Sequences of every length across every place the sink may cut a long
  // write into chunks.
  const CodePage& utf8 = *find_code_page(kUtf8CodePage);
  for (std::size_t shift = 0; shift < 4; ++shift) {
    std::string text(shift, 'x');
    while (text.size() < 3 * 128 * 1024 + 100) {
      text += "a\xC3\x97\xE2\x82\xAC\xF0\x9F\x98\x80";
    }
    MemorySink sink;
    Utf8Sink converter(sink, utf8);
    EXPECT_TRUE(converter.write(text.data(), text.size()));
    EXPECT_TRUE(sink.bytes() == text) << "shift " << shift;
  }
}

}  // namespace
}  // namespace tolvek
