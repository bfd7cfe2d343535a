// The byte-scanning kernels against one-line plain versions, in the manner
// of a memchr test suite: every stop byte, at every position of every length
// up to a few hundred bytes, each haystack cut out of a larger buffer whose
// bytes on both sides would stop the scan, so that a kernel that reads or
// reports outside its range is caught at once.

#include "scan/byte_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "keywords/keyword_index.h"
#include "keywords/keyword_prefilter.h"

namespace tolvek {
namespace {

constexpr std::size_t kLongest = 300;
constexpr std::size_t kPadding = 64;

/// A scan over [begin, end) and the bytes it stops at.
struct Kernel {
  const char* name;
  const char* (*scan)(const char*, const char*);
  bool (*stops)(unsigned char);
};

const Kernel kKernels[] = {
    {"find_space", find_space, [](unsigned char b) { return b == ' '; }},
    {"find_non_space", find_non_space,
     [](unsigned char b) { return b != ' '; }},
    {"find_control_byte", find_control_byte,
     [](unsigned char b) { return b < 0x20; }},
    {"find_control_or_quote", find_control_or_quote,
     [](unsigned char b) { return b < 0x20 || b == '"'; }},
};

/// The byte values that stop `kernel`, and those that do not.
std::vector<unsigned char> bytes_where(const Kernel& kernel, bool stop) {
  std::vector<unsigned char> values;
  for (unsigned value = 0; value < 256; ++value) {
    if (kernel.stops(static_cast<unsigned char>(value)) == stop) {
      values.push_back(static_cast<unsigned char>(value));
    }
  }
  return values;
}

/// The plain version every kernel must agree with.
const char* plain_scan(const Kernel& kernel, const char* begin,
                       const char* end) {
  while (begin != end && !kernel.stops(static_cast<unsigned char>(*begin))) {
    ++begin;
  }
  return begin;
}

TEST(ByteScanKernels, AgreeWithThePlainScanAtEveryPositionAndLength) {
  for (const Kernel& kernel : kKernels) {
    const std::vector<unsigned char> stops = bytes_where(kernel, true);
    const std::vector<unsigned char> others = bytes_where(kernel, false);
    std::vector<char> buffer(kPadding + kLongest + kPadding);
    for (std::size_t length = 0; length <= kLongest; ++length) {
      // The haystack starts at every offset within sixteen bytes, so that
      // each length meets the blocks at every alignment.
      const std::size_t front = kPadding - length % 17;
      for (std::size_t stop_at = 0; stop_at <= length; ++stop_at) {
        // Bytes around the haystack would all stop the scan.
        std::fill(buffer.begin(), buffer.end(),
                  static_cast<char>(stops[(length + stop_at) % stops.size()]));
        char* const begin = buffer.data() + front;
        for (std::size_t i = 0; i < length; ++i) {
          begin[i] =
              static_cast<char>(others[(i * 7 + length) % others.size()]);
        }
        if (stop_at < length) {
          begin[stop_at] =
              static_cast<char>(stops[(stop_at * 13 + length) % stops.size()]);
        }
        const char* const end = begin + length;
        ASSERT_EQ(kernel.scan(begin, end) - begin,
                  plain_scan(kernel, begin, end) - begin)
            << kernel.name << ", length " << length << ", stop at " << stop_at;
      }
    }
  }
}

TEST(ByteScanKernels, EveryStopByteInEveryLane) {
  for (const Kernel& kernel : kKernels) {
    const std::vector<unsigned char> others = bytes_where(kernel, false);
    for (const unsigned char stop : bytes_where(kernel, true)) {
      for (std::size_t lane = 0; lane < 64; ++lane) {
        std::string haystack(64,
                             static_cast<char>(others[lane % others.size()]));
        haystack[lane] = static_cast<char>(stop);
        const char* const begin = haystack.data();
        ASSERT_EQ(kernel.scan(begin, begin + 64) - begin,
                  static_cast<std::ptrdiff_t>(lane))
            << kernel.name << ", byte " << int{stop} << ", lane " << lane;
      }
    }
  }
}

TEST(ByteScanMasks, AgreeWithThePlainMaskForEveryByteInEveryLane) {
  std::vector<char> block(64);
  for (unsigned value = 0; value < 256; ++value) {
    const auto byte = static_cast<char>(value);
    for (std::size_t lane = 0; lane < 64; ++lane) {
      for (std::size_t i = 0; i < 64; ++i) {
        block[i] = static_cast<char>("a \x7F\x80\xFF!#"[i % 7]);
      }
      block[lane] = byte;
      std::uint64_t control = 0;
      std::uint64_t spaces = 0;
      std::uint32_t equal = 0;
      std::uint32_t digits = 0;
      for (std::size_t i = 0; i < 64; ++i) {
        const auto b = static_cast<unsigned char>(block[i]);
        if (b < 0x20 || b == '"') control |= std::uint64_t{1} << i;
        if (b == ' ') spaces |= std::uint64_t{1} << i;
        if (i < 16 && block[i] == byte) equal |= std::uint32_t{1} << i;
        if (i < 16 && b >= '0' && b <= '9') digits |= std::uint32_t{1} << i;
      }
      ASSERT_EQ(control_or_quote_mask(block.data()), control)
          << "byte " << value << ", lane " << lane;
      ASSERT_EQ(space_mask64(block.data()), spaces)
          << "byte " << value << ", lane " << lane;
      ASSERT_EQ(equal_mask16(block.data(), byte), equal)
          << "byte " << value << ", lane " << lane;
      ASSERT_EQ(digit_mask16(block.data()), digits)
          << "byte " << value << ", lane " << lane;
    }
  }
}

// Trailing spaces go in blocks of sixteen read back from the end: every
// length of text with every number of trailing spaces, with spaces on both
// sides of it, so that a trim that reads before the text or stops at a block
// boundary is caught.
TEST(TrimTrailingSpaces, AgreesWithThePlainTrimForEveryLengthAndRun) {
  std::vector<char> buffer(kPadding + kLongest + kPadding, ' ');
  for (std::size_t length = 0; length <= kLongest; ++length) {
    char* const begin = buffer.data() + kPadding - length % 17;
    for (std::size_t trailing = 0; trailing <= length; ++trailing) {
      std::fill(buffer.begin(), buffer.end(), ' ');
      const std::size_t kept = length - trailing;
      for (std::size_t i = 0; i < kept; ++i) {
        // Spaces within the text stay; any other byte ends the trim, even
        // a high one whose top bit a signed compare would get wrong.
        begin[i] = i % 3 == 1 ? ' ' : "x\xFF\x80\t\x1A"[(i + length) % 5];
      }
      if (kept > 0) begin[kept - 1] = "z\xA0\x00\xFF"[length % 4];
      ASSERT_EQ(trim_trailing_spaces(begin, length), kept)
          << "length " << length << ", trailing " << trailing;
    }
  }
}

// The keyword search reads its text sixteen bytes at a time too: a keyword
// at every position of every length, in a buffer whose bytes after the text
// would complete it, and one cut short by the end of the text.
TEST(KeywordScanKernel, FindsAKeywordAtEveryPositionAndLengthOnly) {
  for (const std::string keyword : {"Q", "QZ", "QZK", "QZK#W"}) {
    const KeywordList keywords = {"NEVER", keyword};
    const KeywordIndex index(keywords);
    const KeywordIndex table(keywords, KeywordIndex::kDefaultTableLimit, false);
    // Both prefilter kernels, 16 and 32 bytes at a time, where they run.
    KeywordPrefilter narrow;
    const bool prefiltered = narrow.build(keywords, /*wide=*/false);
    std::string buffer(kPadding + 200 + kReadPadding, 'x');
    for (std::size_t length = 0; length <= 200; ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        std::fill(buffer.begin(), buffer.end(), 'x');
        const std::size_t front = kPadding - at % 16;
        // The keyword, or as much of it as fits, then the rest past the end.
        buffer.replace(front + at, keyword.size(), keyword);
        // The buffer holds kReadPadding bytes after the longest text.
        const PaddedText text(std::string_view(buffer.data() + front, length));
        const std::size_t expected =
            text.view().find(keyword) == std::string_view::npos
                ? KeywordIndex::kNoKeyword
                : 1;
        ASSERT_EQ(index.first_match(text), expected)
            << "keyword " << keyword << ", length " << length << ", at " << at
            << ", prefilter " << index.prefiltered();
        ASSERT_EQ(table.first_match(text), expected)
            << "keyword " << keyword << ", length " << length << ", at " << at;
        if (prefiltered) {
          ASSERT_EQ(narrow.first_match(text), expected)
              << "keyword " << keyword << ", length " << length << ", at " << at
              << ", 16 bytes at a time";
        }
      }
    }
  }
}

}  // namespace
}  // namespace tolvek
