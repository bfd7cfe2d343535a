// ConversionRun, the run both front ends drive: what comes before the
// listings, the source field (the name's bytes as given, never converted),
// and what it reports of each listing.

#include "run/conversion_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "conversion_helpers.h"
#include "encoding/code_pages.h"
#include "encoding/utf8_sink.h"
#include "keywords/keyword_list.h"
#include "listing/columns.h"
#include "memory_streams.h"
#include "replay.h"

namespace tolvek {
namespace {

using testing::bytes;
using testing::MemorySink;
using testing::MemorySource;

const CodePage* cp437() { return find_code_page(437); }

/// Two small listings, each a CP437 high byte, a continuation and a title;
/// the second would be read otherwise after the first's separator header.
const std::string kFirst =
    bytes("DwnLds: 0 | date: 01-01-93\nA.ZIP 1 | J\\x94rg\n        more\n");
const std::string kSecond = bytes("B.ZIP 2 two | M\\x81ller\nTitle\n");
const KeywordList kKeywords = {"TWO"};
const KeywordList kNoKeywords;

struct RunCase {
  std::string name;
  RunOptions options;
  std::vector<std::string> names;  ///< of the two listings
  std::string output;              ///< with `\xHH` for bytes
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

std::vector<RunCase> run_cases() {
  const std::string first = R"("A.ZIP","J\x94rg more","?")";
  const std::string second = R"("B.ZIP","two | M\x81ller","TWO")";
  const std::string first_utf8 = R"("A.ZIP","J\xC3\xB6rg more","?")";
  const std::string second_utf8 = R"("B.ZIP","two | M\xC3\xBCller","TWO")";
  const std::string header = R"("name","description","category")";
  const std::string source_header = R"("source",)" + header;
  return {
      {"records_alone_each_listing_afresh",
       {},
       {"a.bbs", "b.bbs"},
       first + "\n" + second + "\n"},
      {"header_once_and_no_mark_without_utf8",
       {.header = true, .byte_order_mark = true},
       {"a.bbs", "b.bbs"},
       header + "\n" + first + "\n" + second + "\n"},
      {"source_field_per_line",
       {.header = true, .source_column = true},
       {"a.bbs", "dir/b.bbs"},
       source_header + "\n\"a.bbs\"," + first + "\n\"dir/b.bbs\"," + second +
           "\n"},
      {"utf8_with_mark_first",
       {.utf8_page = cp437(), .header = true, .byte_order_mark = true},
       {"a.bbs", "b.bbs"},
       R"(\xEF\xBB\xBF)" + header + "\n" + first_utf8 + "\n" + second_utf8 +
           "\n"},
      // The name is not listing text: its bytes go out as given, a UTF-8
      // name and a CP437 byte alike, converted or not.
      {"name_bytes_as_given_without_utf8",
       {.source_column = true},
       {R"(J\xC3\xB6rg.bbs)", R"(\x94.bbs)"},
       R"("J\xC3\xB6rg.bbs",)" + first + "\n" + R"("\x94.bbs",)" + second +
           "\n"},
      {"name_bytes_as_given_under_utf8",
       {.utf8_page = cp437(), .source_column = true},
       {R"(J\xC3\xB6rg.bbs)", R"(\x94.bbs)"},
       R"("J\xC3\xB6rg.bbs",)" + first_utf8 + "\n" + R"("\x94.bbs",)" +
           second_utf8 + "\n"},
      {"name_quotes_and_control_bytes_made_fit",
       {.utf8_page = cp437(), .source_column = true},
       {R"(say "hi".bbs)", R"(tab\x09and\x1B.bbs)"},
       R"("say 'hi'.bbs",)" + first_utf8 + "\n" + R"("tab and .bbs",)" +
           second_utf8 + "\n"},
      // Chosen columns; --source puts the source in front of them unless
      // they place it, and the header names them all.
      {"columns_with_source_in_front_and_header",
       {.header = true,
        .columns = parse_columns("name,size").columns,
        .source_column = true},
       {"a.bbs", "b.bbs"},
       R"("source","name","size")"
       "\n"
       R"("a.bbs","A.ZIP","")"
       "\n"
       R"("b.bbs","B.ZIP","2")"
       "\n"},
      {"columns_place_the_source_under_utf8",
       {.utf8_page = cp437(),
        .header = true,
        .columns = parse_columns("size,source,description").columns,
        .source_column = true},
       {R"(J\xC3\xB6rg.bbs)", R"(say "\x94".bbs)"},
       R"("size","source","description")"
       "\n"
       R"("","J\xC3\xB6rg.bbs","J\xC3\xB6rg more")"
       "\n"
       R"("2","say '\x94'.bbs","two | M\xC3\xBCller")"
       "\n"},
      {"source_last_under_utf8",
       {.utf8_page = cp437(),
        .columns = parse_columns("category,source").columns},
       {"a.bbs", R"(\x94.bbs)"},
       R"("?","a.bbs")"
       "\n"
       R"("TWO","\x94.bbs")"
       "\n"},
      {"source_only_under_utf8",
       {.utf8_page = cp437(), .columns = parse_columns("source").columns},
       {"a.bbs", "b.bbs"},
       "\"a.bbs\"\n\"b.bbs\"\n"},
  };
}

class ConversionRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(ConversionRunTest, WritesWhatTheOptionsAskFor) {
  const RunCase& c = GetParam();
  // The same bytes whether the output is held back or not.
  for (const bool hold : {false, true}) {
    SCOPED_TRACE(hold ? "held" : "as each listing ends");
    MemorySink sink;
    RunOptions options = c.options;
    options.hold_output = hold;
    ConversionRun run(sink, kKeywords, options);
    ASSERT_EQ(run.begin(), RunStart::started);
    const std::string listings[] = {kFirst, kSecond};
    for (std::size_t i = 0; i < 2; ++i) {
      MemorySource source(listings[i]);
      const ListingResult result = run.convert(bytes(c.names[i]), source);
      EXPECT_EQ(result.counts.entries, 1U) << i;
      EXPECT_FALSE(result.read_failed || result.write_failed ||
                   result.out_of_memory)
          << i;
    }
    EXPECT_EQ(run.write_held(), HeldOutput::written);
    EXPECT_EQ(sink.bytes(), bytes(c.output));
  }
}

INSTANTIATE_TEST_SUITE_P(Options, ConversionRunTest,
                         ::testing::ValuesIn(run_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(ConversionRun, SourceFieldOnceAtTheStartOfEveryLineOverManyBlocks) {
  // Lines long and many enough to cross the blocks the output is written in.
  std::string listing;
  for (int n = 0; n < 20000; ++n) {
    listing += 'F';
    listing += std::to_string(n);
    listing += ".ZIP 1 Caf\x82 ";
    listing.append(static_cast<std::size_t>(n % 97), 'x');
    listing += '\n';
  }
  const std::string name = "J\xC3\xB6rg.bbs";
  std::string expected;
  {
    MemorySink converted;
    Utf8Sink utf8(converted, *cp437());
    const std::string plain = testing::convert(listing);
    utf8.write(plain.data(), plain.size());
    for (std::size_t at = 0; at < converted.bytes().size();) {
      const std::size_t end = converted.bytes().find('\n', at) + 1;
      expected += "\"" + name + "\"," + converted.bytes().substr(at, end - at);
      at = end;
    }
  }
  MemorySink sink;
  ConversionRun run(sink, kNoKeywords,
                    {.utf8_page = cp437(), .source_column = true});
  ASSERT_EQ(run.begin(), RunStart::started);
  MemorySource source(listing, 4093);
  run.convert(name, source);
  EXPECT_TRUE(sink.bytes() == expected);
}

TEST(ConversionRun, ReportsEachListingAndGoesOnAfterAReadError) {
  MemorySink sink;
  ConversionRun run(sink, kKeywords, {});
  ASSERT_EQ(run.begin(), RunStart::started);
  testing::DroppedLineRecorder dropped;
  MemorySource failing(kSecond, 5, /*fail_at_end=*/true);
  const ListingResult broken = run.convert("b.bbs", failing, &dropped);
  EXPECT_TRUE(broken.read_failed);
  EXPECT_FALSE(broken.write_failed);
  EXPECT_EQ(broken.counts.lines, 2U);
  EXPECT_EQ(broken.counts.dropped, 1U);
  EXPECT_EQ(dropped.lines, (std::vector<testing::DroppedLine>{{2, "Title"}}));
  MemorySource whole(kFirst);
  const ListingResult next = run.convert("a.bbs", whole);
  EXPECT_FALSE(next.read_failed);
  EXPECT_EQ(next.counts.lines, 3U);
  EXPECT_EQ(sink.bytes(), bytes("\"B.ZIP\",\"two | M\\x81ller\",\"TWO\"\n"
                                "\"A.ZIP\",\"J\\x94rg more\",\"?\"\n"));
}

TEST(ConversionRun, LayoutChosenForEveryListingOfTheRun) {
  // Entries set off by a TAB: the classic rules see no entry; the layout
  // mode reads them, by both ways the source field can be written.
  const std::string listing = bytes(
      "TOOLS.ZIP\tDisk tools\nJ\x94RG.ARC\tM\x81ller utilities\n"
      "        for the disk\n");
  struct Case {
    const char* name;
    RunOptions options;
    std::string output;  ///< with `\xHH` for bytes
  };
  const Case cases[] = {
      {"classic", {.source_column = true}, ""},
      {"auto",
       {.source_column = true, .layout = ListingLayout::automatic},
       R"("a.bbs","TOOLS.ZIP","Disk tools","?")"
       "\n"
       R"("a.bbs","J\x94RG.ARC","M\x81ller utilities for the disk","?")"
       "\n"},
      {"auto under utf8",
       {.utf8_page = cp437(),
        .source_column = true,
        .layout = ListingLayout::automatic},
       R"("a.bbs","TOOLS.ZIP","Disk tools","?")"
       "\n"
       R"("a.bbs","J\xC3\xB6RG.ARC","M\xC3\xBCller utilities for the disk","?")"
       "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySink sink;
    ConversionRun run(sink, kNoKeywords, c.options);
    ASSERT_EQ(run.begin(), RunStart::started);
    for (int twice = 0; twice < 2; ++twice) {
      MemorySource source(listing);
      const ListingResult result = run.convert("a.bbs", source);
      EXPECT_EQ(result.counts.lines, 3U);
    }
    EXPECT_EQ(sink.bytes(), bytes(c.output + c.output));
  }
}

TEST(ConversionRun, EveryListingAsIfAloneWhateverCameBefore) {
  // The buffers a run keeps from one listing to the next hold the last
  // listing's bytes: a short listing after a long one, one without a final
  // LF, and one whose read fails must each come out as in a run of its own.
  std::string long_listing;
  for (int i = 0; i < 3000; ++i) {
    long_listing += "F" + std::to_string(i) + ".ZIP  1" +
                    std::to_string(i % 97) + "  12-01-93  \"Quoted\" text " +
                    std::to_string(i) + "\r\n";
    if (i % 7 == 0) long_listing += "            more of it\r\n";
  }
  const std::string short_listing = "S.ZIP  12  short one\n   cont";
  for (const ListingLayout layout :
       {ListingLayout::classic, ListingLayout::automatic}) {
    SCOPED_TRACE(layout == ListingLayout::classic ? "classic" : "auto");
    const RunOptions options{.layout = layout};
    // A listing read in odd chunks; with `fail_at`, its read fails there.
    const auto source_of = [](const std::string& listing, std::size_t fail_at) {
      return MemorySource(fail_at != 0 ? listing.substr(0, fail_at) : listing,
                          1000, fail_at != 0);
    };
    const auto alone = [&](const std::string& listing, std::size_t fail_at) {
      MemorySink sink;
      ConversionRun run(sink, kNoKeywords, options);
      EXPECT_EQ(run.begin(), RunStart::started);
      MemorySource source = source_of(listing, fail_at);
      run.convert("a.bbs", source);
      return sink.bytes();
    };
    MemorySink sink;
    ConversionRun run(sink, kNoKeywords, options);
    ASSERT_EQ(run.begin(), RunStart::started);
    std::string expected;
    const std::pair<const std::string*, std::size_t> order[] = {
        {&long_listing, 0},  {&short_listing, 0}, {&long_listing, 4096},
        {&short_listing, 0}, {&long_listing, 0},
    };
    for (const auto& [listing, fail_at] : order) {
      MemorySource source = source_of(*listing, fail_at);
      run.convert("a.bbs", source);
      expected += alone(*listing, fail_at);
    }
    EXPECT_EQ(sink.bytes(), expected);
    EXPECT_FALSE(alone(short_listing, 0).empty());
  }
}

TEST(ConversionRun, RefusedOutput) {
  struct Case {
    const char* name;
    RunOptions options;
    std::size_t limit;  ///< bytes the output takes
    RunStart start;
  };
  const Case cases[] = {
      {"mark refused",
       {.utf8_page = cp437(), .byte_order_mark = true},
       2,
       RunStart::write_failed},
      {"header refused", {.header = true}, 10, RunStart::write_failed},
      {"header refused under utf8",
       {.utf8_page = cp437(), .header = true},
       10,
       RunStart::write_failed},
      {"listing refused", {.header = true}, 40, RunStart::started},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySink sink(c.limit);
    ConversionRun run(sink, kKeywords, c.options);
    ASSERT_EQ(run.begin(), c.start);
    if (c.start != RunStart::started) continue;
    MemorySource source(kFirst);
    EXPECT_TRUE(run.convert("a.bbs", source).write_failed);
  }
}

/// A listing of `entries` entries, each line naming `tag`, with a
/// continuation line now and then; its output is about 40 bytes an entry.
std::string numbered_listing(int entries, const std::string& tag) {
  std::string listing;
  for (int i = 0; i < entries; ++i) {
    listing += tag + std::to_string(i) + ".ZIP  1" + std::to_string(i % 89) +
               "  J\x94rg's text " + std::to_string(i) + "\r\n";
    if (i % 5 == 0) listing += "            more of it\r\n";
  }
  return listing;
}

/// Collects everything written, and where each write ended.
class WriteEnds final : public ByteSink {
 public:
  bool write(const char* data, std::size_t size) override {
    bytes_.append(data, size);
    ends_.push_back(bytes_.size());
    return true;
  }
  [[nodiscard]] const std::string& bytes() const { return bytes_; }
  [[nodiscard]] const std::vector<std::size_t>& ends() const { return ends_; }

 private:
  std::string bytes_;
  std::vector<std::size_t> ends_;
};

TEST(ConversionRun, HeldOutputReachesTheSinkAsItWouldUnheld) {
  // Held back, the output is at every moment a part of what the run writes
  // unheld, all of it once write_held() is called, in far fewer writes,
  // each ending where one of the unheld run ends: listings long enough to
  // be written in the middle, and enough of them to pass the held
  // megabyte, write at their own points as they would alone. Under UTF-8
  // with the source field nothing is held.
  const std::string short_listing = numbered_listing(20, "S");
  const std::string medium_listing = numbered_listing(1200, "M");
  const std::string long_listing = numbered_listing(5000, "L");
  std::vector<const std::string*> order;
  for (int i = 0; i < 120; ++i) {
    if (i % 20 == 2 || i == 90 || i == 91) {
      order.push_back(&long_listing);
    } else {
      order.push_back(i >= 40 && i < 70 ? &medium_listing : &short_listing);
    }
  }
  struct Case {
    const char* name;
    RunOptions options;
    bool held;
    /// The writes are the run's own, not cut in chunks by the conversion
    /// to UTF-8.
    bool whole_writes = true;
  };
  const Case cases[] = {
      {"classic", {}, true},
      {"source", {.source_column = true}, true},
      {"utf8", {.utf8_page = cp437()}, true, false},
      {"utf8 with source",
       {.utf8_page = cp437(), .source_column = true},
       false},
      {"columns with source",
       {.columns = parse_columns("line,name,source,description").columns},
       true},
      {"auto",
       {.source_column = true, .layout = ListingLayout::automatic},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteEnds unheld_sink;
    WriteEnds held_sink;
    ConversionRun unheld(unheld_sink, kNoKeywords, c.options);
    RunOptions options = c.options;
    options.hold_output = true;
    ConversionRun held(held_sink, kNoKeywords, options);
    ASSERT_EQ(unheld.begin(), RunStart::started);
    ASSERT_EQ(held.begin(), RunStart::started);
    std::size_t i = 0;
    for (const std::string* listing : order) {
      SCOPED_TRACE(i);
      MemorySource a(*listing, 1000);
      MemorySource b(*listing, 1000);
      unheld.convert("a.bbs", a);
      EXPECT_FALSE(held.convert("a.bbs", b).write_failed);
      const std::string& all = unheld_sink.bytes();
      const std::string& part = held_sink.bytes();
      ASSERT_TRUE(all.starts_with(part));
      if (!c.held) {
        EXPECT_EQ(part.size(), all.size());
      }
      if (++i % 37 == 0) {
        EXPECT_EQ(held.write_held(), HeldOutput::written);
        ASSERT_EQ(part, all);
      }
    }
    EXPECT_EQ(held.write_held(), HeldOutput::written);
    EXPECT_EQ(held.write_held(), HeldOutput::written);
    EXPECT_EQ(held_sink.bytes(), unheld_sink.bytes());
    EXPECT_GT(held_sink.bytes().size(), ConversionRun::kHeldOutput);
    const std::vector<std::size_t>& ends = unheld_sink.ends();
    for (const std::size_t end : held_sink.ends()) {
      if (!c.whole_writes) break;
      EXPECT_TRUE(std::binary_search(ends.begin(), ends.end(), end)) << end;
    }
    if (c.held) {
      EXPECT_LT(held_sink.ends().size(), ends.size() / 2);
    }
  }
}

TEST(ConversionRun, HeldOutputRefusedTellsWhoseLinesItMet) {
  // Listings A, B and C held back, or A held and a long listing written in
  // its middle: a refusal in the lines of a listing before the last one
  // says so, so that the caller can tell the run as having ended there.
  const std::string a = numbered_listing(20, "A");
  const std::string b = numbered_listing(30, "B");
  const std::string c = numbered_listing(40, "C");
  const std::string long_listing = numbered_listing(5000, "L");
  const auto size_of = [](const std::string& listing) {
    MemorySink sink;
    ConversionRun run(sink, kNoKeywords, {});
    EXPECT_EQ(run.begin(), RunStart::started);
    MemorySource source(listing);
    run.convert("a.bbs", source);
    return sink.bytes().size();
  };
  const std::size_t ab = size_of(a) + size_of(b);
  const std::size_t abc = ab + size_of(c);
  struct Case {
    const char* name;
    std::size_t limit;
    HeldOutput held;
  };
  const Case cases[] = {
      {"in the first", size_of(a) - 1, HeldOutput::earlier_refused},
      {"in the second", ab - 1, HeldOutput::earlier_refused},
      {"right after the second", ab, HeldOutput::last_refused},
      {"in the last", abc - 1, HeldOutput::last_refused},
      {"none", abc, HeldOutput::written},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    MemorySink sink(k.limit);
    ConversionRun run(sink, kNoKeywords, {.hold_output = true});
    ASSERT_EQ(run.begin(), RunStart::started);
    for (const std::string* listing : {&a, &b, &c}) {
      MemorySource source(*listing);
      EXPECT_FALSE(run.convert("a.bbs", source).write_failed);
    }
    EXPECT_EQ(sink.bytes(), "");
    EXPECT_EQ(run.write_held(), k.held);
  }
  for (const bool in_the_first : {true, false}) {
    SCOPED_TRACE(in_the_first ? "long one, in the first"
                              : "long one, in its own");
    MemorySink sink(in_the_first ? size_of(a) - 1 : size_of(a) + 1000);
    ConversionRun run(sink, kNoKeywords, {.hold_output = true});
    ASSERT_EQ(run.begin(), RunStart::started);
    MemorySource first(a);
    EXPECT_FALSE(run.convert("a.bbs", first).write_failed);
    MemorySource second(long_listing);
    const ListingResult result = run.convert("b.bbs", second);
    EXPECT_TRUE(result.write_failed);
    EXPECT_EQ(result.earlier_write_failed, in_the_first);
    EXPECT_LT(result.counts.lines, 5000U);
  }
}

}  // namespace
}  // namespace tolvek
