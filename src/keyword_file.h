// Finding and reading the keyword file "tolvek.key".
#pragma once

#include "byte_stream.h"
#include "conversion_state.h"

namespace tolvek {

/// Name of the keyword file looked for on the search path.
inline constexpr const char* kKeywordFileName = "tolvek.key";

/// Longest keyword; a longer line of the keyword file gives several.
inline constexpr std::size_t kKeywordPieceSize = 79;

/// The keywords in the bytes of a keyword file, read as DOS text: every CR
/// dropped, the first 0x1A ends the file, one keyword per line or per 79
/// bytes of a longer line, each cut at its first NUL; a line that begins
/// with NUL ends the list. A read error ends the list too, without the piece
/// it interrupted.
KeywordList read_keywords(ByteSource& file);

/// The keywords of the first "tolvek.key" on the search path; empty when
/// there is none or it cannot be read. Never reports anything.
KeywordList load_keywords();

}  // namespace tolvek
