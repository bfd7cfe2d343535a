#include "replay.h"

#include <algorithm>

#include "listing/conversion_state.h"
#include "listing/line_normalization.h"
#include "listing/line_step.h"
#include "listing/piece_reader.h"
#include "memory_streams.h"
#include "padded_copy.h"
#include "plain_tagging.h"

namespace tolvek::testing {

std::vector<std::string_view> listing_pieces(std::string_view listing) {
  std::vector<std::string_view> pieces;
  while (!listing.empty()) {
    // The LF is sought only within one piece's length, so a full piece followed directly by its LF
    // leaves that LF as a piece of its own.
    const std::size_t lf = listing.substr(0, kListingPieceSize).find('\n');
    const std::size_t size = lf == std::string_view::npos
                                 ? std::min(listing.size(), kListingPieceSize)
                                 : lf + 1;
    pieces.push_back(listing.substr(0, size));
    listing.remove_prefix(size);
  }
  return pieces;
}

bool last_piece_unfinished(const std::vector<std::string_view>& pieces) {
  // A piece holds at least one byte, so back() on it is valid.
  return !pieces.empty() && pieces.back().back() != '\n' &&
         pieces.back().size() < kListingPieceSize;
}

Replay replay_conversion(std::string_view listing, const KeywordList& keywords,
                         bool drop_unfinished_last_piece,
                         std::string_view line_prefix) {
  std::vector<std::string_view> pieces = listing_pieces(listing);
  if (drop_unfinished_last_piece && last_piece_unfinished(pieces)) {
    pieces.pop_back();
  }
  Replay replay;
  MemorySink sink;
  ConversionState state(sink, line_prefix);
  const auto categorize = [&keywords](PaddedText record, TagVariant variant) {
    return plain_tag_record(record.view(), keywords, variant);
  };
  std::size_t counted = 0;  // the LFs before this offset are in lf_count
  std::uint64_t lf_count = 0;
  for (const std::string_view piece : pieces) {
    // The physical line: one more than the LFs before the piece.
    const auto offset = static_cast<std::size_t>(piece.data() - listing.data());
    lf_count += static_cast<std::uint64_t>(std::count(
        listing.begin() + static_cast<std::ptrdiff_t>(counted),
        listing.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
    counted = offset;
    const std::uint64_t physical_line = lf_count + 1;
    // Each line in a copy of its own, padded with bytes that would be
    // taken for text if a stage read past the line's end.
    PaddedCopy line(piece.substr(0, piece.find('\0')), '7');
    CurrentLine current;
    current.text = line.prefix(normalize_line(line.data(), line.size()).size());
    current.read_position = set_read_position(current.text.view());
    const LineKind kind = convert_line(current, state, categorize);
    replay.counts.add(kind);
    if (kind == LineKind::dropped) {
      replay.dropped.push_back(
          {physical_line, std::string(current.text.view())});
    }
  }
  finish_listing(state, categorize);
  state.output.flush();
  replay.output = sink.bytes();
  return replay;
}

}  // namespace tolvek::testing
