// What became of each line of a listing, and the counts of a listing's
// lines by what became of them.
#pragma once

#include <cstdint>

namespace tolvek {

/// What became of one line, in this order of precedence.
enum class LineKind {
  entry,    ///< it started a new record
  joined,   ///< it was joined to the pending record's description
  blank,    ///< it is empty after normalisation
  dropped,  ///< anything else
};

/// How the lines of one listing were taken. lines == entries + joined +
/// blank + dropped, unless memory ran out while a line was taken.
struct ListingCounts {
  /// Lines the listing is read as (a physical line over 998 bytes counts as
  /// several).
  std::uint64_t lines = 0;
  std::uint64_t entries = 0;  ///< entry lines
  std::uint64_t joined = 0;   ///< lines joined to the pending record
  std::uint64_t blank = 0;  ///< other lines that are empty after normalisation
  std::uint64_t dropped = 0;  ///< all other lines

  /// Counts a line and what became of it (a line whose taking ran out of
  /// memory is not counted, so that the counts still add up).
  void add(LineKind kind) {
    ++lines;
    switch (kind) {
      case LineKind::entry:
        ++entries;
        break;
      case LineKind::joined:
        ++joined;
        break;
      case LineKind::blank:
        ++blank;
        break;
      case LineKind::dropped:
        ++dropped;
        break;
    }
  }
};

}  // namespace tolvek
