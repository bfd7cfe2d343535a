// Parsing the command line into what it asks for.

#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tolvek {
namespace {

// The arguments start with the first option or operand; no program name comes before them.
ParsedCommandLine parse(const std::vector<std::string_view>& arguments) {
  return parse_command_line(arguments);
}

/// The options of `line` in one comparable text, listings last; only the
/// action for help and version, which need nothing else.
std::string describe(const CommandLine& line) {
  if (line.action == CommandLine::Action::help) return "help";
  if (line.action == CommandLine::Action::version) return "version";
  std::string text = "convert";
  if (line.source) text += " source";
  if (line.header) text += " header";
  if (line.stats) text += " stats";
  if (line.dropped) text += " dropped";
  if (line.utf8) text += " utf8";
  if (line.bom) text += " bom";
  if (line.threads != 1) text += " threads" + std::to_string(line.threads);
  if (line.code_page != kDefaultCodePage) {
    text += " cp" + std::to_string(line.code_page);
  }
  if (!(line.columns == ColumnList())) {
    text += " columns=";
    for (const Column column : line.columns.columns()) {
      text += std::string(column_name(column)) + ";";
    }
  }
  if (line.keywords == KeywordSource::file) {
    text += " keywords=" + line.keyword_file;
  } else if (line.keywords == KeywordSource::none) {
    text += " no-keywords";
  }
  text += " |";
  for (const std::string& listing : line.listings) text += " " + listing;
  return text;
}

struct ParseCase {
  const char* name;
  std::vector<std::string_view> arguments;
  std::string expected;  ///< describe() of the result
};

TEST(ParseCommandLine, Accepted) {
  const ParseCase cases[] = {
      {"no operand reads standard input", {"--stats"}, "convert stats | -"},
      {"operands in order", {"b.bbs", "a.bbs"}, "convert | b.bbs a.bbs"},
      {"dash is standard input, between files",
       {"a", "-", "b"},
       "convert | a - b"},
      {"every long flag",
       {"--source", "--header", "--stats", "--dropped", "--utf8", "--bom"},
       "convert source header stats dropped utf8 bom | -"},
      {"every short flag",
       {"-s", "-H", "-u"},
       "convert source header utf8 | -"},
      {"bundled short flags", {"-sHu"}, "convert source header utf8 | -"},
      {"options after operands",
       {"a", "--header", "b"},
       "convert header | a b"},
      {"double dash ends the options",
       {"--", "--header", "-s", "-"},
       "convert | --header -s -"},
      {"only a double dash", {"--"}, "convert | -"},
      {"keywords with equals",
       {"--keywords=k.key"},
       "convert keywords=k.key | -"},
      {"keywords as the next argument",
       {"--keywords", "k.key", "a"},
       "convert keywords=k.key | a"},
      {"keywords value that looks like an option",
       {"--keywords", "--header"},
       "convert keywords=--header | -"},
      {"keywords with an empty value",
       {"--keywords="},
       "convert keywords= | -"},
      {"short keywords, separate",
       {"-k", "k.key"},
       "convert keywords=k.key | -"},
      {"short keywords, attached", {"-kk.key"}, "convert keywords=k.key | -"},
      {"short keywords ends a bundle",
       {"-sHkk.key", "a"},
       "convert source header keywords=k.key | a"},
      {"short keywords last in a bundle",
       {"-sk", "k.key"},
       "convert source keywords=k.key | -"},
      {"no-keywords after keywords wins",
       {"-k", "k.key", "--no-keywords"},
       "convert no-keywords | -"},
      {"keywords after no-keywords wins",
       {"-K", "--keywords=k.key"},
       "convert keywords=k.key | -"},
      // A code page or a byte order mark asks for UTF-8 output.
      {"code page with equals", {"--code-page=866"}, "convert utf8 cp866 | -"},
      {"code page as the next argument",
       {"--code-page", "850", "x"},
       "convert utf8 cp850 | x"},
      {"code page not checked against the known ones",
       {"--code-page=12345"},
       "convert utf8 cp12345 | -"},
      {"bom alone", {"--bom"}, "convert utf8 bom | -"},
      {"utf-8 by name, any case",
       {"--code-page=UTF-8", "--code-page", "utf8"},
       "convert utf8 cp65001 | -"},
      {"utf-8 by number", {"--code-page=65001"}, "convert utf8 cp65001 | -"},
      // Long options abbreviated, as getopt_long takes them.
      {"abbreviations",
       {"--head", "--stat", "--utf", "--no-k", "--dr", "--code=850"},
       "convert header stats dropped utf8 cp850 no-keywords | -"},
      {"abbreviation with its value next",
       {"--key", "k.key"},
       "convert keywords=k.key | -"},
      {"threads with equals", {"--threads=8"}, "convert threads8 | -"},
      {"threads bundled, 0 for one per processor",
       {"-sT0", "a"},
       "convert source threads0 | a"},
      {"threads as the next argument, once more",
       {"-T", "3", "--threads", "1"},
       "convert | -"},
      // A column list is one value; the last one given is taken, and
      // --source stays a flag of its own.
      {"columns with equals",
       {"--columns=size,name"},
       "convert columns=size;name; | -"},
      {"columns as the next argument, abbreviated",
       {"--col", "line,source", "-s"},
       "convert source columns=line;source; | -"},
      {"the last column list wins",
       {"--columns=size", "--columns=name,date"},
       "convert columns=name;date; | -"},
      {"help", {"--help"}, "help"},
      {"short help", {"-h"}, "help"},
      {"version", {"--version"}, "version"},
      {"short version", {"-V"}, "version"},
      {"help stops the parsing", {"a", "--help", "--bogus"}, "help"},
      {"version in a bundle stops it", {"-sVx"}, "version"},
  };
  for (const ParseCase& test : cases) {
    const ParsedCommandLine parsed = parse(test.arguments);
    EXPECT_EQ(parsed.error, "") << test.name;
    EXPECT_EQ(describe(parsed.command_line), test.expected) << test.name;
  }
}

// Arguments that must be refused, with the exact message; what the command line holds after an
// error is left unchecked.
struct ErrorCase {
  const char* name;
  std::vector<std::string_view> arguments;
  std::string_view error;
};

TEST(ParseCommandLine, Refused) {
  const ErrorCase cases[] = {
      {"unknown long option", {"--bogus"}, "unrecognized option '--bogus'"},
      {"unknown long option with a value",
       {"--bogus=1"},
       "unrecognized option '--bogus'"},
      {"ambiguous abbreviation",
       {"--s"},
       "option '--s' is ambiguous; possibilities: '--source' '--stats'"},
      {"abbreviation of nothing", {"--sx"}, "unrecognized option '--sx'"},
      {"abbreviation named in full when its value is missing",
       {"--key"},
       "option '--keywords' requires an argument"},
      {"long names are exact in case",
       {"--HEADER"},
       "unrecognized option '--HEADER'"},
      {"unknown short option", {"-x"}, "invalid option -- 'x'"},
      {"unknown short option in a bundle", {"-sxH"}, "invalid option -- 'x'"},
      {"keywords without a value",
       {"a", "--keywords"},
       "option '--keywords' requires an argument"},
      {"short keywords without a value",
       {"-sk"},
       "option requires an argument -- 'k'"},
      {"code page without a value",
       {"--code-page"},
       "option '--code-page' requires an argument"},
      {"value for a flag",
       {"--header=yes"},
       "option '--header' doesn't allow an argument"},
      {"code page not a number",
       {"--code-page=cp437"},
       "invalid code page 'cp437': a number such as 437, or utf-8, is "
       "expected"},
      {"code page empty",
       {"--code-page="},
       "invalid code page '': a number such as 437, or utf-8, is expected"},
      {"code page negative",
       {"--code-page", "-437"},
       "invalid code page '-437': a number such as 437, or utf-8, is expected"},
      {"code page with trailing text",
       {"--code-page=437x"},
       "invalid code page '437x': a number such as 437, or utf-8, is expected"},
      {"code page too large",
       {"--code-page=99999999999"},
       "invalid code page '99999999999': a number such as 437, or utf-8, is "
       "expected"},
      {"threads not a number",
       {"--threads=many"},
       "invalid thread count 'many': a number such as 4 is expected, 0 for "
       "one per processor"},
      {"threads negative",
       {"-T", "-2"},
       "invalid thread count '-2': a number such as 4 is expected, 0 for one "
       "per processor"},
      {"threads without a value", {"-T"}, "option requires an argument -- 'T'"},
      {"unknown column",
       {"--columns=name,sise"},
       "invalid column list 'name,sise': unknown column 'sise' (known: "
       "source, line, name, description, category, size, date, downloads, "
       "index)"},
      {"repeated column",
       {"--columns=name,size,name"},
       "invalid column list 'name,size,name': column 'name' given twice"},
      {"empty column list",
       {"--columns="},
       "invalid column list '': no column chosen"},
      {"columns without a value",
       {"--columns"},
       "option '--columns' requires an argument"},
      {"two options begin with co",
       {"--co=name"},
       "option '--co' is ambiguous; possibilities: '--code-page' '--columns'"},
      {"an error before help wins",
       {"--bogus", "--help"},
       "unrecognized option '--bogus'"},
  };
  for (const ErrorCase& test : cases) {
    EXPECT_EQ(parse(test.arguments).error, test.error) << test.name;
  }
}

TEST(UsageText, NamesEveryOption) {
  const std::string usage = usage_text();
  for (const char* option : {"--source",
                             "-s,",
                             "--header",
                             "-H,",
                             "--keywords=FILE",
                             "-k,",
                             "--no-keywords",
                             "-K,",
                             "--stats",
                             "--dropped",
                             "--utf8",
                             "-u,",
                             "--code-page=N",
                             "--bom",
                             "--threads=N",
                             "-T,",
                             "--columns=LIST",
                             "--help",
                             "-h,",
                             "--version",
                             "-V,"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  EXPECT_TRUE(usage.starts_with("Usage: tolvek [OPTION]... [FILE]...\n"));
  EXPECT_EQ(usage.back(), '\n');
}

}  // namespace
}  // namespace tolvek
