// Reading a listing line by line from scanned line ends, against the piece
// reader and the normalisation of its pieces.

#include "listing/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "listing/line_normalization.h"
#include "listing/piece_reader.h"
#include "memory_streams.h"

namespace tolvek {
namespace {

/// What a reader hands out for one line, kept.
struct Line {
  std::string text;
  std::size_t read_position = 0;
  bool ends_line = false;

  bool operator==(const Line&) const = default;
};

/// The lines of `data` as the piece reader cuts it and normalize_piece
/// normalises each piece.
std::vector<Line> piece_lines(const std::string& data, std::size_t chunk,
                              bool fail_at_end) {
  testing::MemorySource source(data, chunk, fail_at_end);
  PieceReader reader(source);
  std::vector<Line> lines;
  Piece piece;
  while (reader.next(piece)) {
    const bool ends = piece.ends_line();
    const CurrentLine line = normalize_piece(piece);
    lines.push_back({std::string(line.text.view()), line.read_position, ends});
  }
  return lines;
}

/// The same from the line reader; a line said to be plain must hold no
/// control byte.
std::vector<Line> read_lines(const std::string& data, std::size_t chunk,
                             bool fail_at_end, LineReader::Scan scan,
                             bool& failed) {
  testing::MemorySource source(data, chunk, fail_at_end);
  LineReader reader(source, nullptr, scan);
  std::vector<Line> lines;
  ReadLine line;
  while (reader.next(line)) {
    const std::string_view text = line.current.text.view();
    if (line.current.plain) {
      for (const char byte : text) {
        EXPECT_GE(static_cast<unsigned char>(byte), 0x20)
            << "plain line " << lines.size();
      }
    }
    lines.push_back(
        {std::string(text), line.current.read_position, line.ends_line});
  }
  failed = reader.failed();
  return lines;
}

/// Lines of every length up to a few hundred bytes, with quotes, CRs, NULs,
/// 0x1A, TABs and spaces scattered in them and often as the byte right
/// before the line end; lines around a piece's length with their CR LF on
/// either side of the cut; long runs of spaces; line prefixes. Repeated
/// until `size` bytes, so that the line ends fall at every place of the
/// 64-byte masks, of the scanned stretches and of the read blocks.
std::string awkward_listing(unsigned seed, std::size_t size) {
  std::mt19937 random(seed);
  const std::string fillers("ab \"\r\x1A\t.\0-_|", 12);
  const std::string lasts = std::string("x \r\t\x1A\"\0", 7);
  const std::string ends[] = {"\n", "\r\n", "\r\r\n", "\r", ""};
  std::string data;
  while (data.size() < size) {
    std::string line;
    switch (random() % 8) {
      case 0:
        line = std::string(kListingPieceSize - 3 + random() % 6, 'y');
        break;
      case 1:
        line = "LONG.ZIP  12 " + std::string(random() % 3000, ' ') + "z";
        break;
      case 2:
        line = "12-20_93 4DPAINT.ZIP 12 \"paint\"";
        break;
      default:
        line = "FILE.ZIP  1234  " + std::string(random() % 200, 'w');
        for (char& byte : line) {
          if (random() % 24 == 0) byte = fillers[random() % fillers.size()];
        }
    }
    if (random() % 3 == 0) line += lasts[random() % lasts.size()];
    data += line;
    data += ends[random() % 3 == 0 ? random() % 5 : random() % 2];
  }
  return data;
}

/// The scan kernels this processor can run: each must give the same lines.
std::vector<LineReader::Scan> available_scans() {
  std::vector<LineReader::Scan> scans;
  for (const LineReader::Scan scan :
       {LineReader::Scan::narrow, LineReader::Scan::avx2,
        LineReader::Scan::avx512}) {
    if (LineReader::scan_available(scan)) scans.push_back(scan);
  }
  return scans;
}

std::string scan_name(LineReader::Scan scan) {
  switch (scan) {
    case LineReader::Scan::narrow:
      return "narrow";
    case LineReader::Scan::avx2:
      return "AVX2";
    case LineReader::Scan::avx512:
      return "AVX-512";
  }
  return "?";
}

TEST(LineReader, ReadsThePiecesOfThePieceReader) {
  struct Case {
    unsigned seed;
    std::size_t size;
    std::vector<std::size_t> chunks;
  };
  // A small listing read a byte at a time too; larger ones cross the
  // stretches and the read blocks, read whole and in odd sizes.
  const Case cases[] = {
      {1, 6000, {1, 7, 61, 1 << 16}},
      {2, 70000, {61, 4093, 1 << 16}},
      {3, 700000, {1 << 16, 1 << 20}},
  };
  for (const Case& c : cases) {
    const std::string data = awkward_listing(c.seed, c.size);
    for (const std::size_t chunk : c.chunks) {
      for (const bool fail_at_end : {false, true}) {
        const std::vector<Line> expected =
            piece_lines(data, chunk, fail_at_end);
        for (const LineReader::Scan scan : available_scans()) {
          bool failed = false;
          const std::vector<Line> got =
              read_lines(data, chunk, fail_at_end, scan, failed);
          const std::string where = "seed " + std::to_string(c.seed) +
                                    ", chunk " + std::to_string(chunk) +
                                    (fail_at_end ? ", failing" : "") + ", " +
                                    scan_name(scan);
          ASSERT_EQ(got.size(), expected.size()) << where;
          for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i], expected[i]) << where << ", line " << i;
          }
          EXPECT_EQ(failed, fail_at_end) << where;
        }
      }
    }
  }
}

TEST(LineReader, EdgesOfTheData) {
  const std::string listings[] = {
      "",
      "\n",
      "\r\n",
      "\r",
      "no line end",
      "A.ZIP 1 x\r\nB.ZIP 2 y",
      "A.ZIP 1 x\r\nB.ZIP 2 y\r",
      std::string(kListingPieceSize, 'a'),
      std::string(kListingPieceSize - 1, 'a') + "\r\n",
      std::string(kListingPieceSize, 'a') + "\r\n",
      std::string(kListingPieceSize - 2, 'a') + "\r\n",
      std::string(5000, ' ') + "\n",
      std::string("A.ZIP 1 \0x\n", 11),
      "A.ZIP 1 x\x1A\x1A\r\n\x1A\r\n",
  };
  for (const std::string& data : listings) {
    for (const LineReader::Scan scan : available_scans()) {
      bool failed = false;
      EXPECT_EQ(read_lines(data, 1 << 16, false, scan, failed),
                piece_lines(data, 1 << 16, false))
          << ::testing::PrintToString(data) << ", " << scan_name(scan);
    }
  }
}

/// Where each piece of `data` begins.
std::vector<std::size_t> piece_positions(const std::string& data) {
  testing::MemorySource source(data, 1 << 16, false);
  PieceReader reader(source);
  std::vector<std::size_t> positions;
  std::size_t at = 0;
  Piece piece;
  while (reader.next(piece)) {
    positions.push_back(at);
    at += piece.size;
  }
  return positions;
}

/// The lines of the bytes of `framed` after its first, read in place by a
/// reader given them, and where the reader says each begins. They end where
/// the buffer does, so that a read past them is out of bounds (as the
/// address sanitizer reports). Checks that the byte before them and their
/// last kReadPadding bytes are left as they were: with several threads,
/// another reader reads them.
std::vector<Line> read_given_lines(std::string& framed, LineReader::Scan scan,
                                   const std::string& where,
                                   std::vector<std::size_t>& positions) {
  const std::size_t size = framed.size() - 1;
  const auto buffer = std::make_unique<char[]>(framed.size());
  std::memcpy(buffer.get(), framed.data(), framed.size());
  LineReader::Buffers buffers;
  std::vector<Line> lines;
  positions.clear();
  {
    LineReader reader(buffer.get() + 1, size, &buffers, scan);
    ReadLine line;
    while (reader.next(line)) {
      lines.push_back({std::string(line.current.text.view()),
                       line.current.read_position, line.ends_line});
      positions.push_back(reader.position(line.current.text.data()));
    }
    EXPECT_FALSE(reader.failed()) << where;
  }
  const std::size_t kept = 1 + size - std::min(size, kReadPadding);
  EXPECT_EQ(buffer[0], framed[0]) << where;
  EXPECT_EQ(std::string_view(buffer.get() + kept, framed.size() - kept),
            std::string_view(framed).substr(kept))
      << where;
  framed.assign(buffer.get(), framed.size());
  return lines;
}

TEST(LineReader, GivenBytesAreReadInPlaceAndNoMore) {
  // Every length up to a few blocks, so that the data ends at each place of
  // the last 64 bytes scanned and the lines read from a copy begin at each
  // place, and longer runs across the stretches; then a part of nothing but
  // control bytes, and parts with quotes up to either edge.
  std::vector<std::string> listings;
  const std::string awkward = awkward_listing(4, 40000);
  for (std::size_t size = 0; size <= 400; ++size) {
    listings.push_back(awkward.substr(0, size));
  }
  listings.push_back(awkward);
  listings.emplace_back(3000, '\x01');
  listings.push_back("\"A.ZIP 1 \"x\"\n\"\"\n" + std::string(60, 'q') + "\"");
  std::string quoted;
  while (quoted.size() < 3000) quoted += "A.ZIP 1 \"q\"\r\n";
  listings.push_back(quoted);
  listings.push_back(quoted + std::string(kListingPieceSize + 300, '"'));
  for (const std::string& data : listings) {
    const std::vector<Line> expected = piece_lines(data, 1 << 16, false);
    const std::vector<std::size_t> expected_positions = piece_positions(data);
    for (const LineReader::Scan scan : available_scans()) {
      const std::string where =
          "size " + std::to_string(data.size()) + ", " + scan_name(scan);
      std::string framed = '"' + data;
      std::vector<std::size_t> positions;
      ASSERT_EQ(read_given_lines(framed, scan, where, positions), expected)
          << where;
      ASSERT_EQ(positions, expected_positions) << where;
      // What the reader leaves gives the same lines when read again.
      ASSERT_EQ(read_given_lines(framed, scan, where + ", again", positions),
                expected)
          << where;
    }
  }
}

}  // namespace
}  // namespace tolvek
