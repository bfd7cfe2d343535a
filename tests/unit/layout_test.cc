// The layout reader (--layout=auto): the families of layout in
// tests/fixtures/layout, files that are not listings, the shape of its
// output, its line counts, its tagging, the layout it infers for a window,
// the kinds of column value, and the saved fuzz inputs and real listings
// through its invariants.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion_helpers.h"
#include "keywords/keyword_index.h"
#include "layout/column_statistics.h"
#include "layout/layout_entry.h"
#include "layout/layout_reader.h"
#include "layout/line_shape.h"
#include "layout_invariants.h"
#include "listing/columns.h"
#include "listing/output_buffer.h"
#include "listing/record.h"
#include "memory_streams.h"
#include "output_difference.h"
#include "padded_copy.h"
#include "replay.h"

namespace tolvek {
namespace {

namespace fs = std::filesystem;
using testing::bytes;
using testing::convert_auto_in_memory;
using testing::describe_difference;
using testing::read_file;

const fs::path kFixtures = TOLVEK_FIXTURES_DIR;

std::string convert_auto(std::string_view listing,
                         const KeywordList& keywords = {},
                         std::size_t chunk = std::size_t{1} << 16) {
  return convert_auto_in_memory(listing, keywords, chunk);
}

/// The output line of a record that no keyword tags.
std::string row(std::string_view name, std::string_view description) {
  std::string line = "\"";
  line.append(name).append("\",\"").append(description).append("\",\"?\"\n");
  return line;
}

// --- The families of layout -------------------------------------------------

/// The listings of tests/fixtures/layout, by name without `.bbs`.
std::vector<std::string> fixture_names() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry :
       fs::directory_iterator(kFixtures / "layout", error)) {
    if (entry.path().extension() == ".bbs") {
      names.push_back(entry.path().stem().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

class LayoutFixtureTest : public ::testing::TestWithParam<std::string> {};

TEST_P(LayoutFixtureTest, GivesItsCsvHoweverItIsRead) {
  const fs::path folder = kFixtures / "layout";
  const std::optional<std::string> listing =
      read_file((folder / (GetParam() + ".bbs")).string());
  const std::optional<std::string> expected =
      read_file((folder / (GetParam() + ".csv")).string());
  ASSERT_TRUE(listing.has_value());
  ASSERT_TRUE(expected.has_value());
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{7},
                                  std::size_t{64}, std::size_t{1} << 16}) {
    EXPECT_EQ(describe_difference(convert_auto(*listing, {}, chunk), *expected),
              "")
        << "reads of " << chunk << " bytes";
  }
}

// The reader keeps its lines, their votes and the places of the counted
// ones in rings; a listing far longer than a window wraps every ring many
// times. What lies more than a window before a section cannot change how
// the section is read.
TEST_P(LayoutFixtureTest, GivesItsCsvAfterAListingOfAnotherLayout) {
  const fs::path folder = kFixtures / "layout";
  const std::optional<std::string> listing =
      read_file((folder / (GetParam() + ".bbs")).string());
  const std::optional<std::string> expected =
      read_file((folder / (GetParam() + ".csv")).string());
  ASSERT_TRUE(listing.has_value());
  ASSERT_TRUE(expected.has_value());
  std::string before;
  for (int n = 0; n < 300; ++n) {
    // Entries with a size and a date, and a continuation line now and then
    // (lines not counted between counted ones).
    before += "FILE" + std::to_string(n) + ".ZIP  " +
              std::to_string(1000 + 37 * n) + "  03-11-93  A program\n";
    if (n % 3 == 0) before += "                              more of it\n";
  }
  before.append(100, '\n');
  const std::string first = convert_auto(before);
  ASSERT_NE(first, "");
  EXPECT_EQ(
      describe_difference(convert_auto(before + *listing), first + *expected),
      "");
}

INSTANTIATE_TEST_SUITE_P(Families, LayoutFixtureTest,
                         ::testing::ValuesIn(fixture_names()),
                         [](const auto& info) { return info.param; });

TEST(LayoutFixtures, EveryFamilyIsThere) {
  EXPECT_GE(fixture_names().size(), 10U)
      << "no fixtures in " << (kFixtures / "layout");
}

// --- Files that are not listings --------------------------------------------

struct LayoutCase {
  std::string name;
  std::string listing;
  std::string expected;
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

/// `count` records of `width` bytes, each closed by `separator`, without a
/// line end anywhere.
std::string records(std::size_t count, std::size_t width, char separator) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    std::string record = "..\\pcb\\AREA" + std::to_string(i) + ".dir";
    record.resize(width - 1, ' ');
    text += record;
    text += separator;
  }
  return text;
}

std::vector<LayoutCase> not_a_listing_cases() {
  return {
      {"binary_document",
       bytes("\\x01\\x02Doc\\x00\\x00\\x07\\x05File Name\\x09Type\\x00\\n"
             "GAME.ZIP\\x00\\x00\\x10\\x11\\x12 1234\\x00\\n"
             "TOOL.ZIP\\x03\\x04\\x00\\x0E\\x0F 99\\x00\\x00\\n"),
       ""},
      {"checksum_list",
       "GAME.ZIP    1A2B3C4D\nTOOL.ZIP    9F8E7D6C\nDOCS.ARC    00AB1234\n"
       "FONT.LZH    12AB34CD\n",
       ""},
      {"digest_list",
       "d41d8cd98f00b204e9800998ecf8427e  game.zip\n"
       "0cc175b9c0f1b6a831c399e269772661  tool.zip\n"
       "92eb5ffee6ae2fec3ad71c777531578f  docs.arc\n",
       ""},
      {"records_without_line_ends", records(40, 96, '\x01'), ""},
      {"prose",
       "This disk holds the programs of the club. Read the notes first.\n"
       "README.TXT explains how to install the programs on a hard disk,\n"
       "and what to do when the installer stops with an error message.\n"
       "Send your questions to the club's address at the end of it.\n",
       ""},
      // Lines of a paragraph that begin with a file name, among lines of
      // the same width that begin with words; one with its text set off
      // where no other line's text starts.
      {"prose_whose_lines_begin_with_file_names",
       "                     NOTES ON THE CLUB DISK\n\n"
       "STARS is a planetarium program for the PC. It draws the sky for any\n"
       "place and date, and prints charts of it. Copy STARS.EXE and STARS.DAT\n"
       "into a directory of their own and type STARS to start it.\n\n"
       "STARS.EXE     the program, which needs an EGA card or a better one\n"
       "STARS.DAT holds the catalogue of the stars that the program shows.\n"
       "send your comments and the bugs you find to the address below, or\n"
       "leave a message for the author on the club's board in the evening.\n",
       ""},
      // A column of the same word on every line is no column of names.
      {"archiver_verbose_table",
       " Length  Method   Size  Ratio   Date    Time    CRC-32    Name\n"
       " ------  ------   ----  -----   ----    ----    ------    ----\n"
       "   4410  Deflated   2101   52%  03-11-93  10:04  1a2b3c4d  GAME.EXE\n"
       "  12020  Deflated   8833   27%  03-11-93  10:05  9f8e7d6c  GAME.DAT\n"
       "    880  Stored      880    0%  03-12-93  09:00  00ab1234  READ.ME\n"
       "   3377  Deflated   1202   64%  03-12-93  09:01  12ab34cd  SETUP.BAT\n"
       "  61000  Deflated  40001   34%  03-13-93  18:30  77aa88bb  LEVELS.DAT\n"
       " ------          ------  ---\n"
       "  81687           53017  35%\n",
       ""},
      {"one_line_of_prose_naming_a_file",
       "README.TXT tells you how to install it.\n", ""},
      // Keys set to file names, with comments after them.
      {"configuration_file",
       "; Setup of the door\n[Files]\n"
       "Intro=WELCOME.ANS        ; shown first\n"
       "Outro=BYE.ANS            ; shown last\n"
       "Scores=SCORES.DAT        ; the best players\n"
       "Help=HELP.TXT            ; for new players\n"
       "Log=DOOR.LOG\n",
       ""},
      {"titles_and_rules_only",
       "        Files of the area\n        =================\n\n"
       "Name          Size     Date    Description\n"
       "------------  -------  --------  -----------\n",
       ""},
  };
}

class NotAListingTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(NotAListingTest, GivesNothing) {
  EXPECT_EQ(convert_auto(GetParam().listing), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Files, NotAListingTest,
                         ::testing::ValuesIn(not_a_listing_cases()),
                         [](const auto& info) { return info.param.name; });

// --- The output's shape -----------------------------------------------------

std::vector<LayoutCase> output_shape_cases() {
  const std::string two = "OTHER.ZIP     512  02-04-93  Second file\n";
  return {
      {"double_quotes_become_apostrophes",
       "GAME.ZIP    1234  01-02-93  The \"best\" game\n" + two,
       row("GAME.ZIP", "The 'best' game") + row("OTHER.ZIP", "Second file")},
      {"quoted_long_name_loses_its_quotes",
       "\"long name.txt\" Text of it\n\"other one.doc\" More text\n",
       row("long name.txt", "Text of it") + row("other one.doc", "More text")},
      {"control_bytes_become_spaces",
       bytes("GAME.ZIP    1234  01-02-93  Two\\x01parts\n") + two,
       row("GAME.ZIP", "Two parts") + row("OTHER.ZIP", "Second file")},
      {"colour_sequences_are_removed",
       "GAME.ZIP    1234  01-02-93  \x1b[1;33mBright\x1b[0m text\n" + two,
       row("GAME.ZIP", "Bright text") + row("OTHER.ZIP", "Second file")},
      {"continuations_joined_by_one_space",
       "GAME.ZIP    1234  01-02-93  First part\n"
       "                            second part   \n" +
           two,
       row("GAME.ZIP", "First part second part") +
           row("OTHER.ZIP", "Second file")},
      {"tab_between_name_and_text",
       "game.zip\tA game\ntool.zip\tA tool\nfont.lzh        A font\n",
       row("game.zip", "A game") + row("tool.zip", "A tool") +
           row("font.lzh", "A font")},
      {"padding_inside_the_name_removed",
       "1.1  AD      .COM  3968  DC9E  Adventure\n"
       "1.2  ADVENTUR.DAT  6361  31D3  Its data\n",
       row("AD.COM", "Adventure") + row("ADVENTUR.DAT", "Its data")},
      {"drive_before_the_name_removed",
       "B:QUIP.C       Fortune cookie program\nB:QUIP.H       Its header\n",
       row("QUIP.C", "Fortune cookie program") + row("QUIP.H", "Its header")},
      {"entries_without_description",
       "GAME.ZIP    1234  01-02-93\nTOOL.ZIP      56  01-03-93\n",
       row("GAME.ZIP", "") + row("TOOL.ZIP", "")},
      {"ditto_marks_stay_as_written",
       "CLOCK.COM    2K   A1 98    Sets the time\n"
       "CLOCK.DOC    4K   9E 0F      \"    \"\n",
       row("CLOCK.COM", "Sets the time") + row("CLOCK.DOC", "'    '")},
      // A few entries with a download counter among many with a size and
      // a date: the counter is furniture too.
      {"counter_where_the_others_have_a_size_and_a_date",
       "GAME.ZIP     120345  03-11-93  A shoot-em-up\n"
       "TOOL.ARJ      23114  11/02/93  Disk tools\n"
       "EDIT.ZIP     [92]  A text editor\n"
       "FONT.LZH      88210  01-05-94  Fonts\n"
       "CHESS.ZIP      4410  07-19-92  Chess for two\n",
       row("GAME.ZIP", "A shoot-em-up") + row("TOOL.ARJ", "Disk tools") +
           row("EDIT.ZIP", "A text editor") + row("FONT.LZH", "Fonts") +
           row("CHESS.ZIP", "Chess for two")},
      // Digits glued to every name with a hyphen are an index; in a few
      // names, or before a digit, they are part of the name.
      {"index_glued_to_every_name",
       "001-GAME.ZIP  A game\n002-TOOL.ZIP  Disk tools\n"
       "003-EDIT.ZIP  An editor\n004-FONT.ZIP  Fonts\n",
       row("GAME.ZIP", "A game") + row("TOOL.ZIP", "Disk tools") +
           row("EDIT.ZIP", "An editor") + row("FONT.ZIP", "Fonts")},
      // In a section of its own, the same disk glued to every name; names
      // that share a short prefix are names still.
      {"index_glued_to_every_name_of_a_section",
       "ARCSHELL.ZIP  Menu shell\nB5-CLOCK.LBR  Clock inserts\n"
       "B5-DSSW.INS   Its insert\nB5-TIME.INF   Time inserts\n"
       "B5-TIME.IQF   Their notes\nCALC.COM      Calculator\n\n"
       "D0417-BINGO.TXT   Bingo cards\nD0417-CHESS.ZIP   Chess\n"
       "D0417-DICE.COM    Dice\nD0417-GO.ZIP      Go\n"
       "D0417-MAZE.ARC    A maze\nD0417-POKER.ZIP   Poker\n"
       "D0417-TREK.ZIP    Star Trek\n",
       row("ARCSHELL.ZIP", "Menu shell") +
           row("B5-CLOCK.LBR", "Clock inserts") +
           row("B5-DSSW.INS", "Its insert") +
           row("B5-TIME.INF", "Time inserts") +
           row("B5-TIME.IQF", "Their notes") + row("CALC.COM", "Calculator") +
           row("BINGO.TXT", "Bingo cards") + row("CHESS.ZIP", "Chess") +
           row("DICE.COM", "Dice") + row("GO.ZIP", "Go") +
           row("MAZE.ARC", "A maze") + row("POKER.ZIP", "Poker") +
           row("TREK.ZIP", "Star Trek")},
      {"digits_and_a_hyphen_in_some_names",
       "555-IC.BAS   1792  07-13-94  Timer values\n"
       "TOOL.ZIP     5678  01-03-93  Disk tools\n"
       "8404-1.TXT    910  01-04-93  Minutes\n"
       "8405-1.TXT    112  01-05-93  More minutes\n",
       row("555-IC.BAS", "Timer values") + row("TOOL.ZIP", "Disk tools") +
           row("8404-1.TXT", "Minutes") + row("8405-1.TXT", "More minutes")},
      // A description wrapped back to the first column goes on in small
      // letters after a line cut at its full width.
      {"description_wrapped_to_the_first_column",
       "GAME.ZIP   1234  01-02-93  A long description of the game that wraps\n"
       "back to the first column of the next line.\n"
       "TOOL.ZIP   5678  01-03-93  Disk tools\n"
       "and not this line, after a short one\n"
       "EDIT.ZIP    910  01-04-93  An editor\n",
       row("GAME.ZIP",
           "A long description of the game that wraps back to the first "
           "column of the next line.") +
           row("TOOL.ZIP", "Disk tools") + row("EDIT.ZIP", "An editor")},
      // A capital carries on a sentence the full line before left open; a
      // line after a closed sentence, or in capitals, is not the text's.
      {"description_wrapped_with_a_capital",
       "GAME.ZIP   1234  01-02-93  A long description of the moons of Saturn "
       "and\n"
       "Jupiter, wrapped back to the first column.\n"
       "TOOL.ZIP   5678  01-03-93  Disk tools for floppies of every kind, and "
       "all.\n"
       "Not this line, after a closed sentence\n"
       "EDIT.ZIP    910  01-04-93  An editor with macros, a spelling checker "
       "and\n"
       "MORE FILES BELOW\n"
       "FONT.ZIP    112  01-05-93  Fonts\n",
       row("GAME.ZIP",
           "A long description of the moons of Saturn and Jupiter, wrapped "
           "back to the first column.") +
           row("TOOL.ZIP", "Disk tools for floppies of every kind, and all.") +
           row("EDIT.ZIP", "An editor with macros, a spelling checker and") +
           row("FONT.ZIP", "Fonts")},
      // Most lines at the names' column are wrapped text, as in prose, but
      // the names share the column their text starts at.
      {"descriptions_wrapped_on_most_lines",
       "GAME.ZIP     A long description of the game that goes on past the "
       "width\nof the line, wraps back to the first column of the next line "
       "and then\ngoes on to a third line.\n"
       "TOOL.ZIP     Disk tools that copy, compare and format floppies of any "
       "kind\nand also repair the boot sector of a disk that a virus has "
       "damaged\nbeyond repair.\n"
       "EDIT.ZIP     An editor with macros, a spelling checker and a thesaurus "
       "and\nkeyboard layouts for several languages, with a manual that "
       "explains\nevery command.\n",
       row("GAME.ZIP",
           "A long description of the game that goes on past the width of "
           "the line, wraps back to the first column of the next line and "
           "then goes on to a third line.") +
           row("TOOL.ZIP",
               "Disk tools that copy, compare and format floppies of any kind "
               "and also repair the boot sector of a disk that a virus has "
               "damaged beyond repair.") +
           row("EDIT.ZIP",
               "An editor with macros, a spelling checker and a thesaurus and "
               "keyboard layouts for several languages, with a manual that "
               "explains every command.")},
      {"continuation_indents_that_vary",
       "GAME.ZIP   1234  01-02-93  A game\n  for two players\n"
       "TOOL.ZIP   5678  01-03-93  Disk tools\n"
       "                            for floppies\n"
       "EDIT.ZIP    910  01-04-93  An editor\n          with macros\n"
       "FONT.ZIP    112  01-05-93  Fonts\n\tin a TAB indent\n",
       row("GAME.ZIP", "A game for two players") +
           row("TOOL.ZIP", "Disk tools for floppies") +
           row("EDIT.ZIP", "An editor with macros") +
           row("FONT.ZIP", "Fonts in a TAB indent")},
      // A name and its extension apart, without a dot, before a size: a
      // catalog made from a directory dump.
      {"extension_apart_from_the_name",
       "ARCSHELL ZIP  41210  Menu shell for the archivers\n"
       "CALC     COM   3120  Pop-up calculator\n"
       "STARMAP  LZH 201337  Star atlas with 9000 stars\n",
       row("ARCSHELL.ZIP", "Menu shell for the archivers") +
           row("CALC.COM", "Pop-up calculator") +
           row("STARMAP.LZH", "Star atlas with 9000 stars")},
      // Sizes at the line end, aligned on the right: they end in one
      // column, whatever their width.
      {"sizes_aligned_on_the_right_at_the_line_end",
       "BACKUP.ZIP   Tape backup for QIC drives              1201337\n"
       "CALC.COM     Pop-up calculator                          3120\n"
       "DISKDUPE.EXE Copies floppies in one pass               31007\n"
       "FONTS.LZH    Printer fonts                               412\n",
       row("BACKUP.ZIP", "Tape backup for QIC drives") +
           row("CALC.COM", "Pop-up calculator") +
           row("DISKDUPE.EXE", "Copies floppies in one pass") +
           row("FONTS.LZH", "Printer fonts")},
      {"numbered_list",
       " 9. ARCSHELL.ZIP  Menu shell for the archivers\n"
       "10. CALC.COM      Pop-up calculator\n"
       "11) STARMAP.LZH   Star atlas\n"
       "12) TREK.ZIP      Star Trek, text only\n",
       row("ARCSHELL.ZIP", "Menu shell for the archivers") +
           row("CALC.COM", "Pop-up calculator") +
           row("STARMAP.LZH", "Star atlas") +
           row("TREK.ZIP", "Star Trek, text only")},
      // A star in front of a name marks a new file; the other names stand
      // one column in, where the marked ones start after their star.
      {"new_file_star_before_the_name",
       " BACKUP.ZIP   88213 01-30-94 Tape backup\n"
       "*CALC.COM      3120 02-01-94 Pop-up calculator\n"
       " FONTS.LZH      412 11-12-93 Printer fonts\n"
       "*TREK.ZIP     51000 02-02-94 Star Trek, text only\n"
       " WORDS.LZH     7781 10-10-93 Crossword helper\n",
       row("BACKUP.ZIP", "Tape backup") + row("CALC.COM", "Pop-up calculator") +
           row("FONTS.LZH", "Printer fonts") +
           row("TREK.ZIP", "Star Trek, text only") +
           row("WORDS.LZH", "Crossword helper")},
      // The bar that closes each line of a table is its edge; without
      // column bars, a bar at the end of a text is the text's own (a bar
      // that opens a continuation line marks it as one).
      {"closing_bar_of_a_table",
       "CALC.COM     |   3120 | Pop-up calculator       |\n"
       "TREK.ZIP     |  51000 | Star Trek, text only    |\n"
       "WORDS.LZH    |   7781 | Crossword helper        |\n",
       row("CALC.COM", "Pop-up calculator") +
           row("TREK.ZIP", "Star Trek, text only") +
           row("WORDS.LZH", "Crossword helper")},
      {"bar_at_the_end_of_a_box_in_a_description",
       "CALC.COM     3120  02-01-94  +------------------+\n"
       "                             | Pop-up calculator |\n"
       "TREK.ZIP    51000  02-02-94  Star Trek\n",
       row("CALC.COM", "+------------------+ Pop-up calculator |") +
           row("TREK.ZIP", "Star Trek")},
      // Download counts written as (45) or 45x after the date, or as
      // DL:45 closing the line.
      {"download_counts_in_parentheses",
       "CALC.COM     3120  02-01-94  (45) Pop-up calculator\n"
       "TREK.ZIP    51000  02-02-94   (7) Star Trek, text only\n"
       "WORDS.LZH    7781  10-10-93 (112) Crossword helper\n",
       row("CALC.COM", "Pop-up calculator") +
           row("TREK.ZIP", "Star Trek, text only") +
           row("WORDS.LZH", "Crossword helper")},
      {"download_counts_with_a_times_sign",
       "CALC.COM     3120  02-01-94  45x Pop-up calculator\n"
       "TREK.ZIP    51000  02-02-94   7x Star Trek, text only\n"
       "WORDS.LZH    7781  10-10-93 112x Crossword helper\n",
       row("CALC.COM", "Pop-up calculator") +
           row("TREK.ZIP", "Star Trek, text only") +
           row("WORDS.LZH", "Crossword helper")},
      {"download_counts_closing_the_lines",
       "CALC.COM     3120  02-01-94  Pop-up calculator        DL:45\n"
       "TREK.ZIP    51000  02-02-94  Star Trek, text only     DL:7\n"
       "WORDS.LZH    7781  10-10-93  Crossword helper         DL:112\n"
       "FONTS.LZH     412  11-12-93  Printer fonts            DL:0\n",
       row("CALC.COM", "Pop-up calculator") +
           row("TREK.ZIP", "Star Trek, text only") +
           row("WORDS.LZH", "Crossword helper") +
           row("FONTS.LZH", "Printer fonts")},
      // A Unix long listing: the name after the date, the owner and the
      // group words of their own; no description.
      {"unix_long_listing",
       "total 1208\n"
       "-rw-r--r--   1 archive  users     88213 Jan 30  1994 backup.zip\n"
       "-rw-r--r--   1 archive  users      3120 Feb  1 10:04 calc.com\n"
       "drwxr-xr-x   2 archive  users       512 Nov 12  1993 fonts\n"
       "-rw-r--r--   1 archive  users     51000 Feb  2  1994 trek.zip\n",
       row("backup.zip", "") + row("calc.com", "") + row("fonts", "") +
           row("trek.zip", "")},
      // Sizes of six digits that read as dates too (111212, 941123).
      {"unix_long_listing_with_sizes_like_dates",
       "-rw-r--r--   1 archive  users    111212 Jan 30  1994 backup.zip\n"
       "-rw-r--r--   1 archive  users      3120 Feb  1 10:04 calc.com\n"
       "-rw-r--r--   1 archive  users    941123 Apr  1 15:03 trek.zip\n"
       "-rw-r--r--   1 archive  users     51000 Feb  2  1994 words.lzh\n",
       row("backup.zip", "") + row("calc.com", "") + row("trek.zip", "") +
           row("words.lzh", "")},
      {"month_day_and_year_after_the_size",
       "CALC.COM       3120 Feb  1 1994 Pop-up calculator\n"
       "TREK.ZIP      51000 Feb 12 1994 Star Trek, text only\n"
       "WORDS.LZH      7781 Oct 10 1993 Crossword helper\n",
       row("CALC.COM", "Pop-up calculator") +
           row("TREK.ZIP", "Star Trek, text only") +
           row("WORDS.LZH", "Crossword helper")},
      // A name alone between entries is an entry without a description,
      // with trailing spaces or not.
      {"name_alone_among_entries_with_counters",
       "CALC.COM   (12) Pop-up calculator\n"
       "TREK.ZIP      \n"
       "WORDS.LZH  (3) Crossword helper\n"
       "FONTS.LZH\n"
       "CHESS.ARC  (40) Chess against the computer\n",
       row("CALC.COM", "Pop-up calculator") + row("TREK.ZIP", "") +
           row("WORDS.LZH", "Crossword helper") + row("FONTS.LZH", "") +
           row("CHESS.ARC", "Chess against the computer")},
      {"name_alone_among_entries_with_sizes_and_dates",
       "CALC.COM     3120  02-01-94  Pop-up calculator\n"
       "TREK.ZIP\n"
       "WORDS.LZH    7781  10-10-93  Crossword helper\n",
       row("CALC.COM", "Pop-up calculator") + row("TREK.ZIP", "") +
           row("WORDS.LZH", "Crossword helper")},
      // A plus before an indented line marks a continuation, as a bar does.
      {"plus_marked_continuations",
       "CALC.COM    Pop-up calculator for the\n"
       "            + desktop, with a tape\n"
       "            + of the last sums\n"
       "TREK.ZIP    Star Trek, text only\n"
       "WORDS.LZH   Crossword helper, with a list\n"
       "            + of words\n",
       row("CALC.COM",
           "Pop-up calculator for the desktop, with a tape of the last sums") +
           row("TREK.ZIP", "Star Trek, text only") +
           row("WORDS.LZH", "Crossword helper, with a list of words")},
      // An age in days is a column like the size before it; 3d at the
      // start of a text where no line has an age is a word.
      {"age_in_days_column",
       "  1  CALC.COM     3k  12d Pop-up calculator\n"
       "  2  MAZE.ZIP    17k 310d Maze in colour, with\n"
       "                          a map\n"
       "  3  WORDS.LZH    9k   1d Crossword helper\n",
       row("CALC.COM", "Pop-up calculator") +
           row("MAZE.ZIP", "Maze in colour, with a map") +
           row("WORDS.LZH", "Crossword helper")},
      {"days_starting_a_text_without_an_age_column",
       "CALC.COM     3120  02-01-94  Pop-up calculator\n"
       "MAZE.ZIP     7781  10-10-93  3d maze in colour\n"
       "WORDS.LZH    7781  10-10-93  Crossword helper\n",
       row("CALC.COM", "Pop-up calculator") +
           row("MAZE.ZIP", "3d maze in colour") +
           row("WORDS.LZH", "Crossword helper")},
      // A star after the download counter, glued to it or to the text,
      // marks a new file; a word between stars stays.
      {"new_file_stars_after_counters",
       "CALC.COM    3120 02-01-94 [12]*Pop-up calculator\n"
       "MAZE.ZIP    7781 10-10-93 [3] *Maze in colour\n"
       "WORDS.LZH   7781 10-10-93 [40] Crossword helper\n"
       "CHESS.ARC  51000 11-12-93 [7] *THE* chess program\n",
       row("CALC.COM", "Pop-up calculator") +
           row("MAZE.ZIP", "Maze in colour") +
           row("WORDS.LZH", "Crossword helper") +
           row("CHESS.ARC", "*THE* chess program")},
      // An index that starts with a letter before a padded or a plain
      // name, with a size and a checksum after it.
      {"lettered_index_before_the_names",
       "B02.01 CALC    .COM   3120  1A2B3C4D Pop-up calculator\n"
       "B02.02 MAZE    .ZIP   7781  9F8E7D6C Maze in colour\n"
       "B02.03 WORDS.LZH      9120  00AB1234 Crossword helper\n"
       "B02.04 CHESS   .ARC  51000  12AB34CD Chess\n",
       row("CALC.COM", "Pop-up calculator") +
           row("MAZE.ZIP", "Maze in colour") +
           row("WORDS.LZH", "Crossword helper") + row("CHESS.ARC", "Chess")},
      // A catalog number before a name alone; the paragraph under the
      // name is its description.
      {"catalog_numbers_over_paragraphs",
       "GAMES\n=====\n\n"
       "#210  CHESS.ARC\n"
       "      Chess against the computer, in colour.\n"
       "      Needs a colour card.\n\n"
       "#211  MAZE.ZIP\n"
       "      Maze in colour. Prints its maps.\n\n"
       "#212  TREK.ZIP\n"
       "      Star Trek, text only. Saves the game.\n"
       "      Plays on any PC.\n",
       row("CHESS.ARC",
           "Chess against the computer, in colour. Needs a colour "
           "card.") +
           row("MAZE.ZIP", "Maze in colour. Prints its maps.") +
           row("TREK.ZIP",
               "Star Trek, text only. Saves the game. Plays on any PC.")},
      {"count_glued_to_its_text_with_a_plus",
       "GAME.ZIP    8+Powerful game of chess\n"
       "EDIT.ZIP    1234+Text editor with macros\n"
       "DISK.ZIP    12345+Disk cataloger\n"
       "TOOL.ZIP    8+Handy tool for disks\n",
       // Five digits are no count: that line lacks the column.
       row("GAME.ZIP", "Powerful game of chess") +
           row("EDIT.ZIP", "Text editor with macros") +
           row("TOOL.ZIP", "Handy tool for disks")},
      // The rows of an archive's table of members are its contents, not
      // files of the listing; a ratio after a file name is text.
      {"table_of_members_alone",
       " Length  Method   Size  Ratio   Date    Time   CRC-32    Name\n"
       " ------  ------  -----  -----   ----    ----   ------    ----\n"
       "  12044  Implode   6011   50%  08-01-93  10:12  a1b2c3d4  A.EXE\n"
       "  20881  Shrunk   14002   33%  08-01-93  10:13  0f3e2211  B.EXE\n"
       "   1980  Stored    1980    0%  08-01-93  10:14  77aa9102  C.TXT\n"
       "     36212   20011  55.3%  Jul 30 93  21:10   LHA.EXE\n"
       "     20114    9022  44.9%  Jul 30 93  21:10   LHA.DOC\n",
       ""},
      {"ratio_after_the_name",
       "  12044  08-01-93  FAST.ZIP  50% faster than the last one\n"
       "  20881  08-02-93  PACK.ZIP  Packs 33% more\n"
       "   1980  08-03-93  READ.ME   Notes\n",
       row("FAST.ZIP", "50% faster than the last one") +
           row("PACK.ZIP", "Packs 33% more") + row("READ.ME", "Notes")},
      {"listing_of_one_file",
       "Files of the week\n\nGAME.ZIP  1234  01-02-93  A game\n"
       "                          for two\n",
       row("GAME.ZIP", "A game for two")},
  };
}

class OutputShapeTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(OutputShapeTest, WritesExpectedCsv) {
  EXPECT_EQ(describe_difference(convert_auto(GetParam().listing),
                                GetParam().expected),
            "");
}

INSTANTIATE_TEST_SUITE_P(Lines, OutputShapeTest,
                         ::testing::ValuesIn(output_shape_cases()),
                         [](const auto& info) { return info.param.name; });

// --- Chosen columns ---------------------------------------------------------

TEST(LayoutColumns, EachEntryGivesTheColumnsOfItsLine) {
  // An index first, a padded name, a size, a date and a download counter;
  // the second record has a continuation line.
  const std::string listing =
      "Volume 7\n"
      "\n"
      "050.01   TL14    .TXT   8k  01-02-93  [12]  TURBO tutorial\n"
      "050.02   TL15    .TXT  12k  01-03-93   [3]  More of it\n"
      "                                            and the rest\n"
      "050.03   TL16    .ZIP   1k  01-04-93   [0]  Its \"code\"\n";
  const ParsedColumns parsed =
      parse_columns("line,index,name,size,date,downloads,description,category");
  ASSERT_EQ(parsed.error, "");
  const ListingOptions options{.columns = &parsed.columns};
  const std::string expected =
      R"("3","050.01","TL14.TXT","8k","01-02-93","12","TURBO tutorial","?")"
      "\n"
      R"("4","050.02","TL15.TXT","12k","01-03-93","3","More of it and the rest","REST")"
      "\n"
      R"("6","050.03","TL16.ZIP","1k","01-04-93","0","Its 'code'","?")"
      "\n";
  for (const std::size_t chunk : {std::size_t{5}, std::size_t{1} << 16}) {
    EXPECT_EQ(convert_auto_in_memory(listing, {"REST"}, chunk, false,
                                     std::string::npos, options),
              expected)
        << "reads of " << chunk << " bytes";
  }
  // The usual columns chosen by name are the usual lines.
  const ParsedColumns usual = parse_columns("name,description,category");
  const ListingOptions plain{.columns = &usual.columns};
  EXPECT_EQ(convert_auto_in_memory(listing, {"REST"}, 1 << 16, false,
                                   std::string::npos, plain),
            convert_auto(listing, {"REST"}));
}

TEST(LayoutColumns, AValueOfAnyLengthComesOutWhole) {
  // Indexes of 32 bytes (the longest an entry keeps in place), 33, 1 and
  // 36, one entry after another, so that each value replaces one of the
  // other kind.
  const std::vector<std::string> indexes = {std::string(32, '1'),
                                            std::string(33, '2'), "3",
                                            std::string(36, '4'), "5"};
  std::string listing = "Games\n\n";
  std::string expected;
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    const std::string name = "GAME" + std::to_string(i + 1) + ".ZIP";
    listing += indexes[i] + std::string(38 - indexes[i].size(), ' ') + name +
               "  12k  A game\n";
    expected += "\"" + indexes[i] + "\",\"" + name + "\",\"12k\"\n";
  }
  const ParsedColumns parsed = parse_columns("index,name,size");
  ASSERT_EQ(parsed.error, "");
  const ListingOptions options{.columns = &parsed.columns};
  EXPECT_EQ(convert_auto_in_memory(listing, {}, std::size_t{1} << 16, false,
                                   std::string::npos, options),
            expected);
}

TEST(LayoutClosingColumns, CutAfterATextOfManyWords) {
  // A text of sixty words in a listing whose lines end with a date at
  // one column: the date is cut off however many words come before it.
  std::string words;
  for (int i = 0; i < 60; ++i) {
    words += static_cast<char>('a' + i % 26);
    words += ' ';
  }
  words.pop_back();
  const auto line = [](const std::string& name, const std::string& text,
                       const std::string& date) {
    std::string padded_name = name;
    padded_name.resize(13, ' ');
    std::string padded_text = text;
    padded_text.resize(124, ' ');
    return padded_name + padded_text + date + "\n";
  };
  const std::string listing =
      line("ALICE29.TXT", "Alice in Wonderland", "Jan 1991") +
      line("FEDER15.TXT", "The Federalist Papers", "Aug 1991") +
      line("WORDS.TXT", words, "Sep 1991") +
      line("ROGET13.TXT", "Roget's Thesaurus", "Dec 1991") +
      line("SNARK12.TXT", "The Hunting of the Snark", "Mar 1991");
  EXPECT_EQ(
      describe_difference(convert_auto(listing),
                          row("ALICE29.TXT", "Alice in Wonderland") +
                              row("FEDER15.TXT", "The Federalist Papers") +
                              row("WORDS.TXT", words) +
                              row("ROGET13.TXT", "Roget's Thesaurus") +
                              row("SNARK12.TXT", "The Hunting of the Snark")),
      "");
}

// --- Counts and dropped lines -----------------------------------------------

TEST(LayoutCounts, EveryLineIsCountedOnceAndDroppedOnesAreTold) {
  const std::string listing =
      "Arcade games\n"                                        // 1 dropped
      "------------------------------------------\n"          // 2 dropped
      "STARFALL.ZIP   120345  03-11-93  Shoot-em-up\n"        // 3 entry
      "                                 with forty levels\n"  // 4 joined
      "\n"                                                    // 5 blank
      "DISKMAP.ZIP     23114  11/02/93  Disk map\n"           // 6 entry
      "PINBALL.ARJ     88210  01-05-94  Pinball\n"            // 7 entry
      "Total: 3 files\n"                                      // 8 dropped
      + std::string(1100, 'x') + "\n";                        // 9 two pieces
  testing::DroppedLineRecorder observer;
  ListingResult result;
  const std::string output =
      convert_auto_in_memory(listing, {}, std::size_t{1} << 16, false,
                             std::string::npos, {{}, &observer}, &result);
  EXPECT_EQ(output, row("STARFALL.ZIP", "Shoot-em-up with forty levels") +
                        row("DISKMAP.ZIP", "Disk map") +
                        row("PINBALL.ARJ", "Pinball"));
  const ListingCounts& counts = result.counts;
  EXPECT_EQ(counts.lines, 10U);
  EXPECT_EQ(counts.entries, 3U);
  EXPECT_EQ(counts.joined, 1U);
  EXPECT_EQ(counts.blank, 1U);
  EXPECT_EQ(counts.dropped, 5U);
  std::vector<std::uint64_t> numbers;
  for (const testing::DroppedLine& line : observer.lines) {
    numbers.push_back(line.physical_line);
  }
  EXPECT_EQ(numbers, (std::vector<std::uint64_t>{1, 2, 8, 9, 9}));
  ASSERT_FALSE(observer.lines.empty());
  EXPECT_EQ(observer.lines[0].text, "Arcade games");
}

TEST(LayoutCounts, ALineOfAThousandBytesIsNoEntry) {
  // The pieces of a line longer than a piece are furniture of no listing.
  const std::string listing =
      "GAME.ZIP    1234  01-02-93  A game\n"
      "TOOL.ZIP      56  01-03-93  A tool\n"
      "LONG.ZIP    7890  01-04-93  " +
      std::string(1000, 'x') + "\n";
  EXPECT_EQ(convert_auto(listing),
            row("GAME.ZIP", "A game") + row("TOOL.ZIP", "A tool"));
}

// --- Tagging ----------------------------------------------------------------

TEST(LayoutTagging, CategoriesAreThoseOfTheClassicLayout) {
  // Every record but the last is searched description first; the last one
  // whole, so that GAME in its name is found first.
  const KeywordList keywords = {"GAME", "SHOOT"};
  const std::string game = "GAME.ZIP    1234  01-02-93  A shoot-em-up\n";
  const std::string tool = "TOOL.ZIP      56  01-03-93  A tool\n";
  EXPECT_EQ(convert_auto(game + tool, keywords),
            "\"GAME.ZIP\",\"A shoot-em-up\",\"SHOOT\"\n"
            "\"TOOL.ZIP\",\"A tool\",\"?\"\n");
  EXPECT_EQ(convert_auto(tool + game, keywords),
            "\"TOOL.ZIP\",\"A tool\",\"?\"\n"
            "\"GAME.ZIP\",\"A shoot-em-up\",\"GAME\"\n");
}

// --- The layout inferred for a window ---------------------------------------

/// Keeps nothing; the window's layout is what the test looks at.
struct QuietObserver final : layout::LineObserver {
  void line(LineKind /*outcome*/, std::uint64_t /*physical_line*/,
            std::string_view /*text*/) override {}
};

/// The layout a reader infers once it has been given `lines` (fewer than
/// its window, so that none has left it).
layout::InferredLayout inferred_from(const std::vector<std::string>& lines) {
  testing::MemorySink sink;
  OutputBuffer buffer(sink);
  Record record(buffer);
  const KeywordList keywords;
  const KeywordIndex index(keywords);
  layout::EntryAssembler entries(record, index);
  QuietObserver observer;
  layout::LayoutReader reader(entries, observer);
  for (const std::string& line : lines) reader.push(line + "\n", true);
  return reader.layout();
}

TEST(InferredLayout, SizeAndDateColumnsBeforeAlignedText) {
  const layout::InferredLayout found = inferred_from({
      "STARFALL.ZIP   120345  03-11-93  Shoot-em-up",
      "DISKMAP.ZIP     23114  11/02/93  Disk map",
      "PINBALL.ARJ     88210  01-05-94  3 tables of pinball",
      "ROCKS.ZIP        4410  07-19-92  Asteroids",
      "             a description line, not counted",
  });
  EXPECT_EQ(found.candidates, 4);
  EXPECT_EQ(found.slots, 2);
  EXPECT_EQ(found.expected_furniture, 2);
  EXPECT_NE(found.slot_kinds[0] & layout::kSize, 0U);
  EXPECT_NE(found.slot_kinds[1] & layout::kDate, 0U);
  EXPECT_EQ(found.text_column, 33);
  EXPECT_TRUE(found.aligned);
  EXPECT_EQ(found.name_column, 0);
}

TEST(InferredLayout, FlagLetterIsAColumnOnlyWhereMostLinesHaveOne) {
  const layout::InferredLayout flags = inferred_from({
      "ADIR26.LBR    B   10240  890106  Sorted alias list",
      "ALIAS11.LBR   B    6144  880430  Script expansion",
      "CD33.LBR      A    5888  870905  Change directory",
  });
  EXPECT_EQ(flags.slots, 3);
  EXPECT_NE(flags.slot_kinds[0] & layout::kFlag, 0U);
  const layout::InferredLayout words = inferred_from({
      "ALBUM.ZIP   A collection of songs",
      "BOARD.ZIP   Chess board",
      "CARDS.ZIP   Card games",
      "DRAW.ZIP    Drawing program",
  });
  EXPECT_EQ(words.slots, 0);
  EXPECT_EQ(words.text_column, 12);
}

TEST(InferredLayout, SingleSpacesAreNoAlignment) {
  const layout::InferredLayout found = inferred_from({
      "readme.txt Read this first",
      "setup.exe Installer",
      "lexical Lexical analyser",
      "a.c Main program",
  });
  EXPECT_TRUE(found.single_space);
  EXPECT_FALSE(found.aligned);
}

TEST(LineVotes, AVoteFilledAgainKeepsNothingOfTheLineBefore) {
  // The window fills each line's vote in a place that held the vote of a
  // line long gone: a line with places, a closing column and an index
  // prefix first, then lines that have fewer of them or none.
  const auto vote_in = [](std::string_view piece, layout::LineVote& vote) {
    layout::LineText text;
    layout::LineShape shape;
    layout::normalize_text(piece, text);
    layout::shape_line(text, false, shape);
    layout::vote_of(shape, vote);
  };
  const std::string full =
      "001-STARFALL.ZIP  120345  03-11-93  B  Shoot-em-up for two   DISK 12";
  const char* const later[] = {
      "",
      "   ---------------------------",
      "                  a description line",
      "ROCKS.ZIP   Asteroids",
      "Total files: 12",
  };
  for (const char* line : later) {
    layout::LineVote reused;
    vote_in(full, reused);
    ASSERT_TRUE(reused.counted);
    ASSERT_GT(reused.places, 1);
    vote_in(line, reused);
    layout::LineVote fresh;
    vote_in(line, fresh);
    EXPECT_EQ(reused, fresh) << '"' << line << '"';
  }
}

// --- The kinds of column value ----------------------------------------------

struct KindCase {
  const char* token;
  std::uint32_t kinds;      ///< bits the token must have
  std::uint32_t not_kinds;  ///< bits it must not have
};

TEST(TokenKinds, ValuesOfColumnsAndNames) {
  using namespace layout;
  const KindCase cases[] = {
      {"12/19/93", kDate, kNumber},
      {"03-11-93", kDate, 0},
      {"02.07.1996", kDate, 0},
      {"12/19/1993", kDate, 0},
      {"12/?\?/89", kDate, 0},
      {"12-20_93", kDate, 0},
      {"1-2-3", 0, kDate},
      {"12-19-19933", 0, kDate},
      {"880607", kNumber | kSize | kDate, 0},
      {"123456", kNumber | kSize, kDate},
      {"3,302", kNumber | kSize, 0},
      {"462K", kSize, kNumber},
      {"[14]", kCounter, 0},
      {"(45)", kCounter, 0},
      {"74x", kCounter, kNumber},
      {"DL:88", kCounter, kTime | kLabel},
      {"13:54", kTime, 0},
      {"9:49a", kTime, 0},
      {"12:00p", kTime, 0},
      {"DC9E", kHex, 0},
      {"050.01", kIndex, 0},
      {"#3", kIndex, 0},
      {"1.", kIndex, kNumber},
      {"12)", kIndex, kNumber},
      {"8+", kAge, 0},
      {"290d", kAge, kNumber},
      {"-w---", kAttributes, 0},
      {"biz/dbase", kFolder, 0},
      {"\\UTIL\\SHELL", kFolder, 0},
      {"\\GRAPHICS\\", kFolder, 0},
      {"\\", kFolder, 0},
      {"\\README.TXT", kDottedName, kFolder},
      {"v2.1", kVersion, kDottedName},
      {"|", kBar, 0},
      {"B", kFlag, 0},
      {"--", kPlaceholder, 0},
      {"Dwnlds:", kLabel, kWordName},
      {"STARFALL.ZIP", kDottedName, 0},
      {"B:QUIP.C", kDottedName, 0},
      {"TUTORIAL.", kDottedName, 0},
      {"Z3TIPS??.LBR", kDottedName, 0},
      {"numeric\\source\\x.for", kDottedName, 0},
      {"Total", kWordName, kDottedName},
      {"1-128", kWordName, 0},
      {"end.", 0, kDottedName | kWordName},
      {"e.g.", 0, kDottedName},
      {"Intro=WELCOME.ANS", 0, kDottedName | kWordName},
      {"Fossil=Yes", 0, kDottedName | kWordName},
  };
  for (const KindCase& c : cases) {
    const std::uint32_t kinds = token_kinds(c.token);
    EXPECT_EQ(kinds & c.kinds, c.kinds) << c.token;
    EXPECT_EQ(kinds & c.not_kinds, 0U) << c.token;
  }
}

// --- The tokens of a line --------------------------------------------------

/// `line` as the layout reader keeps it, worked out byte by byte: each TAB
/// to the next multiple of 8 (one space from column 256 on), each other
/// byte below 0x20 a space, trailing spaces removed (no ANSI sequences).
std::string normalized(std::string_view line) {
  std::string text;
  for (const char byte : line) {
    if (byte == '\t') {
      const std::size_t next =
          text.size() < 256 ? (text.size() / 8 + 1) * 8 : text.size() + 1;
      text.resize(next, ' ');
    } else {
      text.push_back(static_cast<unsigned char>(byte) < 0x20 ? ' ' : byte);
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

/// The tokens kept of `text`, found byte by byte: every run of bytes other
/// than spaces, except that in a line of more than 32 the 25th to the 9th
/// from the end are one token.
std::vector<std::pair<std::size_t, std::size_t>> expected_tokens(
    std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    const std::size_t begin = i;
    while (i < text.size() && text[i] != ' ') ++i;
    runs.emplace_back(begin, i);
  }
  constexpr std::size_t kHead = 24;
  constexpr std::size_t kTail = 8;
  if (runs.size() <= kHead + kTail) return runs;
  std::vector<std::pair<std::size_t, std::size_t>> kept(runs.begin(),
                                                        runs.begin() + kHead);
  kept.emplace_back(runs[kHead].first, runs[runs.size() - kTail - 1].second);
  kept.insert(kept.end(), runs.end() - kTail, runs.end());
  return kept;
}

/// `count` words of `size` letters, one space apart.
std::string words(std::size_t count, std::size_t size) {
  std::string line;
  for (std::size_t k = 0; k < count; ++k) {
    if (k > 0) line += ' ';
    line.append(size, 'x');
  }
  return line;
}

TEST(LineTokens, RunsOfBytesWhereverTheBlocksOfTheTextEnd) {
  using namespace layout;
  struct Case {
    std::string name;
    std::string line;
  };
  const std::string pad60(60, ' ');
  const Case cases[] = {
      {"word across the first block's end", pad60 + "abcdefgh tail"},
      {"word ending at byte 64", std::string(58, ' ') + "abcdef next"},
      {"word starting at byte 64", std::string(64, ' ') + "abc"},
      {"space at byte 63 only", std::string(63, 'a') + " " + "bcd"},
      {"line of exactly 64 bytes", words(8, 7) + "x"},
      {"one token of 64 bytes", std::string(64, 'q')},
      {"one token of 128 bytes", std::string(128, 'q')},
      {"one token across two block ends", "a " + std::string(150, 'q') + " z"},
      {"line of 998 bytes in many words", words(333, 2)},
      {"line of 998 bytes in one token", std::string(998, 'q')},
      {"24 tokens", words(24, 3)},
      {"25 tokens", words(25, 3)},
      {"32 tokens", words(32, 3)},
      {"33 tokens", words(33, 3)},
      {"more tokens than a shape holds", words(200, 1)},
      {"head ending past the first block", words(30, 5)},
      {"indent and trailing spaces", "    first  second   "},
      {"TAB before byte 64", std::string(61, 'a') + "\tnext"},
      {"TABs across the block end", "x\t\t\t\t\t\t\t\ty\tz"},
      {"TAB past column 256", std::string(300, 'a') + "\tb"},
      {"control bytes at the block end",
       std::string(62, 'a') + "\x01\x02" + "b"},
      {"control byte at byte 64", std::string(64, 'a') + "\x01" + "b"},
      {"control bytes at the line end", "name\x01\x02"},
  };
  for (const Case& c : cases) {
    // Bytes behind the piece that would make tokens if they were read.
    const testing::PaddedCopy piece(c.line, 'x');
    LineText text;
    normalize_text(piece.text().view(), text);
    const std::string expected_text = normalized(c.line);
    ASSERT_EQ(std::string(text.view()), expected_text) << c.name;
    LineShape shape;
    shape.text = text.bytes.data();
    shape.length = text.length;
    shape.blank = text.length == 0;
    shape.indent = static_cast<std::uint16_t>(
        std::min(expected_text.find_first_not_of(' '), expected_text.size()));
    tokenize(shape);
    std::vector<std::pair<std::size_t, std::size_t>> tokens;
    for (std::size_t t = 0; t < shape.token_count; ++t) {
      tokens.emplace_back(shape.tokens[t].begin, shape.tokens[t].end);
    }
    EXPECT_EQ(tokens, expected_tokens(expected_text)) << c.name;
  }
}

TEST(LineTokens, KindsInALineAreThoseOfTheTokenAlone) {
  using namespace layout;
  // Words of letters (and of digits and low lines) around the sizes read
  // at once, high bytes, checksums in capitals, sizes with their units,
  // names with the usual bytes and with others, and tokens that are no
  // words, each with text after it that the token's kinds must not take in.
  const std::string tokens[] = {
      "a",
      "ab",
      "Data",
      "ABCDEF0",
      std::string(15, 'q'),
      std::string(16, 'q'),
      std::string(17, 'q'),
      "M\x81nchen",
      "\xB3",
      "\xB3\xB3",
      "BEEF",
      "ABCG",
      "end.",
      "abc1",
      "DEADBEEFDEADBEEF",
      "ABCDEFABCDEFABCDE",
      "abcd",
      "ABC",
      "Orp_3_59",
      "RS232TS2",
      "A9",
      "DC9E",
      "DC9E_",
      "a1b2c3d4",
      "a1b2c3d4e",
      "a1b2c3d_",
      "v2",
      "V101",
      "v2_b",
      "x2",
      "_ab1",
      "ab1\x84",
      "A",
      "z",
      "\x84",
      "\xBA",
      "|",
      "GAME.ZIP",
      "811K",
      "0K",
      "5G",
      "5g",
      "35k",
      "2m",
      "120kb",
      "12Kb",
      "12KB",
      "2MB",
      "2mb",
      "2kB",
      "12B",
      "1234567B",
      "123456789012345K",
      "1234567890123456K",
      "12345678901234KB",
      "K12",
      "1K2",
      "[14]",
      "[]",
      "[1a]",
      "[0123456789012]",
      "7",
      "880607",
      "0123456789abcdef",
      "1234567890123456",
      "12345678901234567",
      "03-11-93",
      "12/19/1993",
      "12.07_93",
      "03-11-9x",
      "03:11:93",
      "3-11-93",
      "a1b2c3d4",
      "GAME.Z",
      "MY_GAME-2.ZIP",
      "NAME.T_Z",
      "NAME.$$$",
      "NAME.Z-",
      "NA$ME.ZIP",
      "Listfo_2_73.gz",
      "Z3TIPS??.LBR",
      "B:QUIP.C",
      "a.b.c.zip",
      ".profile",
      "e.g.",
      "1.2M",
      "v2.1",
      "V1.01a",
      "GAME.ZIP-",
      "dir/",
      "dir\\x.c",
      "NAME.ABCDEFGHIJKL",
      "NAME.ABCDEFGHIJKLM",
      "A.ABCDEFGHIJKL",
      "A.ABCDEFGHIJKLM",
      "NAME.E%T",
      "NA;ME.EXT",
      "NA|ME.EXT",
      "NA\"ME.EXT",
      "NAME.EXT|",
      "Intro=WELCOME.ANS",
      "=WELCOME.ANS",
      "A\x7F.TXT",
      "\204BER.TXT",
      "NAME.\x84",
      "GAME.ZIP.",
  };
  for (const std::string& token : tokens) {
    for (const char* after : {"", " 12-01-93", "x"}) {
      const std::string line = token + " " + after;
      const testing::PaddedCopy piece(line, 'x');
      LineText text;
      normalize_text(piece.text().view(), text);
      LineShape shape;
      shape.text = text.bytes.data();
      shape.length = text.length;
      shape.indent = 0;
      tokenize(shape);
      ASSERT_GE(shape.token_count, 1U) << line;
      EXPECT_EQ(kinds_at(shape, 0) & ~kKnown, token_kinds(token)) << line;
    }
  }
}

// --- Saved inputs and real listings through the invariants ------------------

void expect_invariants(const std::vector<fs::path>& files) {
  for (const fs::path& file : files) {
    const std::optional<std::string> input = read_file(file.string());
    ASSERT_TRUE(input.has_value()) << file;
    EXPECT_EQ(testing::check_auto_conversion_input(*input), "") << file;
  }
}

TEST(LayoutInvariants, SavedFuzzInputsAndSeedsPassTheChecks) {
  std::vector<fs::path> files =
      testing::files_below(kFixtures / "fuzz-regressions");
  const std::vector<fs::path> seeds = testing::files_below(
      kFixtures.parent_path().parent_path() / "fuzz" / "corpus");
  ASSERT_FALSE(seeds.empty()) << "no seed corpus found beside the tests";
  files.insert(files.end(), seeds.begin(), seeds.end());
  const std::vector<fs::path> layouts =
      testing::files_below(kFixtures / "layout");
  files.insert(files.end(), layouts.begin(), layouts.end());
  expect_invariants(files);
}

TEST(RealListingsTest, LayoutInvariantsHold) {
  const fs::path listings = TOLVEK_SHARED_LISTINGS;
  if (!fs::is_directory(listings)) GTEST_SKIP() << "no " << listings;
  std::vector<fs::path> files;
  for (const fs::path& folder :
       {listings, listings.parent_path() / "layouts" / "listings"}) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      if (entry.is_regular_file() && entry.path().extension() != ".md") {
        files.push_back(entry.path());
      }
    }
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  expect_invariants(files);
}

}  // namespace
}  // namespace tolvek
