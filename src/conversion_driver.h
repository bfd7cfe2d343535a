// The conversion run: listing bytes in, one CSV line per file entry out.
#pragma once

#include <cstddef>
#include <string_view>

#include "byte_stream.h"
#include "conversion_state.h"

namespace tolvek {

/// Longest piece of the listing handled as one line; a longer physical line
/// is cut into pieces of this size.
inline constexpr std::size_t kListingPieceSize = 998;

/// Normalises the bytes of one piece, already cut at its first NUL, in place:
/// 0x1A becomes a space, trailing spaces, CRs and LFs go, and every double
/// quote becomes an apostrophe. Returns the normalised line, a prefix of
/// `piece`.
std::string_view normalize_line(char* piece, std::size_t size);

/// Sets the read position for the current line: past a line prefix such as
/// `01-02_93 ` (a hyphen, a low line and a space at indexes 2, 5 and 8) and
/// the spaces after it, otherwise the first byte.
void set_read_position(ConversionState& state);

/// Converts the whole listing read from `input`, writing one line
/// `"NAME","DESCRIPTION","CATEGORY"` per file entry to `output`. Stops early
/// only when `output` can take nothing more. Returns the exit status, 0.
int convert_listing(ByteSource& input, ByteSink& output,
                    const KeywordList& keywords);

}  // namespace tolvek
