// Replays saved inputs through the checks of the fuzz targets
// (tests/support/invariants.h) in the ordinary test build, so that every input
// that once broke the converter stays in the suite, and the invariants are
// checked on every run, not only while fuzzing:
// - every file of tests/fixtures/fuzz-regressions/, where fuzz/run_fuzzers.sh
//   puts each finding (none is fine);
// - the seed corpora in fuzz/corpus/;
// - the real listings in ../shared, with and without their keyword file,
//   when they are there.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion_helpers.h"
#include "invariants.h"

namespace tolvek {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& file) {
  const std::optional<std::string> bytes = testing::read_file(file.string());
  EXPECT_TRUE(bytes.has_value()) << "cannot read " << file;
  return bytes.value_or("");
}

/// Every saved input through both targets' checks: a finding of one target
/// is harmless input for the other.
void replay_all(const std::vector<fs::path>& files) {
  for (const fs::path& file : files) {
    const std::string input = contents(file);
    EXPECT_EQ(testing::check_conversion_input(input), "") << file;
    EXPECT_EQ(testing::check_keyword_file(input), "") << file;
  }
}

const fs::path kFixtures = TOLVEK_FIXTURES_DIR;

TEST(FuzzRegressions, EverySavedFindingPassesTheChecks) {
  replay_all(testing::files_below(kFixtures / "fuzz-regressions"));
}

TEST(FuzzRegressions, TheSeedCorporaPassTheChecks) {
  const std::vector<fs::path> seeds = testing::files_below(
      kFixtures.parent_path().parent_path() / "fuzz" / "corpus");
  ASSERT_FALSE(seeds.empty()) << "no seed corpus found beside the tests";
  replay_all(seeds);
}

TEST(FuzzRegressions, RealListingsPassTheChecks) {
  const fs::path listings = TOLVEK_SHARED_LISTINGS;
  if (!fs::is_directory(listings)) GTEST_SKIP() << "no " << listings;
  const std::string keyword_file = contents(listings / "expected/tolvek.key");
  const KeywordList keywords = testing::keywords_from(keyword_file);
  ASSERT_FALSE(keywords.empty());
  EXPECT_EQ(testing::check_keyword_file(keyword_file), "");
  for (const auto& entry : fs::directory_iterator(listings)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".md") {
      continue;
    }
    const std::string listing = contents(entry.path());
    EXPECT_EQ(testing::check_conversion(listing, {}), "") << entry.path();
    EXPECT_EQ(testing::check_conversion(listing, keywords), "")
        << entry.path() << " with keywords";
  }
}

/// The checks themselves must see a broken output line, or they would pass
/// whatever the converter wrote.
TEST(FuzzRegressions, TheLineCheckRejectsMalformedLines) {
  const KeywordList keywords = {" ARC", "ZIP\""};
  for (const std::string_view line :
       {R"("A.ZIP","desc")", R"("A.ZIP","desc",?)", R"(A.ZIP","desc","?")",
        R"("A.ZIP","de"sc","?")", R"("A.ZIP","desc","GAME")",
        R"("A.ZIP","desc","?)", R"("A.ZIP""desc","?")", R"("A.ZIP","","ZIP"")",
        ""}) {
    EXPECT_NE(testing::check_output_line(line, keywords), "") << line;
  }
  for (const std::string_view line :
       {R"("A.ZIP","desc","?")", R"("A.ZIP","desc"," ARC")",
        R"("A.ZIP","desc","ARC")", R"("A.ZIP","","ZIP'")"}) {
    EXPECT_EQ(testing::check_output_line(line, keywords), "") << line;
  }
  EXPECT_NE(testing::check_output_line(R"("A.ZIP","desc","ARC")", {}), "");
}

}  // namespace
}  // namespace tolvek
