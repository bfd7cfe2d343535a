// Reading keywords from the bytes of a keyword file.

#include "keywords/keyword_file.h"

#include <gtest/gtest.h>

#include <string>

#include "conversion_helpers.h"
#include "memory_streams.h"

namespace tolvek {
namespace {

using testing::bytes;
using testing::MemorySource;

// The input is a std::string, so it can carry a NUL; a plain literal would stop at its first one,
// which is why such cases go through bytes() or are joined from parts.
struct KeywordFileCase {
  const char* name;
  std::string file;
  KeywordList expected;
};

// The default chunk of 65536 bytes exceeds every file passed here, so chunk boundaries come into
// play only when a test asks for a smaller one.
KeywordList read(const std::string& file, std::size_t chunk = 1 << 16) {
  MemorySource source(file, chunk);
  return read_keywords(source);
}

TEST(ReadKeywords, Table) {
  const std::string b79(79, 'B');
  const std::string c100 = std::string(79, 'C') + std::string(21, 'D');
  const KeywordFileCase cases[] = {
      {"empty file", "", {}},
      {"end-of-file byte first", bytes("\\x1AGAME\n"), {}},
      {"LF lines", "GAME\nSHOOT\n", {"GAME", "SHOOT"}},
      {"CR LF lines", "GAME\r\nSHOOT\r\n", {"GAME", "SHOOT"}},
      {"last line without LF keeps its last byte",
       "GAME\nSHOOT",
       {"GAME", "SHOOT"}},
      {"CR inside a line is dropped", "GA\rME\n", {"GAME"}},
      {"CRs do not count towards the 79 bytes",
       std::string(40, 'B') + std::string(5, '\r') + std::string(39, 'B') +
           "\n",
       {b79, ""}},
      {"empty line is an empty keyword",
       "GAME\n\nSHOOT\n",
       {"GAME", "", "SHOOT"}},
      {"spaces and lower case kept",
       "   \n arc \nZip\n",
       {"   ", " arc ", "Zip"}},
      {"line of 79 bytes then its LF alone", b79 + "\nX\n", {b79, "", "X"}},
      {"line of 100 bytes gives two keywords",
       c100 + "\n",
       {std::string(79, 'C'), std::string(21, 'D')}},
      {"end-of-file byte inside a line",
       bytes("GAME\nSHO\\x1AOT\nMORE\n"),
       {"GAME", "SHO"}},
      {"end-of-file byte at a line start",
       bytes("GAME\n\\x1AMORE\n"),
       {"GAME"}},
      {"NUL inside a line drops the rest of the slice",
       bytes("GA\\x00ME\nSHOOT\n"),
       {"GA", "SHOOT"}},
      {"NUL as the first byte of the file: no keywords",
       bytes("\\x00GAME\nSHOOT\n"),
       {}},
      {"NUL first byte ends the list",
       bytes("GAME\n\\x00SHOOT\nMORE\n"),
       {"GAME"}},
      {"NUL inside a long line ends only that slice",
       std::string(10, 'E') + '\0' + std::string(80, 'F') + "\n",
       {std::string(10, 'E'), std::string(12, 'F')}},
      {"quotes, commas and high bytes stored as they are",
       bytes("ZIP\"\n,\n\\xE1ETA\n"),
       {"ZIP\"", ",", bytes("\\xE1ETA")}},
  };
  for (const KeywordFileCase& c : cases) {
    EXPECT_EQ(read(c.file), c.expected) << c.name;
    EXPECT_EQ(read(c.file, 1), c.expected) << c.name << " (byte by byte)";
  }
}

TEST(ReadKeywords, KeepsEveryKeywordOfALargeFile) {
  std::string file;
  for (int i = 0; i < 5000; ++i) {
    file += 'K';
    file += std::to_string(i);
    file += "\r\n";
  }
  const KeywordList keywords = read(file);
  // Fatal on mismatch, because front() and back() on an empty list are undefined.
  ASSERT_EQ(keywords.size(), 5000U);
  EXPECT_EQ(keywords.front(), "K0");
  EXPECT_EQ(keywords.back(), "K4999");
}

TEST(ReadKeywords, ReadErrorDropsOnlyTheUnfinishedSlice) {
  MemorySource source("GAME\nSHOOT\nHALF", 1 << 16, /*fail_at_end=*/true);
  EXPECT_EQ(read_keywords(source), (KeywordList{"GAME", "SHOOT"}));
}

TEST(ReadKeywords, ReportsAReadErrorOnlyWhenThereIsOne) {
  struct Case {
    const char* name;
    std::string file;
    bool fail_at_end;
    bool reported;
  };
  const Case cases[] = {
      {"read whole", "GAME\nSHOOT\n", false, false},
      {"error after the last line", "GAME\nSHOOT\n", true, true},
      {"error in an empty file", "", true, true},
      // The file ends at its 0x1A: what follows is never read.
      {"error after the end-of-file byte", bytes("GAME\n\\x1AX"), true, false},
  };
  for (const Case& test : cases) {
    MemorySource source(test.file, 3, test.fail_at_end);
    KeywordReadEnd end = KeywordReadEnd::complete;
    read_keywords(source, end);
    EXPECT_EQ(end == KeywordReadEnd::read_error, test.reported) << test.name;
  }
}

}  // namespace
}  // namespace tolvek
