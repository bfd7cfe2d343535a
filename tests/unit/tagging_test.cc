// Choosing a record's category from the keyword list.

#include "keywords/tagging.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "conversion_helpers.h"
#include "keywords/keyword_index.h"
#include "padded_copy.h"
#include "plain_tagging.h"

namespace tolvek {
namespace {

using testing::bytes;

/// `record` with `category`, when there is one, as its third field.
std::string tagged(const std::string& record,
                   std::optional<std::string_view> category) {
  // The record already ends in the comma before its third field, so only the quoted category is
  // added. Quotes inside it are not doubled: the keyword ZIP" gives "ZIP"". No category adds
  // nothing, while an empty one adds a pair of quotes.
  if (!category) return record;
  return record + "\"" + std::string(*category) + "\"";
}

struct TaggingCase {
  const char* name;
  KeywordList keywords;
  std::string record;
  // The first pass starts at the record's first comma, that comma included, even when it lies
  // inside the name: for "A,B.ZIP" the keyword A, is missed and B.ZIP is found. Only when no
  // keyword matches there is the name searched. A match in the first pass is written without its
  // leading spaces, so " SHOOT" gives SHOOT and " " gives an empty category.
  std::string description_first;  // the record after tagging description first
  // One search over all of the record, in which the order of the keyword list decides: with GAME
  // before SHOOT, GAME wins through the name. Leading spaces are kept here, so " SHOOT" is written
  // with its space.
  std::string whole_record;       // the record after tagging it whole
};

TEST(TagRecord, BothVariants) {
  const std::string game = R"("GAME.ZIP","A shoot-em-up",)";
  const TaggingCase cases[] = {
      {"no keywords", {}, game, game, game},
      {"nothing matches", {"DOOR", "UTIL"}, game, game, game},
      {"description beats an earlier keyword in the name only",
       {"GAME", "SHOOT"},
       game,
       game + R"("SHOOT")",
       game + R"("GAME")"},
      {"name searched when the description has nothing",
       {"GAME", "DOOR"},
       game,
       game + R"("GAME")",
       game + R"("GAME")"},
      {"keyword in name and description",
       {"ZIP", "GAME"},
       R"("GAME.ZIP","Zip tools",)",
       R"("GAME.ZIP","Zip tools","ZIP")",
       R"("GAME.ZIP","Zip tools","ZIP")"},
      {"lower-case keyword never matches", {"shoot", "game"}, game, game, game},
      {"name longer than sixteen bytes, keyword across its comma",
       {"ZIP\",\"A", "TOOLS"},
       R"("A-VERY-LONG-NAME.ZIP","A tools disk",)",
       R"("A-VERY-LONG-NAME.ZIP","A tools disk","TOOLS")",
       R"("A-VERY-LONG-NAME.ZIP","A tools disk","ZIP","A")"},
      {"name alone searched, keyword across its comma",
       {"ZIP\",\"A"},
       R"("A.ZIP","A tools disk",)",
       R"("A.ZIP","A tools disk","ZIP","A")",
       R"("A.ZIP","A tools disk","ZIP","A")"},
      {"record upper-cased, keyword not",
       {"SHOOT-EM"},
       game,
       game + R"("SHOOT-EM")",
       game + R"("SHOOT-EM")"},
      {"empty keyword matches in the first pass",
       {"GAME", "", "SHOOT"},
       game,
       game + R"("")",
       game + R"("GAME")"},
      {"leading spaces dropped only in the loop",
       {" SHOOT"},
       game,
       game + R"("SHOOT")",
       game + R"(" SHOOT")"},
      {"all-space keyword gives an empty category in the loop",
       {" "},
       game,
       game + R"("")",
       game + R"(" ")"},
      {"trailing spaces must follow and are written",
       {"A ", "UP "},
       game,
       game + R"("A ")",
       game + R"("A ")"},
      {"trailing space that does not occur", {"UP "}, game, game, game},
      {"keyword across the field quotes",
       {"ZIP\""},
       game,
       game + R"("ZIP"")",
       game + R"("ZIP"")"},
      {"comma in the name starts the first pass",
       {"A,", "B.ZIP"},
       R"("A,B.ZIP","tools",)",
       R"("A,B.ZIP","tools","B.ZIP")",
       R"("A,B.ZIP","tools","A,")"},
      {"empty description searched as quotes and commas",
       {",\"\",", "X"},
       R"("X.ZIP","",)",
       R"("X.ZIP","",","",")",
       R"("X.ZIP","",","",")"},
      {"high bytes compared exactly",
       {bytes("\\xC1"), bytes("\\xE1ETA")},
       bytes("\"B.ZIP\",\"v1 \\xE1eta \\xE1\","),
       bytes("\"B.ZIP\",\"v1 \\xE1eta \\xE1\",\"\\xE1ETA\""),
       bytes("\"B.ZIP\",\"v1 \\xE1eta \\xE1\",\"\\xE1ETA\"")},
  };
  for (const TaggingCase& c : cases) {
    // The index, with its table and through failure links, and the plain
    // scan that it stands in for.
    const KeywordIndex with_table(c.keywords);
    const KeywordIndex with_links(c.keywords, 0);
    const std::pair<TagVariant, const std::string*> variants[] = {
        {TagVariant::description_first, &c.description_first},
        {TagVariant::whole_record, &c.whole_record}};
    for (const auto& [variant, expected] : variants) {
      const char* const which = variant == TagVariant::description_first
                                    ? " (description first)"
                                    : " (whole record)";
      // Read in place with padding behind it, as the converter reads its
      // records; the padding is commas, none of which may count.
      const testing::PaddedCopy padded(c.record, ',');
      for (const KeywordIndex* index : {&with_table, &with_links}) {
        EXPECT_EQ(tagged(c.record, tag_record(padded.text(), *index, variant)),
                  *expected)
            << c.name << which;
      }
      EXPECT_EQ(tagged(c.record, testing::plain_tag_record(c.record, c.keywords,
                                                           variant)),
                *expected)
          << c.name << which << ", plain scan";
    }
  }
}

// Both entries have GAME in the name and SHOOT in the description, with GAME first in the list.
// The first gets SHOOT, as description first gives, and the last gets GAME, as a search of the
// whole record gives.
TEST(TagRecord, LastRecordOfAListingIsTaggedAtEndOfInput) {
  const std::string listing =
      "GAME.ZIP  120345  03-11-93  A shoot-em-up\r\n"
      "                            for two players\r\n"
      "GAME2.ZIP  120345  03-11-93  A shoot-em-up\r\n";
  EXPECT_EQ(testing::convert(listing, {"GAME", "SHOOT"}),
            "\"GAME.ZIP\",\"A shoot-em-up for two players\",\"SHOOT\"\n"
            "\"GAME2.ZIP\",\"A shoot-em-up\",\"GAME\"\n");
}

TEST(TagRecord, SearchesTheWholeOfALongRecord) {
  std::string listing = "LONG.ZIP 1 start\n";
  // The indent makes each line a continuation of LONG.ZIP, so more than 18000 bytes of description
  // come before the keyword's only occurrence.
  for (int i = 0; i < 20; ++i) listing += "  " + std::string(900, 'x') + "\n";
  listing += "            needle\nNEXT.ZIP 1 next\n";
  const std::string csv = testing::convert(listing, {"NEEDLE"});
  // Matching from the description's last word to the next record's name shows that the tail was
  // kept and the category follows it directly.
  EXPECT_NE(csv.find("needle\",\"NEEDLE\"\n\"NEXT.ZIP\""), std::string::npos);
  // NEXT.ZIP matches no keyword, so its category is the question mark; the four bytes are two
  // quotes, the mark and the newline.
  EXPECT_EQ(csv.substr(csv.size() - 4), "\"?\"\n");
}

}  // namespace
}  // namespace tolvek
