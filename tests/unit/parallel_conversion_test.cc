// Converting on several threads: parts cut out of the listings, converted
// side by side and stitched in order, must give exactly what the listings
// give converted one after another, whatever the number of threads and
// wherever the parts are cut. Each case compares the output and every
// report (counts, dropped lines and their numbers, read errors) of the two.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "conversion_helpers.h"
#include "encoding/code_pages.h"
#include "invariants.h"
#include "keywords/keyword_list.h"
#include "listing/columns.h"
#include "listing/piece_reader.h"
#include "output_difference.h"
#include "parallel_runs.h"
#include "platform/platform.h"

namespace tolvek {
namespace {

namespace fs = std::filesystem;
using testing::bytes;
using testing::describe_difference;
using testing::ListingInput;
using testing::read_file;
using testing::run_in_turn;
using testing::run_side_by_side;
using testing::RunRecord;

/// A thread pool per thread count, started once for the whole suite.
TaskRunner& runner(std::size_t threads) {
  static std::map<std::size_t, std::unique_ptr<TaskRunner>> runners;
  std::unique_ptr<TaskRunner>& runner = runners[threads];
  if (!runner) runner = platform::task_runner(threads);
  return *runner;
}

/// Numbers from splitmix64, so that the listings are the same everywhere.
class Numbers {
 public:
  explicit Numbers(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return next() % n; }

 private:
  std::uint64_t state_;
};

const std::vector<std::string> kWords = {
    "GAME", "disk", "utility", "VGA",  "shoot", "BBS",   "door", "Modem",
    "text", "for",  "the",     "with", "ANSI",  "cards", "data", "prog"};

/// `count` words of kWords drawn from `numbers`, one space apart.
std::string random_words(Numbers& numbers, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ' ';
    out += kWords[numbers.below(kWords.size())];
  }
  return out;
}

/// A listing with every kind of line the rules know, in an order drawn from
/// `seed`: entries of several layouts, indented and box-marker
/// continuations, blank lines, titles, lines longer than a piece, NUL, 0x1A,
/// quotes, CR without LF, a separator header late in the listing, a record
/// joined from hundreds of continuation lines, and no LF at the very end.
std::string mixed_listing(std::uint64_t seed, std::size_t lines) {
  Numbers numbers(seed);
  std::string text;
  const auto words = [&](std::size_t count) {
    return random_words(numbers, count);
  };
  for (std::size_t i = 0; i < lines; ++i) {
    if (i == lines * 7 / 10) text += "DwnLds: 0 | date: 01-01-93 | x\r\n";
    const std::string name =
        "F" + std::to_string(numbers.below(100000)) + ".ZIP";
    switch (numbers.below(16)) {
      case 0:
      case 1:
      case 2:
        text += name + "  12345  03-11-93  " + words(6) + "\r\n";
        break;
      case 3:
        text += name + "  [14]  " + words(4) + " | " + words(2) + "\n";
        break;
      case 4:
      case 5:
        text += std::string(31, ' ') + words(5) + "\r\n";
        break;
      case 6:
        text += "\xC0>" + std::string(20, ' ') + words(3) + "\n";
        break;
      case 7:
        text += "\r\n";
        break;
      case 8:
        text += "  --- " + words(3) + " ---\n";
        break;
      case 9:
        text +=
            name + "  1  " + std::string(900 + numbers.below(1300), 'x') + "\n";
        break;
      case 10:
        text += std::string(30, ' ') +
                std::string(1000 + numbers.below(300), 'y') + "\n";
        break;
      case 11:
        text += name + " 7 \"" + words(2) +
                "\" a\x1A"
                "b" +
                '\0' + "c\n";
        break;
      case 12:
        text += "12-20_93 4" + name + " 12 " + words(3) + "\rcr\n";
        break;
      case 13:
        if (numbers.below(8) == 0) {
          text += name + " 1 long record\n";
          for (int j = 0; j < 300; ++j)
            text += "        more " + words(2) + "\n";
        } else {
          text += "\x1B[0m" + words(2) + "\n";
        }
        break;
      default:
        text += name + "  99K  " + words(8) + "   \n";
        break;
    }
  }
  text += "LAST.ZIP 1 no line end";
  return text;
}

/// A listing for the inferred layout whose sections change layout every
/// few lines, as cut parts of any size meet them: size and date columns,
/// download counters, names with a dot padded before it, text wrapped to
/// the first column, an indented paragraph paused by a blank line, prose,
/// a table set apart by bars, one whose bar some lines write as a letter
/// (which only the bar column of the entries before tells apart), lines
/// longer than a piece, and entries whose continuation lines run on over
/// several kilobytes.
std::string layout_sections_listing(std::uint64_t seed, std::size_t sections) {
  Numbers numbers(seed);
  std::string text;
  const auto words = [&](std::size_t count) {
    return random_words(numbers, count);
  };
  const auto name = [&]() {
    return "F" + std::to_string(10000 + numbers.below(90000)) + ".ZIP";
  };
  for (std::size_t section = 0; section < sections; ++section) {
    const std::size_t lines = 2 + numbers.below(30);
    switch (numbers.below(10)) {
      case 0:
        for (std::size_t i = 0; i < lines; ++i) {
          text += name() + "  " + std::to_string(1000 + numbers.below(99999)) +
                  "  03-1" + std::to_string(numbers.below(10)) + "-93  " +
                  words(5) + "\r\n";
        }
        break;
      case 1:
        for (std::size_t i = 0; i < lines; ++i) {
          text += name() + " [" + std::to_string(numbers.below(99)) + "] " +
                  words(4) + "\n";
          if (numbers.below(3) == 0) text += "      " + words(6) + "\n";
        }
        break;
      case 2:
        for (std::size_t i = 0; i < lines; ++i) {
          text += "F" + std::to_string(numbers.below(999)) + "     .ARC  " +
                  words(3) + "\n";
        }
        break;
      case 3:
        for (std::size_t i = 0; i < lines; ++i) {
          text += name() + "  " + words(9) + " " + words(4) + "\n" + words(6) +
                  "\n";
        }
        break;
      case 4:
        text += name() + "\n";
        for (std::size_t i = 0; i < lines; ++i) {
          text += "        " + words(7) + "\n";
          if (i == lines / 2) text += "\n";
        }
        break;
      case 5:
        for (std::size_t i = 0; i < lines; ++i) {
          text += "The " + words(12) + " and so on.\n";
        }
        break;
      case 6:
        for (std::size_t i = 0; i < lines; ++i) {
          text += name() + " | " + std::to_string(numbers.below(9999)) + " | " +
                  words(4) + " |\n";
        }
        break;
      case 8:
        for (std::size_t i = 0; i < lines; ++i) {
          text += name() + "  " + std::to_string(10000 + numbers.below(89999)) +
                  (numbers.below(4) == 0 ? " l " : " | ") + words(4) + "\n";
        }
        break;
      case 7:
        text += name() + "  5  " + std::string(1500 + numbers.below(900), 'z') +
                "\n";
        text += std::string(24, ' ') + words(3) + "\n";
        break;
      default:
        text += name() + "  77  long entry\n";
        for (std::size_t i = 0; i < 40 + lines * 4; ++i) {
          text += "               " + words(8) + "\n";
        }
        break;
    }
    if (numbers.below(3) == 0) text += "\r\n" + words(2) + "\n-----\n";
  }
  return text;
}

/// Tables whose first entry writes its bar as a letter, each after more
/// lines without bars than a part's conversion reads before its first
/// byte: the letter is the bar only by the bar column of the entries of
/// the table before, which such a part has not seen.
std::string bar_letter_listing(std::uint64_t seed, std::size_t tables) {
  Numbers numbers(seed);
  std::string text;
  const auto entry = [&](const char* bar) {
    text += "N" + std::to_string(10000 + numbers.below(90000)) + ".ARC      " +
            std::to_string(1 + numbers.below(9)) + "," +
            std::to_string(100 + numbers.below(900)) + "   03/04/93 " + bar +
            " " + random_words(numbers, 4) + "\n";
  };
  for (std::size_t table = 0; table < tables; ++table) {
    entry("F");
    for (int i = 0; i < 30; ++i) entry("|");
    for (int i = 0; i < 150; ++i) {
      text += "G" + std::to_string(10000 + numbers.below(90000)) + ".ZIP  [" +
              std::to_string(1 + numbers.below(99)) + "]  " +
              random_words(numbers, 5) + "\n";
    }
  }
  return text;
}

KeywordList keywords(std::size_t count) {
  if (count <= kWords.size()) {
    return {kWords.begin(), kWords.begin() + static_cast<long>(count)};
  }
  Numbers numbers(count);
  KeywordList list;
  while (list.size() + kWords.size() < count) {
    std::string keyword;
    for (std::size_t i = 0, n = 3 + numbers.below(5); i < n; ++i) {
      keyword += static_cast<char>('A' + numbers.below(26));
    }
    list.push_back(keyword);
  }
  list.insert(list.end(), kWords.begin(), kWords.end());
  return list;
}

void expect_same(const RunRecord& side_by_side, const RunRecord& in_turn,
                 const std::string& what) {
  EXPECT_EQ(side_by_side.written, in_turn.written) << what;
  EXPECT_TRUE(side_by_side.output == in_turn.output)
      << what << ": "
      << describe_difference(side_by_side.output, in_turn.output);
  EXPECT_TRUE(side_by_side.reports == in_turn.reports)
      << what << ": "
      << describe_difference(side_by_side.reports, in_turn.reports);
}

/// Entries whose quotes fall on the edges of parts (and of the 64 bytes a
/// part's scan ends with) at every part size, runs of control bytes longer
/// than a part, and lines longer than a piece with quotes where they are
/// cut.
std::string part_edges_listing() {
  std::string text;
  for (std::size_t width = 1; width < 140; ++width) {
    text += "\"Q" + std::to_string(width) + ".ZIP 1 " +
            std::string(width, 'e') + "\"\n";
    if (width % 9 == 0) text += std::string(width * 5, '\x01') + "\n";
    if (width % 23 == 0) {
      text += "LONG.ZIP 1 " + std::string(kListingPieceSize - 12, 'l') +
              "\"\"" + std::string(width, 'm') + "\"\r\n";
    }
    if (width % 31 == 0) text += "   \"ditto\"\n";
  }
  return text;
}

/// The listings of `folder` with the extension `extension` (any but .md
/// when empty), each a run of its own; none when there is no such folder.
std::vector<std::vector<ListingInput>> listings_in(
    const fs::path& folder, const std::string& extension) {
  std::vector<std::vector<ListingInput>> runs;
  if (!fs::is_directory(folder)) return runs;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".md" ||
        (!extension.empty() && entry.path().extension() != extension)) {
      continue;
    }
    runs.push_back(
        {{entry.path().filename().string(), read_file(entry.path().string())}});
  }
  return runs;
}

/// The fixtures (for the inferred layout those of its own too) and mixed
/// listings, each a run of its own.
std::vector<std::vector<ListingInput>> single_listings(ListingLayout layout) {
  std::vector<std::vector<ListingInput>> runs =
      listings_in(TOLVEK_FIXTURES_DIR, ".bbs");
  runs.push_back({{"mixed1", mixed_listing(1, 400)}});
  runs.push_back({{"mixed2", mixed_listing(2, 400), 777}});
  runs.push_back({{"part edges", part_edges_listing()}});
  if (layout == ListingLayout::automatic) {
    for (std::vector<ListingInput>& run :
         listings_in(TOLVEK_FIXTURES_DIR "/layout", ".bbs")) {
      runs.push_back(std::move(run));
    }
    runs.push_back({{"sections1", layout_sections_listing(1, 60)}});
    runs.push_back({{"bar letters", bar_letter_listing(3, 4)}});
    runs.push_back({{"sections2", layout_sections_listing(2, 60), 333}});
  }
  return runs;
}

const char* layout_name(ListingLayout layout) {
  return layout == ListingLayout::classic ? "classic" : "auto";
}

TEST(ParallelConversion, EveryThreadCountAndPartSizeAsInTurn) {
  // The parts are cut everywhere: tiny ones are a line or a piece each,
  // and the inferred layout's runs then begin before their batch or the
  // listing, meet records that span many parts, and carry on its state.
  for (const ListingLayout layout :
       {ListingLayout::classic, ListingLayout::automatic}) {
    const std::vector<std::vector<ListingInput>> runs = single_listings(layout);
    const RunOptions options{.layout = layout};
    for (const std::size_t keyword_count : {0, 10, 1000}) {
      const KeywordList list = keywords(keyword_count);
      for (const std::vector<ListingInput>& run : runs) {
        const RunRecord in_turn = run_in_turn(run, list, options);
        for (const std::size_t part : {64, 300, 4096}) {
          for (std::size_t threads = 1; threads <= 16; ++threads) {
            expect_same(run_side_by_side(run, list, options, runner(threads),
                                         threads, part),
                        in_turn,
                        run[0].name + ", " + layout_name(layout) + ", " +
                            std::to_string(keyword_count) +
                            " keywords, parts of " + std::to_string(part) +
                            ", " + std::to_string(threads) + " threads");
          }
        }
      }
    }
  }
}

TEST(ParallelConversion, OptionsAsInTurn) {
  const std::vector<ListingInput> run = {
      {"a \"quoted\"\x01name", mixed_listing(3, 300)},
      {"b.bbs", bytes("B.ZIP 2 two | M\\x81ller\nTitle\n")}};
  const CodePage* const page = find_code_page(866);
  const RunOptions cases[] = {
      {.source_column = true},
      {.utf8_page = page},
      {.utf8_page = page,
       .header = true,
       .source_column = true,
       .byte_order_mark = true},
      // Columns whose line numbers count from the listing's start: each
      // listing whole on a thread, the source put in under UTF-8 too.
      {.header = true,
       .columns = parse_columns("line,name,size,date,description").columns,
       .source_column = true},
      {.utf8_page = page,
       .columns = parse_columns("category,source,line,name").columns},
  };
  std::vector<ListingInput> large = run;
  large.push_back({"large", mixed_listing(90, 3000)});
  large.push_back({"sections", layout_sections_listing(91, 200)});
  for (const ListingLayout layout :
       {ListingLayout::classic, ListingLayout::automatic}) {
    for (RunOptions options : cases) {
      // The inferred layout cuts its listings with any columns too: their
      // line numbers count from the listing's start however it is cut.
      options.layout = layout;
      const RunRecord in_turn = run_in_turn(large, keywords(10), options);
      for (const std::size_t threads : {2, 7}) {
        expect_same(run_side_by_side(large, keywords(10), options,
                                     runner(threads), threads, 300),
                    in_turn,
                    std::string(layout_name(layout)) + ", threads " +
                        std::to_string(threads));
      }
    }
  }
}

TEST(ParallelConversion, ReadAheadAsInTurn) {
  // A listing that fills batches is read ahead by several tasks where its
  // source allows it; what they cannot read, or pass over, is read in turn.
  struct Case {
    const char* what;
    testing::ReadAhead ahead;
    bool fail_at_end;
  };
  const Case cases[] = {
      {"read ahead", testing::ReadAhead::whole, false},
      {"read ahead, a read error at the end", testing::ReadAhead::whole, true},
      {"runs past the middle unreadable", testing::ReadAhead::failing, false},
      {"runs that cannot be passed over", testing::ReadAhead::stuck, false},
  };
  const KeywordList list = keywords(10);
  for (const Case& c : cases) {
    for (const std::size_t part : {64, 300, 4096}) {
      for (const std::size_t threads : {2, 5, 16}) {
        std::atomic<std::size_t> read_ahead{0};
        const std::vector<ListingInput> run = {
            {"small", mixed_listing(4, 3)},
            {"large", mixed_listing(3, 3000), 1000, c.fail_at_end, c.ahead,
             &read_ahead},
            {"after", mixed_listing(5, 40), 1000, false, c.ahead}};
        const std::string what = std::string(c.what) + ", parts of " +
                                 std::to_string(part) + ", " +
                                 std::to_string(threads) + " threads";
        expect_same(
            run_side_by_side(run, list, {}, runner(threads), threads, part),
            run_in_turn(run, list, {}), what);
        EXPECT_GT(read_ahead.load(), 0U) << what;
      }
    }
  }
}

/// Listings that cannot be opened, read errors, empty ones, one that is a
/// part of a line, and listings large and small, one after another.
std::vector<ListingInput> many_listings() {
  std::vector<ListingInput> run;
  for (int i = 0; i < 60; ++i) {
    const std::string name = "l" + std::to_string(i);
    switch (i % 7) {
      case 0:
        run.push_back({name, std::nullopt});
        break;
      case 1:
        run.push_back({name, mixed_listing(i, 5 + i * 3), 13, true});
        break;
      case 2:
        run.push_back({name, std::string()});
        break;
      case 3:
        run.push_back({name, std::string("        only a continuation")});
        break;
      case 4:
        run.push_back({name, mixed_listing(i, 600)});
        break;
      default:
        run.push_back({name, mixed_listing(i, i % 11)});
        break;
    }
  }
  return run;
}

TEST(ParallelConversion, ManyListingsInOperandOrder) {
  // Each listing starts afresh, its reports come in its place, and a
  // listing after a separator header or an unfinished record is not
  // affected by it.
  const std::vector<ListingInput> run = many_listings();
  const KeywordList list = keywords(10);
  const RunRecord in_turn = run_in_turn(run, list, {.source_column = true});

  // One after another, with the buffers kept from listing to listing, as
  // each converted on its own.
  std::string alone;
  for (const ListingInput& listing : run) {
    if (!listing.bytes) continue;
    ListingOptions options;
    const std::string field = "\"" + listing.name + "\",";
    options.line_prefix = field;
    alone += testing::convert_in_memory(*listing.bytes, list, listing.chunk,
                                        listing.fail_at_end, std::string::npos,
                                        options);
  }
  EXPECT_TRUE(in_turn.output == alone)
      << describe_difference(in_turn.output, alone);

  // Read as pipes, and as files, which the tasks that open listings ahead
  // of their turn read too when they are small, also files that grow.
  for (const testing::ReadAhead ahead :
       {testing::ReadAhead::none, testing::ReadAhead::whole,
        testing::ReadAhead::understated}) {
    std::vector<ListingInput> read = run;
    for (ListingInput& listing : read) listing.ahead = ahead;
    for (const std::size_t part : {64, 4096, 1 << 19}) {
      for (const std::size_t threads : {2, 5, 16}) {
        expect_same(run_side_by_side(read, list, {.source_column = true},
                                     runner(threads), threads, part),
                    in_turn,
                    std::to_string(threads) + " threads, parts of " +
                        std::to_string(part) + ", read ahead " +
                        std::to_string(static_cast<int>(ahead)));
      }
    }
  }
}

TEST(ParallelConversion, WholeListingsAsInTurn) {
  // Listings never cut, as a layout whose state runs through the listing
  // needs: many to a batch, and one larger than a batch converted alone,
  // straight to the output, read errors included.
  std::vector<ListingInput> run = many_listings();
  run.push_back({"large, failing", mixed_listing(70, 3000), 999, true});
  run.push_back({"unopened, between large ones", std::nullopt});
  run.push_back({"large", mixed_listing(72, 3000)});
  run.push_back({"after it", mixed_listing(71, 20)});
  // Read as files too: the small ones are read ahead of their turn.
  std::vector<ListingInput> files = run;
  for (ListingInput& listing : files) listing.ahead = testing::ReadAhead::whole;
  const KeywordList list = keywords(10);
  for (const RunOptions& options :
       {RunOptions{},
        RunOptions{.utf8_page = find_code_page(437), .source_column = true}}) {
    const RunRecord in_turn = run_in_turn(run, list, options);
    for (const std::size_t part : {64, 4096, 1 << 19}) {
      for (const std::size_t threads : {1, 2, 5, 16}) {
        for (const auto* listings : {&run, &files}) {
          expect_same(
              run_side_by_side(*listings, list, options, runner(threads),
                               threads, part, std::string::npos, true),
              in_turn,
              "whole listings, " + std::to_string(threads) +
                  " threads, parts of " + std::to_string(part) +
                  (listings == &files ? ", as files" : ""));
        }
      }
    }
  }
  // An output that refuses bytes, in a batch or in a listing converted
  // alone, gets a prefix and stops the run.
  const std::string whole = run_in_turn(run, list, {}).output;
  for (const std::size_t limit : {whole.size() / 3, whole.size() - 10}) {
    const RunRecord cut =
        run_side_by_side(run, list, {}, runner(3), 3, 4096, limit, true);
    EXPECT_FALSE(cut.written) << limit;
    EXPECT_EQ(whole.compare(0, cut.output.size(), cut.output), 0) << limit;
  }
}

TEST(ParallelConversion, AutomaticLayoutAsInTurn) {
  // The layout fixtures, the mixed listings and the real listings in one
  // run, many to a batch and large ones over several, listings that cannot
  // be opened or end in a read error among them; and each listing cut on
  // its own, or converted whole.
  std::vector<ListingInput> run;
  for (const fs::path& folder :
       {fs::path(TOLVEK_FIXTURES_DIR "/layout"), fs::path(TOLVEK_FIXTURES_DIR),
        fs::path(TOLVEK_SHARED_LISTINGS)}) {
    for (std::vector<ListingInput>& one :
         listings_in(folder, folder == TOLVEK_SHARED_LISTINGS ? "" : ".bbs")) {
      run.push_back(std::move(one[0]));
    }
  }
  run.push_back({"unopened", std::nullopt});
  run.push_back({"mixed, failing", mixed_listing(80, 3000), 999, true});
  run.push_back(
      {"sections, failing", layout_sections_listing(82, 300), 777, true});
  run.push_back({"mixed", mixed_listing(81, 200)});
  const RunOptions options{.layout = ListingLayout::automatic};
  const RunRecord in_turn = run_in_turn(run, keywords(10), options);
  for (const std::size_t part : {300, 4096, 1 << 17}) {
    for (const std::size_t threads : {2, 8}) {
      const std::string what = "automatic layout, " + std::to_string(threads) +
                               " threads, parts of " + std::to_string(part);
      expect_same(run_side_by_side(run, keywords(10), options, runner(threads),
                                   threads, part),
                  in_turn, what);
      expect_same(run_side_by_side(run, keywords(10), options, runner(threads),
                                   threads, part, std::string::npos, true),
                  in_turn, what + ", whole listings");
    }
  }
  // An output that refuses bytes gets a prefix and stops the run.
  for (const std::size_t limit :
       {in_turn.output.size() / 3, in_turn.output.size() - 10}) {
    const RunRecord cut =
        run_side_by_side(run, keywords(10), options, runner(3), 3, 300, limit);
    EXPECT_FALSE(cut.written) << limit;
    EXPECT_EQ(in_turn.output.compare(0, cut.output.size(), cut.output), 0)
        << limit;
  }
}

TEST(ParallelConversion, RefusedOutputGetsAPrefix) {
  const std::vector<ListingInput> run = {{"a", mixed_listing(4, 500)},
                                         {"b", mixed_listing(5, 500)}};
  const std::string whole = run_in_turn(run, {}, {}).output;
  for (const std::size_t limit :
       {std::size_t{0}, std::size_t{1000}, whole.size() / 2, whole.size()}) {
    const RunRecord cut =
        run_side_by_side(run, {}, {}, runner(4), 4, 300, limit);
    EXPECT_EQ(cut.written, limit == whole.size()) << limit;
    EXPECT_LE(cut.output.size(), limit);
    EXPECT_EQ(whole.compare(0, cut.output.size(), cut.output), 0) << limit;
  }
}

TEST(ParallelConversion, RefusedOutputEndsWhereOneThreadStops) {
  // An output that takes the bytes up to a limit and refuses the rest, as a
  // file at its size limit: the listings before the one whose lines it
  // refused are told of as in turn, then that one, with the bytes of it
  // taken and the dropped lines of it told in the batches before (those
  // one thread told too), then nothing. Limits at each listing's end and a
  // byte either side, and inside a listing over many batches; by the
  // classic rules, whole listings (the large one converted alone, which
  // is one thread's conversion and tells what it came to) and the
  // inferred layout.
  const std::vector<ListingInput> run = {
      {"a", mixed_listing(21, 40)}, {"unopened", std::nullopt},
      {"b", mixed_listing(22, 30)}, {"large", mixed_listing(23, 2500)},
      {"c", mixed_listing(24, 50)}, {"unopened again", std::nullopt},
      {"d", mixed_listing(25, 20)}};
  constexpr std::size_t kLarge = 3;
  struct Mode {
    std::string name;
    RunOptions options;
    bool whole;
  };
  for (const Mode& mode :
       {Mode{"classic", {}, false}, Mode{"whole listings", {}, true},
        Mode{"inferred layout", {.layout = ListingLayout::automatic}, false}}) {
    std::vector<RunRecord> alone;
    std::vector<std::size_t> starts = {0};
    std::string output;
    for (const ListingInput& listing : run) {
      alone.push_back(run_in_turn({listing}, {}, mode.options));
      output += alone.back().output;
      starts.push_back(output.size());
    }
    std::vector<std::size_t> limits = {
        starts[kLarge] + 1000, (starts[kLarge] + starts[kLarge + 1]) / 2};
    for (const std::size_t start : starts) {
      for (const std::size_t limit : {start - 1, start, start + 1}) {
        if (start > 0 && limit < output.size()) limits.push_back(limit);
      }
    }
    for (const std::size_t limit : limits) {
      std::size_t refused = 0;
      while (starts[refused + 1] <= limit) ++refused;
      std::string before;
      for (std::size_t i = 0; i < refused; ++i) before += alone[i].reports;
      const ListingInput& listing = run[refused];
      for (const std::size_t threads : {2, 8}) {
        const std::string what = mode.name + ", " + std::to_string(threads) +
                                 " threads, limit " + std::to_string(limit);
        // Whole listings in parts that hold the small ones.
        const RunRecord cut =
            run_side_by_side(run, {}, mode.options, runner(threads), threads,
                             mode.whole ? 4096 : 300, limit, mode.whole, true);
        EXPECT_FALSE(cut.written) << what;
        EXPECT_EQ(cut.output, output.substr(0, limit)) << what;
        ASSERT_EQ(cut.reports.compare(0, before.size(), before), 0)
            << what << "\n"
            << cut.reports;
        const std::string rest = cut.reports.substr(before.size());
        if (mode.whole && refused == kLarge) {
          EXPECT_EQ(rest, run_in_turn({listing}, {}, mode.options,
                                      limit - starts[refused])
                              .reports)
              << what;
          continue;
        }
        const std::size_t last = rest.rfind('\n', rest.size() - 2) + 1;
        const std::string told = rest.substr(0, last);
        const auto told_lines = static_cast<std::size_t>(
            std::count(told.begin(), told.end(), '\n'));
        EXPECT_EQ(rest.substr(last),
                  listing.name + ": refused after " +
                      std::to_string(limit - starts[refused]) + ", " +
                      std::to_string(told_lines) + " told\n")
            << what;
        const std::string& reports = alone[refused].reports;
        const std::size_t counts_line =
            reports.rfind('\n', reports.size() - 2) + 1;
        EXPECT_LE(told.size(), counts_line) << what;
        EXPECT_EQ(reports.compare(0, told.size(), told), 0) << what;
      }
    }
  }
}

TEST(ParallelConversion, TasksInTurnAsThreads) {
  // The runner of hosts without threads: the same parts, one at a time.
  TasksInTurn in_turn_runner;
  const std::vector<ListingInput> run = {{"m", mixed_listing(6, 500)}};
  expect_same(run_side_by_side(run, keywords(10), {}, in_turn_runner, 6, 300),
              run_in_turn(run, keywords(10), {}), "tasks in turn");
}

TEST(RealListingsTest, SideBySideAsInTurn) {
  const fs::path folder = TOLVEK_SHARED_LISTINGS;
  if (!fs::is_directory(folder)) {
    GTEST_SKIP() << "no listings folder at " << folder;
  }
  std::vector<ListingInput> all;
  for (const std::vector<ListingInput>& one : listings_in(folder, "")) {
    all.push_back(one[0]);
    const RunRecord in_turn = run_in_turn(one, keywords(1000), {});
    for (const std::size_t part : {300, 4096}) {
      for (const std::size_t threads : {3, 16}) {
        expect_same(run_side_by_side(one, keywords(1000), {}, runner(threads),
                                     threads, part),
                    in_turn, one[0].name);
      }
    }
  }
  expect_same(run_side_by_side(all, keywords(10), {}, runner(8), 8, 4096),
              run_in_turn(all, keywords(10), {}), "all real listings");
}

TEST(RealListingsTest, InferredLayoutSideBySideAsInTurn) {
  // Every real listing and every listing of the layout scores, cut into
  // parts of every size the tests use, at every thread count, with
  // keywords, and with every column (line numbers among them).
  std::vector<std::vector<ListingInput>> runs =
      listings_in(TOLVEK_SHARED_LISTINGS, "");
  for (std::vector<ListingInput>& run :
       listings_in(TOLVEK_SHARED_LISTINGS "/../layouts/listings", "")) {
    runs.push_back(std::move(run));
  }
  if (runs.empty()) GTEST_SKIP() << "no shared listings";
  const RunOptions cases[] = {
      {.layout = ListingLayout::automatic},
      {.columns = parse_columns("source,line,name,size,date,downloads,index,"
                                "description,category")
                      .columns,
       .layout = ListingLayout::automatic},
  };
  for (const std::vector<ListingInput>& run : runs) {
    for (const RunOptions& options : cases) {
      const RunRecord in_turn = run_in_turn(run, keywords(1000), options);
      for (const std::size_t part : {64, 300, 4096}) {
        for (std::size_t threads = 1; threads <= 16; ++threads) {
          expect_same(run_side_by_side(run, keywords(1000), options,
                                       runner(threads), threads, part),
                      in_turn,
                      run[0].name + ", parts of " + std::to_string(part) +
                          ", " + std::to_string(threads) + " threads");
        }
      }
    }
  }
}

}  // namespace
}  // namespace tolvek
