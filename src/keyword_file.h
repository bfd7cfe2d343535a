// Finding and reading the keyword file "tolvek.key", or a keyword file named
// on the command line.
#pragma once

#include <string>

#include "byte_stream.h"
#include "keyword_list.h"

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

/// As `read_keywords`, and sets `read_failed` when the file reported a read
/// error (the keywords are then those read before it).
KeywordList read_keywords(ByteSource& file, bool& read_failed);

/// The keywords of the first "tolvek.key" on the search path; empty when
/// there is none or it cannot be read. Never reports anything.
KeywordList load_keywords();

/// The keywords of a keyword file named by the user, or why there are none.
struct KeywordFileResult {
  KeywordList keywords;
  /// Empty when the file was read whole; otherwise why it was not, in words
  /// such as "No such file or directory", "Not a regular file" or "read
  /// error: Input/output error".
  std::string error;
};

/// Reads the keyword file at `path`, exactly that one (no search): it must be
/// a regular file, or a link to one, that opens and reads without error.
KeywordFileResult load_keyword_file(const std::string& path);

}  // namespace tolvek
