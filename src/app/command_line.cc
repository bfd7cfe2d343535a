#include "app/command_line.h"

#include <array>
#include <charconv>
#include <optional>
#include <string>

#include "encoding/code_pages.h"

namespace tolvek {

namespace {

enum class OptionId {
  source,
  header,
  keywords,
  no_keywords,
  stats,
  dropped,
  utf8,
  code_page,
  bom,
  threads,
  columns,
  layout,
  help,
  version,
};

struct Option {
  std::string_view long_name;
  char short_name;  ///< '\0' for none
  bool takes_value;
  OptionId id;
};

constexpr std::array<Option, 14> kOptions = {{
    {"source", 's', false, OptionId::source},
    {"header", 'H', false, OptionId::header},
    {"keywords", 'k', true, OptionId::keywords},
    {"no-keywords", 'K', false, OptionId::no_keywords},
    {"stats", '\0', false, OptionId::stats},
    {"dropped", '\0', false, OptionId::dropped},
    {"utf8", 'u', false, OptionId::utf8},
    {"code-page", '\0', true, OptionId::code_page},
    {"bom", '\0', false, OptionId::bom},
    {"threads", 'T', true, OptionId::threads},
    {"columns", '\0', true, OptionId::columns},
    {"layout", '\0', true, OptionId::layout},
    {"help", 'h', false, OptionId::help},
    {"version", 'V', false, OptionId::version},
}};

/// The long option `name` stands for: the one so named, or else the only one
/// whose name begins with it, as getopt_long takes an abbreviation. Sets
/// `error` when there is none, or more than one.
const Option* find_long(std::string_view name, std::string& error) {
  const Option* found = nullptr;
  std::size_t matches = 0;
  std::string candidates;
  for (const Option& option : kOptions) {
    if (option.long_name == name) return &option;
    if (!name.empty() && option.long_name.starts_with(name)) {
      found = &option;
      ++matches;
      candidates += " '--" + std::string(option.long_name) + "'";
    }
  }
  if (matches == 1) return found;
  error = matches == 0 ? "unrecognized option '--" + std::string(name) + "'"
                       : "option '--" + std::string(name) +
                             "' is ambiguous; possibilities:" + candidates;
  return nullptr;
}

const Option* find_short(char name) {
  for (const Option& option : kOptions) {
    if (option.short_name == name) return &option;
  }
  return nullptr;
}

/// The number in `text`: decimal digits only, no sign, no spaces.
template <typename Number>
std::optional<Number> parse_number(std::string_view text) {
  Number number = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  if (text.empty() || text.front() < '0' || text.front() > '9' ||
      error != std::errc{} || stop != end) {
    return std::nullopt;
  }
  return number;
}

/// The code page number in `text`, as parse_number reads it; or `utf-8`
/// (any case, with or without the hyphen), which is 65001.
std::optional<int> parse_code_page(std::string_view text) {
  std::string lower(text);
  for (char& byte : lower) {
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte - 'A' + 'a');
  }
  if (lower == "utf-8" || lower == "utf8") return kUtf8CodePage;
  return parse_number<int>(text);
}

/// Applies one option to `line`; returns an error text, empty when it is
/// taken.
std::string apply(const Option& option, std::string_view value,
                  CommandLine& line) {
  switch (option.id) {
    case OptionId::source:
      line.source = true;
      break;
    case OptionId::header:
      line.header = true;
      break;
    case OptionId::keywords:
      line.keywords = KeywordSource::file;
      line.keyword_file = value;
      break;
    case OptionId::no_keywords:
      line.keywords = KeywordSource::none;
      line.keyword_file.clear();
      break;
    case OptionId::stats:
      line.stats = true;
      break;
    case OptionId::dropped:
      line.dropped = true;
      break;
    case OptionId::utf8:
      line.utf8 = true;
      break;
    case OptionId::code_page:
      // A code page says what to convert from, so it asks for the
      // conversion too, as iconv's -f does.
      if (const std::optional<int> number = parse_code_page(value)) {
        line.code_page = *number;
        line.utf8 = true;
      } else {
        return "invalid code page '" + std::string(value) +
               "': a number such as 437, or utf-8, is expected";
      }
      break;
    case OptionId::bom:
      line.bom = true;
      line.utf8 = true;
      break;
    case OptionId::threads:
      if (const std::optional<unsigned> number =
              parse_number<unsigned>(value)) {
        line.threads = *number;
      } else {
        return "invalid thread count '" + std::string(value) +
               "': a number such as 4 is expected, 0 for one per processor";
      }
      break;
    case OptionId::columns: {
      ParsedColumns parsed = parse_columns(value);
      if (!parsed.error.empty()) {
        return "invalid column list '" + std::string(value) +
               "': " + parsed.error;
      }
      line.columns = parsed.columns;
      break;
    }
    case OptionId::layout:
      if (value == "classic") {
        line.layout = ListingLayout::classic;
      } else if (value == "auto") {
        line.layout = ListingLayout::automatic;
      } else {
        return "invalid layout '" + std::string(value) +
               "': classic or auto is expected";
      }
      break;
    case OptionId::help:
      line.action = CommandLine::Action::help;
      break;
    case OptionId::version:
      line.action = CommandLine::Action::version;
      break;
  }
  return {};
}

}  // namespace

ParsedCommandLine parse_command_line(
    std::span<const std::string_view> arguments) {
  ParsedCommandLine parsed;
  CommandLine& line = parsed.command_line;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (options_ended || argument == "-" || !argument.starts_with('-')) {
      line.listings.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    if (argument.starts_with("--")) {
      const std::string_view body = argument.substr(2);
      const std::size_t equals = body.find('=');
      const std::string_view name = body.substr(0, equals);
      const Option* const option = find_long(name, parsed.error);
      if (option == nullptr) return parsed;
      // Messages name the option in full, as it was taken.
      const std::string_view full = option->long_name;
      std::string_view value;
      if (equals != std::string_view::npos) {
        if (!option->takes_value) {
          parsed.error =
              "option '--" + std::string(full) + "' doesn't allow an argument";
          return parsed;
        }
        value = body.substr(equals + 1);
      } else if (option->takes_value) {
        if (i + 1 == arguments.size()) {
          parsed.error =
              "option '--" + std::string(full) + "' requires an argument";
          return parsed;
        }
        value = arguments[++i];
      }
      parsed.error = apply(*option, value, line);
      if (!parsed.error.empty() ||
          line.action != CommandLine::Action::convert) {
        return parsed;
      }
      continue;
    }
    // A bundle of short options; one that takes a value takes the rest of
    // the bundle, or else the next argument.
    for (std::size_t at = 1; at < argument.size(); ++at) {
      const Option* const option = find_short(argument[at]);
      if (option == nullptr) {
        parsed.error =
            "invalid option -- '" + std::string(1, argument[at]) + "'";
        return parsed;
      }
      std::string_view value;
      if (option->takes_value) {
        if (at + 1 < argument.size()) {
          value = argument.substr(at + 1);
        } else if (i + 1 < arguments.size()) {
          value = arguments[++i];
        } else {
          parsed.error = "option requires an argument -- '" +
                         std::string(1, argument[at]) + "'";
          return parsed;
        }
        at = argument.size();
      }
      parsed.error = apply(*option, value, line);
      if (!parsed.error.empty() ||
          line.action != CommandLine::Action::convert) {
        return parsed;
      }
    }
  }
  if (line.listings.empty()) line.listings.emplace_back("-");
  return parsed;
}

std::string usage_text() {
  return R"(Usage: tolvek [OPTION]... [FILE]...
Convert file listings of bulletin board systems (FILES.BBS and the like) to
CSV: one line "NAME","DESCRIPTION","CATEGORY" for each file listed. Each FILE
is a listing of its own, converted in turn; with no FILE, or when FILE is -,
the listing is read from standard input.

  -s, --source           put the listing's name, as given, in a first field
                         (the source column, unless --columns places it)
  -H, --header           write a header line first, once
  -k, --keywords=FILE    take the keywords from FILE
  -K, --no-keywords      use no keywords: every category is ?
      --stats            after each listing, count its lines on standard error
      --dropped          write each line the rules drop to standard error,
                         as NAME:LINE: TEXT
  -u, --utf8             write UTF-8, converted from the listing's code page
      --code-page=N      the listings' DOS code page (default 437), or utf-8
                         for listings in UTF-8 already; implies --utf8
      --bom              begin with a UTF-8 byte order mark; implies --utf8
  -T, --threads=N        convert on N threads (0: one per processor); the
                         output is the same as on one
      --columns=LIST     the fields of each line, in order, separated by
                         commas, from source, line, name, description,
                         category, size, date, downloads and index
                         (default name,description,category)
      --layout=LAYOUT    read the listings by the classic rules (classic, the
                         default) or by the layout each section shows (auto)
  -h, --help             show this help and exit
  -V, --version          show the version and exit

Without --keywords or --no-keywords, the keyword file tolvek.key is looked
for in the current directory and then in each directory of PATH.

Exit status: 0 when all went well, 1 when a listing could not be read or the
output could not be written, 2 for a wrong command line, keyword file or code
page.
)";
}

}  // namespace tolvek
