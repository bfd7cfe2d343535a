// Deciding which lines of a listing start a new file entry.
#pragma once

#include <cstdint>
#include <string_view>

#include "scan/padded_text.h"

namespace tolvek {

/// Whether the normalised `line` starts a new file entry, judged on the whole
/// line from its first byte (a line prefix counts as ordinary text).
/// `description_column` and `record_pending` describe the record built so far;
/// together they turn away lines indented under its description.
bool is_entry_line(std::string_view line, std::int16_t description_column,
                   bool record_pending);

/// The same for a padded `line` whose first 64 bytes' spaces are `spaces`
/// (bit i for byte i, as space_mask64 gives them; bits past the end of the
/// line may be anything): the step of a line finds them once for this test
/// and for the entry parse.
bool is_entry_line(PaddedText line, std::uint64_t spaces,
                   std::int16_t description_column, bool record_pending);

/// What the full stop of a file name's extension says of `line`, a part of
/// `is_entry_line` declared for its tests.
enum class Extension {
  none,      ///< no full stop among the ten bytes from the first non-space one
  spaced,    ///< a space within the four bytes after the first such stop
  unspaced,  ///< no space there
};

/// The extension rule for `line`, as `is_entry_line` applies it.
Extension find_extension(std::string_view line);

}  // namespace tolvek
