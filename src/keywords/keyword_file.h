// Reading a keyword file: its bytes into the keyword list.
#pragma once

#include <cstddef>

#include "io/byte_stream.h"
#include "keywords/keyword_list.h"

namespace tolvek {

/// Longest keyword; a longer line of the keyword file is cut into slices of
/// this size, each a keyword.
inline constexpr std::size_t kKeywordLength = 79;

/// How reading a keyword file ended.
enum class KeywordReadEnd {
  complete,       ///< at the end of the list or of the file
  read_error,     ///< the file reported a read error
  out_of_memory,  ///< no memory was left for the next keyword
};

/// The keywords in the bytes of a keyword file, read as DOS text: every CR
/// dropped, the first 0x1A ends the file, one keyword per line or per 79
/// bytes of a longer line, each cut at its first NUL; a line that begins
/// with NUL ends the list. A read error ends the list too, without the slice
/// it interrupted, and so does a keyword for which there is no memory.
KeywordList read_keywords(ByteSource& file);

/// As `read_keywords`, and says in `end` whether the list was read whole or
/// why it stopped early (the keywords are then those read before).
KeywordList read_keywords(ByteSource& file, KeywordReadEnd& end);

}  // namespace tolvek
