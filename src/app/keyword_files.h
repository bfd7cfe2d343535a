// Finding and opening the keyword file: "tolvek.key" on the search path, or
// a keyword file named on the command line.
#pragma once

#include <optional>
#include <string>

#include "disk/search_path.h"
#include "keywords/keyword_file.h"
#include "keywords/keyword_list.h"

namespace tolvek {

/// Name of the keyword file looked for on the search path.
inline constexpr const char* kKeywordFileName = "tolvek.key";

/// The keywords of the first "tolvek.key" on the search path; empty when
/// there is none or it cannot be read, and those read before memory ran out
/// when it is too large to hold. Never reports anything.
KeywordList load_keywords();

/// What the search for "tolvek.key" found, for a caller that reports it.
struct SearchedKeywords {
  std::optional<std::string> path;  ///< the file found, or nothing
  KeywordList keywords;             ///< as `load_keywords` gives them
  /// How reading the file ended; `complete` also when none was found or it
  /// could not be opened.
  KeywordReadEnd end = KeywordReadEnd::complete;
};

/// As `load_keywords`, and says which file it read and how that ended.
SearchedKeywords search_keywords();

/// As `search_keywords`, along `where`, which must lead over the host's own
/// file system (the file found is opened there): the host's search path with
/// another current directory or `PATH`, say.
SearchedKeywords search_keywords(const disk::SearchPath& where);

/// The keywords of a keyword file named by the user, or why there are none.
struct KeywordFileResult {
  KeywordList keywords;
  /// Empty when the file was read whole; otherwise why it was not, in words
  /// such as "No such file or directory", "Not a regular file", "read
  /// error: Input/output error" or "out of memory".
  std::string error;
};

/// Reads the keyword file at `path`, exactly that one (no search): it must be
/// a regular file, or a link to one, that opens and reads without error.
KeywordFileResult load_keyword_file(const std::string& path);

}  // namespace tolvek
