// The conversion replayed from its stages, the yardstick the driver is
// checked against.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "keywords/keyword_list.h"
#include "listing/conversion_driver.h"

namespace tolvek::testing {

/// One line a conversion dropped: its physical line number and its text as
/// normalised.
struct DroppedLine {
  std::uint64_t physical_line = 0;
  std::string text;
  friend bool operator==(const DroppedLine&, const DroppedLine&) = default;
};

/// Everything a replayed conversion gives.
struct Replay {
  std::string output;
  ListingCounts counts;
  std::vector<DroppedLine> dropped;
};

/// The pieces of a listing, cut by the plain rule: up to and including the
/// next LF, at most kListingPieceSize bytes, or what is left.
std::vector<std::string_view> listing_pieces(std::string_view listing);

/// Whether the last piece was still waiting for more bytes when the data
/// ended: no LF and shorter than a full piece.
bool last_piece_unfinished(const std::vector<std::string_view>& pieces);

/// The conversion replayed one piece at a time through the same per-line
/// step as the driver, with none of the driver's block reading or in-place
/// cutting, no line taken as plain text, and every record tagged by trying
/// each keyword in turn. With `drop_unfinished_last_piece`, an unfinished
/// last piece is left out, as a read error there does.
Replay replay_conversion(std::string_view listing, const KeywordList& keywords,
                         bool drop_unfinished_last_piece = false,
                         std::string_view line_prefix = {});

/// Collects what a DroppedLineObserver is told.
class DroppedLineRecorder final : public DroppedLineObserver {
 public:
  /// Keeps a copy of each dropped line.
  void dropped(std::uint64_t physical_line, std::string_view text) override {
    lines.push_back({physical_line, std::string(text)});
  }
  std::vector<DroppedLine> lines;
};

}  // namespace tolvek::testing
