// Turning an entry line into the fields of a new record.
#pragma once

#include <cstdint>
#include <string_view>

#include "listing/entry_extras.h"
#include "listing/line_normalization.h"
#include "scan/byte_scan.h"
#include "scan/padded_text.h"

namespace tolvek {

/// The fields of one entry line, views into that line.
struct ParsedEntry {
  PaddedText name;
  PaddedText description;
  /// Where the description lies, counted from the read position, less the
  /// columns that parsing passes over uncounted.
  std::int16_t description_column = 0;
};

/// Parses the entry `line` from its read position, given `spaces`, those of
/// the 64 bytes from its first byte (bit i for byte i, as space_mask64
/// gives them; the step of a line finds them once for the entry test and
/// the parse): the name, then the size,
/// date, download count and (in `separator_mode`) bar columns passed over,
/// then the description up to the end of the line or its first control
/// byte. Never fails; a test of a place past the end of the line matches
/// nothing.
ParsedEntry parse_entry(const CurrentLine& line, bool separator_mode,
                        std::uint64_t spaces);
/// The same, with the spaces found here.
inline ParsedEntry parse_entry(const CurrentLine& line, bool separator_mode) {
  return parse_entry(line, separator_mode, space_mask64(line.text.data()));
}

/// Parses the entry as above, and keeps the columns passed over in
/// `extras`, as written: the size (the word that begins with a digit), the
/// date (the first passed: a slash or dash date, or else the date that
/// directly follows the columns) and the digits of the download count. A
/// date right after the name is the size, as the parse takes it. The line
/// number is left as it is; the index, which this layout never has, and
/// every column the line lacks are emptied.
ParsedEntry parse_entry(const CurrentLine& line, bool separator_mode,
                        std::uint64_t spaces, EntryExtras& extras);
/// The same, with the spaces found here.
inline ParsedEntry parse_entry(const CurrentLine& line, bool separator_mode,
                               EntryExtras& extras) {
  return parse_entry(line, separator_mode, space_mask64(line.text.data()),
                     extras);
}

}  // namespace tolvek
