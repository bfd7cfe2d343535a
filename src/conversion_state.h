// The state one conversion run shares between its stages, and the keyword list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvek {

/// The keywords of the keyword file, in file order, each stored unchanged.
using KeywordList = std::vector<std::string>;

/// Which of the two tagging rules a flush applies: every record but the last is
/// tagged in the loop, the record still pending at the end of the input at its
/// end.
enum class TagVariant { in_loop, end_of_input };

/// Everything the stages of one run read and change, owned by the driver.
struct ConversionState {
  /// The current line after normalisation: no NUL, no 0x1A, no double quote and
  /// no trailing space, CR or LF; at most 998 bytes.
  std::string_view line;
  /// Index into `line` from which entry parsing and the other-line handling
  /// read.
  std::size_t read_position = 0;
  /// The record being built, `"NAME","DESCRIPTION",` while pending; empty
  /// before the first entry line and right after a flush. Grows as needed.
  std::string record;
  /// Distance from the read position to the description of the last entry
  /// line, less the columns that parsing skips; -1 until the first entry.
  std::int16_t description_column = -1;
  /// On once a header line with a vertical bar has been seen; never off again.
  bool separator_mode = false;
  /// Set when the current line is known to hold no control byte, so that
  /// nothing needs to look for one; false whenever that is not known.
  bool line_is_plain = false;
};

}  // namespace tolvek
