// The keyword index against the plain scan it stands in for, on many
// generated keyword lists and records.

#include "keywords/keyword_index.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "keywords/keyword_prefilter.h"
#include "keywords/tagging.h"
#include "padded_copy.h"
#include "plain_tagging.h"
#include "scan/text_bytes.h"

namespace tolvek {
namespace {

/// Random strings over a small alphabet, so that keywords overlap, repeat,
/// nest and straddle the record's quotes and commas often. It holds a lower
/// case letter, a space, a quote, a comma and a CP437 byte.
class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  std::string text(std::size_t max_length) {
    static constexpr char kAlphabet[] = "ABCab ,\"\xE1Z";
    std::string out(pick(max_length + 1), ' ');
    for (char& byte : out) byte = kAlphabet[pick(sizeof kAlphabet - 1)];
    return out;
  }

  std::size_t pick(std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
  }

 private:
  std::mt19937 random_;
};

/// The pending record "NAME","DESCRIPTION",
std::string record_of(const std::string& name, const std::string& description) {
  std::string record = "\"";
  record.append(name).append("\",\"").append(description).append("\",");
  return record;
}

void expect_same_as_plain_scan(const KeywordList& keywords,
                               const std::string& record) {
  const KeywordIndex prefiltered(keywords);
  const KeywordIndex with_table(keywords, KeywordIndex::kDefaultTableLimit,
                                false);
  const KeywordIndex with_links(keywords, 0, false);
  // The prefilter reads 32 bytes at a time where the processor can; the
  // kernel that reads 16 must give the same answers.
  KeywordPrefilter wide;
  KeywordPrefilter narrow;
  const bool both_kernels =
      wide.build(keywords) && narrow.build(keywords, /*wide=*/false);
  for (const TagVariant variant :
       {TagVariant::description_first, TagVariant::whole_record}) {
    const std::optional<std::string_view> expected =
        testing::plain_tag_record(record, keywords, variant);
    // Read in place with bytes behind it that would complete keywords.
    for (const char filler : {'A', ','}) {
      const testing::PaddedCopy padded(record, filler);
      for (const KeywordIndex* index :
           {&prefiltered, &with_table, &with_links}) {
        ASSERT_EQ(tag_record(padded.text(), *index, variant), expected)
            << "record " << record << " description first "
            << (variant == TagVariant::description_first) << " prefilter "
            << index->prefiltered() << " table " << (index == &with_table)
            << " padding " << filler;
      }
      if (both_kernels) {
        const std::size_t comma = record.find(',');
        ASSERT_EQ(narrow.first_match(padded.text(), comma),
                  wide.first_match(padded.text(), comma))
            << "record " << record << " padding " << filler;
        ASSERT_EQ(narrow.first_match(padded.text()),
                  wide.first_match(padded.text()))
            << "record " << record << " padding " << filler;
      }
    }
  }
}

TEST(KeywordIndex, AgreesWithThePlainScanOnSmallCases) {
  Generator generate(20261222);
  for (int round = 0; round < 20000; ++round) {
    KeywordList keywords(generate.pick(8));
    for (std::string& keyword : keywords) keyword = generate.text(4);
    expect_same_as_plain_scan(keywords,
                              record_of(generate.text(6), generate.text(12)));
  }
}

// Up to the most keywords the prefilter takes, over records long enough for
// several blocks of sixteen bytes and a tail of every length.
TEST(KeywordIndex, AgreesWithThePlainScanUpToSixteenKeywords) {
  Generator generate(16);
  for (int round = 0; round < 4000; ++round) {
    KeywordList keywords(1 + generate.pick(KeywordPrefilter::kMaxKeywords));
    for (std::string& keyword : keywords) keyword = generate.text(5);
    const std::string record = record_of(generate.text(10), generate.text(90));
    expect_same_as_plain_scan(keywords, record);
  }
  if (KeywordPrefilter::available()) {
    const KeywordList sixteen(16, "AB");
    const KeywordList seventeen(17, "AB");
    EXPECT_TRUE(KeywordIndex(sixteen).prefiltered());
    EXPECT_FALSE(KeywordIndex(seventeen).prefiltered());
  }
}

TEST(KeywordIndex, AgreesWithThePlainScanOnLargeLists) {
  Generator generate(7);
  for (int round = 0; round < 50; ++round) {
    KeywordList keywords(1000);
    for (std::string& keyword : keywords) {
      keyword = generate.text(9);
      if (keyword.empty()) keyword.push_back('Z');  // not the empty one
    }
    for (int record = 0; record < 20; ++record) {
      expect_same_as_plain_scan(
          keywords, record_of(generate.text(12), generate.text(200)));
    }
  }
}

// So many keywords that their states do not fit in 16 bits: the table of
// 64-bit entries.
TEST(KeywordIndex, AgreesWithThePlainScanWithWideTableEntries) {
  Generator generate(70000);
  KeywordList keywords(70000);
  for (std::string& keyword : keywords) {
    // At least five bytes and no lower-case letter: nearly all distinct and
    // able to occur, each a state of its own.
    while (keyword.size() < 5) keyword.append(generate.text(8));
    for (char& byte : keyword) byte = to_upper_ascii(byte);
  }
  for (int record = 0; record < 30; ++record) {
    expect_same_as_plain_scan(keywords,
                              record_of(generate.text(12), generate.text(150)));
  }
}

TEST(KeywordIndex, FirstMatchTable) {
  struct Case {
    const char* name;
    KeywordList keywords;
    std::string text;
    std::size_t expected;
  };
  const std::size_t none = KeywordIndex::kNoKeyword;
  const Case cases[] = {
      {"no keywords", {}, "ANY", none},
      {"earliest in list order, not in the text", {"ZZ", "B", "A"}, "AB", 1},
      {"suffix of a longer partial match", {"ABD", "BC"}, "ABC", 1},
      {"keyword inside another", {"XABCX", "ABC"}, "XABCY", 1},
      {"duplicate keywords: the first", {"Q", "A", "A"}, "A", 1},
      {"empty keyword always occurs", {"A", ""}, "", 1},
      {"empty keyword beaten by an earlier one", {"A", ""}, "a", 0},
      {"text upper-cased", {"GAME"}, "game", 0},
      {"lower-case keyword never occurs", {"game", "X"}, "game", none},
      {"high bytes are not folded", {"\xC1"}, "\xE1", none},
      {"bytes beyond the keywords' alphabet",
       {"AB"},
       "A\x01\xFF"
       "B",
       none},
  };
  for (const Case& c : cases) {
    const testing::PaddedCopy text(c.text);
    EXPECT_EQ(KeywordIndex(c.keywords).first_match(text.text()), c.expected)
        << c.name;
    EXPECT_EQ(KeywordIndex(c.keywords, KeywordIndex::kDefaultTableLimit, false)
                  .first_match(text.text()),
              c.expected)
        << c.name << " (table)";
    EXPECT_EQ(KeywordIndex(c.keywords, 0).first_match(text.text()), c.expected)
        << c.name << " (failure links)";
  }
}

}  // namespace
}  // namespace tolvek
