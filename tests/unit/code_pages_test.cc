// The code page tables: which pages are known, and each page's 256 byte
// values against what the iconv program makes of them here and now, so that
// a table that no longer matches iconv fails (skipped without iconv).

#include "encoding/code_pages.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/utf8_sink.h"
#include "memory_streams.h"

namespace tolvek {
namespace {

TEST(CodePages, KnownPagesAreFoundByNumberAndOthersAreNot) {
  const std::vector<int> required = {437, 737, 775, 850, 852, 855, 857, 858,
                                     860, 861, 862, 863, 865, 866, 869};
  const std::span<const int> known = known_code_pages();
  EXPECT_TRUE(std::ranges::is_sorted(known));
  for (const int number : required) {
    EXPECT_NE(std::ranges::find(known, number), known.end()) << number;
  }
  for (const int number : known) {
    const CodePage* page = find_code_page(number);
    ASSERT_NE(page, nullptr) << number;
    EXPECT_EQ(page->number, number);
  }
  // 1252 is not a DOS code page. UTF-8 is found, but is no table of bytes.
  for (const int number : {0, -437, 1, 43, 4370, 1252}) {
    EXPECT_EQ(find_code_page(number), nullptr) << number;
  }
  EXPECT_EQ(std::ranges::find(known, kUtf8CodePage), known.end());
  ASSERT_NE(find_code_page(kUtf8CodePage), nullptr);
}

bool iconv_available() {
  return std::system("iconv --version > /dev/null 2>&1") == 0;
}

/// `bytes` decoded from CP`page` to UTF-8 by the iconv program, or nothing
/// when iconv failed.
std::optional<std::string> iconv_to_utf8(int page, const std::string& bytes) {
  char path[] = "/tmp/tolvek-iconv-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return std::nullopt;
  close(fd);
  std::ofstream(path, std::ios::binary) << bytes;
  const std::string command =
      "iconv -f CP" + std::to_string(page) + " -t UTF-8 < " + std::string(path);
  std::optional<std::string> result;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::string output;
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
      output.append(buffer, count);
    }
    const int status = pclose(pipe);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) result = output;
  }
  std::filesystem::remove(path);
  return result;
}

class CodePageAgainstIconv : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!iconv_available()) GTEST_SKIP() << "no iconv program to compare with";
  }
};

/// The bytes that iconv cannot decode from CP`page`, which the page leaves
/// undefined.
std::vector<int> undefined_bytes(int page) {
  std::vector<int> bytes;
  for (int byte = 0x80; byte < 0x100; ++byte) {
    if (!iconv_to_utf8(page, std::string(1, static_cast<char>(byte)))) {
      bytes.push_back(byte);
    }
  }
  return bytes;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

TEST_P(CodePageAgainstIconv, EveryByteValueHasIconvsForm) {
  const int number = GetParam();
  const std::vector<int> undefined = undefined_bytes(number);
  // Each defined byte, in one text; an undefined byte is U+FFFD.
  std::string defined_bytes;
  for (int byte = 0; byte < 256; ++byte) {
    if (std::ranges::find(undefined, byte) == undefined.end()) {
      defined_bytes += static_cast<char>(byte);
    }
  }
  const std::optional<std::string> expected =
      iconv_to_utf8(number, defined_bytes);
  ASSERT_TRUE(expected.has_value()) << "iconv cannot convert CP" << number;

  const CodePage& page = *find_code_page(number);
  std::size_t position = 0;
  for (const char byte : defined_bytes) {
    const std::string_view form = page.utf8(static_cast<unsigned char>(byte));
    EXPECT_EQ(form, expected->substr(position, form.size()))
        << "CP" << number << " byte 0x" << std::hex
        << static_cast<int>(static_cast<unsigned char>(byte));
    position += form.size();
  }
  EXPECT_EQ(position, expected->size());
  for (const int byte : undefined) {
    EXPECT_EQ(page.utf8(static_cast<unsigned char>(byte)), kReplacement)
        << "CP" << number << " byte 0x" << std::hex << byte;
  }
}

TEST(CodePages, OnlyTheTurkishAndTheGreekWithAccentsLeaveBytesUndefined) {
  if (!iconv_available()) GTEST_SKIP() << "no iconv program to compare with";
  for (const int number : known_code_pages()) {
    const std::vector<int> undefined = undefined_bytes(number);
    if (number == 857) {
      EXPECT_EQ(undefined, (std::vector<int>{0xD5, 0xE7, 0xF2}));
    } else if (number == 869) {
      EXPECT_EQ(undefined, (std::vector<int>{0x80, 0x81, 0x82, 0x83, 0x84, 0x85,
                                             0x87, 0x93, 0x94}));
    } else {
      EXPECT_TRUE(undefined.empty()) << number;
    }
  }
}

TEST_P(CodePageAgainstIconv, SinkWritesWhatIconvWrites) {
  // Every byte value among runs of ASCII of every length up to 40, so that
  // blocks of the ASCII test hold high bytes at every position. Iconv
  // refuses a text with an undefined byte, so those are left out here.
  const int number = GetParam();
  const std::vector<int> undefined = undefined_bytes(number);
  std::string text;
  for (unsigned step = 0; step < 2048; ++step) {
    text.append(step % 41, static_cast<char>('a' + step % 26));
    const int byte = static_cast<int>((step * 167) % 256);
    if (std::ranges::find(undefined, byte) == undefined.end()) {
      text += static_cast<char>(byte);
    }
  }
  const std::optional<std::string> expected = iconv_to_utf8(number, text);
  ASSERT_TRUE(expected.has_value()) << "iconv cannot convert CP" << number;

  testing::MemorySink output;
  Utf8Sink sink(output, *find_code_page(number));
  ASSERT_TRUE(sink.write(text.data(), text.size()));
  EXPECT_EQ(output.bytes(), *expected);
}

INSTANTIATE_TEST_SUITE_P(AllKnown, CodePageAgainstIconv,
                         ::testing::ValuesIn(known_code_pages().begin(),
                                             known_code_pages().end()),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "CP" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace tolvek
