// Lines that do not start an entry: continuation text and header lines.
#pragma once

#include <cstdint>
#include <string_view>

#include "listing/line_normalization.h"
#include "scan/padded_text.h"

namespace tolvek {

/// What a line that is not an entry line comes to.
struct OtherLine {
  /// A header line with a vertical bar: separator mode goes on.
  bool opens_separator_mode = false;
  /// Whether the line continues the pending record's description.
  bool joins = false;
  /// The text joined to the description after one space, when `joins`; a
  /// part of the line.
  PaddedText continuation;
};

/// Looks at a line that is not an entry line: passes a box marker at the
/// read position, tells whether it is a header line with a vertical bar, and
/// whether it continues the description at `description_column` (-1 when no
/// record is pending): indented text longer than that column. Never fails.
OtherLine handle_other_line(const CurrentLine& line,
                            std::int16_t description_column);

}  // namespace tolvek
