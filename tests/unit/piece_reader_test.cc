// Cutting a listing into pieces, against a plain reference of the cut.

#include "listing/piece_reader.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "memory_streams.h"
#include "scan/byte_scan.h"

namespace tolvek {
namespace {

/// What a reader must hand out for one piece.
struct ExpectedPiece {
  std::string bytes;
  bool plain = false;
  std::size_t text_size = 0;
  bool quotes = false;
  std::size_t first_quote = 0;
};

/// The pieces of `data`, a byte at a time: up to and including an LF, at
/// most kListingPieceSize bytes, or the rest. A piece is plain when nothing
/// but double quotes comes before its LF, its CR LF, or the end of a full
/// piece without one; what is left at the end of the data never is.
std::vector<ExpectedPiece> plain_cut(std::string_view data) {
  std::vector<ExpectedPiece> pieces;
  std::size_t at = 0;
  while (at < data.size()) {
    const std::size_t window = std::min(data.size() - at, kListingPieceSize);
    const std::string_view rest = data.substr(at, window);
    ExpectedPiece piece;
    std::size_t stop = 0;
    while (stop < window && (static_cast<unsigned char>(rest[stop]) >= 0x20)) {
      if (rest[stop] == '"' && !piece.quotes) {
        piece.quotes = true;
        piece.first_quote = stop;
      }
      ++stop;
    }
    std::size_t size = 0;
    if (stop == window && window == kListingPieceSize) {
      size = window;
      piece.plain = true;
    } else if (stop < window && rest[stop] == '\n') {
      size = stop + 1;
      piece.plain = true;
    } else if (stop + 1 < window && rest[stop] == '\r' &&
               rest[stop + 1] == '\n') {
      size = stop + 2;
      piece.plain = true;
    } else if (const std::size_t lf = rest.find('\n');
               lf != std::string_view::npos) {
      size = lf + 1;
    } else {
      size = window;
    }
    if (piece.plain) {
      piece.text_size = stop;
    } else {
      piece.quotes = false;
    }
    piece.bytes = std::string(rest.substr(0, size));
    pieces.push_back(piece);
    at += size;
  }
  return pieces;
}

/// Lines of every length up to a few hundred bytes and a few longer than a
/// piece, with quotes, CRs and other control bytes scattered in them, so
/// that their ends fall at every place of the reader's 64-byte masks.
std::string mixed_listing(unsigned seed) {
  std::mt19937 random(seed);
  std::string data;
  const std::string fillers = "ab \"\r\x1A\t.";
  for (std::size_t length = 0; length < 300; ++length) {
    std::string line(length, 'x');
    for (char& byte : line) {
      const unsigned roll = random() % 64;
      if (roll < fillers.size()) byte = fillers[roll];
    }
    data += line;
    data += (random() % 3 == 0) ? "\r\n" : "\n";
  }
  data.append(2 * kListingPieceSize + 5, 'y').append("\n");
  data.append(kListingPieceSize - 1, 'z').append("\r\n");
  data.append("\"").append(kListingPieceSize + 1, 'q').append("\r\n");
  data += "last line, no LF \"";
  return data;
}

TEST(PieceReader, CutsAsThePlainReference) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    const std::string data = mixed_listing(seed);
    const std::vector<ExpectedPiece> expected = plain_cut(data);
    // Whole blocks, and reads short enough to end inside most lines.
    for (const std::size_t chunk : {std::size_t{1} << 16, std::size_t{61},
                                    std::size_t{7}, std::size_t{1}}) {
      testing::MemorySource source(data, chunk);
      PieceReader reader(source);
      Piece piece;
      std::size_t index = 0;
      while (reader.next(piece)) {
        ASSERT_LT(index, expected.size()) << "seed " << seed;
        const ExpectedPiece& want = expected[index];
        const std::string where = "seed " + std::to_string(seed) + ", chunk " +
                                  std::to_string(chunk) + ", piece " +
                                  std::to_string(index);
        EXPECT_EQ(std::string_view(piece.bytes, piece.size), want.bytes)
            << where;
        EXPECT_EQ(piece.plain, want.plain) << where;
        if (want.plain) {
          EXPECT_EQ(piece.text_size, want.text_size) << where;
          EXPECT_EQ(piece.quotes, want.quotes) << where;
          if (want.quotes) {
            EXPECT_EQ(piece.first_quote, want.first_quote) << where;
          }
        }
        ++index;
      }
      EXPECT_EQ(index, expected.size())
          << "seed " << seed << ", chunk " << chunk;
      EXPECT_FALSE(reader.failed());
    }
  }
}

// The stop search over the masks, which picks the stop from two 64-bit
// windows with sentinel bits, tested as the byte scans are: from every
// alignment in a mask, a stop at every offset up to 300 bytes, each kind of
// byte that stops (or none before the limit), against a plain loop over
// the bytes. The bytes before the start and after the last offset all stop,
// so that a window that takes in a bit outside its range is caught.
TEST(NextStop, AgreesWithAPlainLoopAtEveryAlignmentAndOffset) {
  constexpr std::size_t kLongest = 300;
  constexpr std::size_t kBefore = 128;
  // The bytes that stop, of each class: NUL, LF, CR, 0x1A, TAB, the others
  // at both ends of the range, the double quote; and bytes that do not.
  const char stops[] = {'\0', '\n', '\r', '\x1A', '\t', '\x01', '\x1F', '"'};
  const std::string others = "a ~!#\x7F\x80\xFF\xC4Z09";
  const std::size_t size = kBefore + kStopMaskWidth + kLongest +
                           kListingPieceSize + 3 * kStopMaskWidth;
  std::string buffer(size, '\0');
  std::vector<std::uint64_t> masks(size / kStopMaskWidth);
  const auto classify = [&](std::size_t word) {
    masks[word] = control_or_quote_mask(buffer.data() + word * kStopMaskWidth);
  };
  // The plain loop: the first stop byte in [from, limit), or `limit`.
  const auto plain = [&](std::size_t from, std::size_t limit) {
    while (from < limit && static_cast<unsigned char>(buffer[from]) >= 0x20 &&
           buffer[from] != '"') {
      ++from;
    }
    return from;
  };
  for (std::size_t align = 0; align < kStopMaskWidth; ++align) {
    const std::size_t from = kBefore + align;
    for (const char stop : stops) {
      std::fill(buffer.begin(), buffer.end(), stop);
      for (std::size_t i = 0; i <= kLongest; ++i) {
        buffer[from + i] = others[(i + align) % others.size()];
      }
      for (std::size_t word = 0; word < masks.size(); ++word) classify(word);
      // No stop before the limit, wherever it lies; the stop bytes after
      // the text lie beyond it, or at it.
      for (std::size_t limit = from; limit <= from + kLongest + 1; ++limit) {
        ASSERT_EQ(next_stop(masks.data(), from, limit), limit)
            << "no stop, alignment " << align << ", limit at " << limit - from;
      }
      ASSERT_EQ(next_stop(masks.data(), from, from + kListingPieceSize),
                from + kLongest + 1)
          << "stop after the text, alignment " << align;
      // A stop at each offset, the limit at it, right after it or far.
      for (std::size_t offset = 0; offset <= kLongest; ++offset) {
        const char kept = buffer[from + offset];
        buffer[from + offset] = stop;
        classify((from + offset) / kStopMaskWidth);
        for (const std::size_t limit :
             {from + offset, from + offset + 1, from + offset + 2,
              from + kListingPieceSize}) {
          ASSERT_EQ(next_stop(masks.data(), from, limit), plain(from, limit))
              << "stop " << int{stop} << ", alignment " << align << ", offset "
              << offset << ", limit at " << limit - from;
        }
        buffer[from + offset] = kept;
        classify((from + offset) / kStopMaskWidth);
      }
    }
  }
}

}  // namespace
}  // namespace tolvek
