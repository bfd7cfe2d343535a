// The command line of a run with arguments: what it asks for, parsed without
// touching anything outside the arguments themselves.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "listing/columns.h"
#include "run/listing_layout.h"

namespace tolvek {

/// The code page of a listing when none is given.
inline constexpr int kDefaultCodePage = 437;

/// Where the keywords of a run come from.
enum class KeywordSource {
  search,  ///< "tolvek.key" on the search path, silently optional
  file,    ///< the file named by --keywords, which must be readable
  none,    ///< no keywords: every category is "?"
};

/// What one command line asks for.
struct CommandLine {
  enum class Action { convert, help, version };
  Action action = Action::convert;
  /// --source: the listing's name as a first field (unless --columns
  /// places it)
  bool source = false;
  ColumnList columns;    ///< --columns
  bool header = false;   ///< --header: a header line once per run
  bool stats = false;    ///< --stats: line counts per listing on stderr
  bool dropped = false;  ///< --dropped: each dropped line on stderr
  bool utf8 = false;     ///< --utf8: output converted to UTF-8
  bool bom = false;      ///< --bom: a byte order mark first; implies --utf8
  /// --code-page (implies --utf8), not yet checked; kUtf8CodePage for
  /// listings in UTF-8 already.
  int code_page = kDefaultCodePage;
  /// --threads: how many threads convert, 0 for one per processor.
  unsigned threads = 1;
  ListingLayout layout = ListingLayout::classic;  ///< --layout
  KeywordSource keywords = KeywordSource::search;
  std::string keyword_file;  ///< the FILE of --keywords
  /// The listings in operand order, "-" for standard input; never empty
  /// (no operand at all gives one "-").
  std::vector<std::string> listings;
};

/// A parsed command line, or why it could not be parsed.
struct ParsedCommandLine {
  CommandLine command_line;
  /// Empty on success; otherwise the problem, for a message such as
  /// `tolvek: unrecognized option '--x'`.
  std::string error;
};

/// Parses the arguments after the program name, in the usual Unix way:
/// options and operands in any order until `--`, short options bundled
/// (`-sH`), values as `--opt=V`, `--opt V`, `-k V` or `-kV`, and `-` an
/// operand. Parsing stops at the first --help or --version. A later option
/// of a pair (--keywords, --no-keywords) overrides an earlier one. Returns an
/// error for an unknown option, a missing value, a value given to an option
/// that takes none, a code page that is neither a number nor utf-8, a thread
/// count that is not a number, a column list with an unknown or repeated
/// column, a layout other than classic or auto, and an abbreviation that
/// fits several long options. A later --columns replaces an earlier one.
ParsedCommandLine parse_command_line(
    std::span<const std::string_view> arguments);

/// The usage text of --help: the synopsis and every option, ending in LF.
std::string usage_text();

}  // namespace tolvek
