// Cutting a listing into pieces, against a plain reference of the cut.

#include "listing/piece_reader.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "memory_streams.h"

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

}  // namespace
}  // namespace tolvek
