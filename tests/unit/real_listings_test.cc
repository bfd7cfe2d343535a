// Real listings from public archives, converted in memory and compared byte
// for byte with their expected CSV. Skipped when the folder is not there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "conversion_helpers.h"
#include "keywords/keyword_file.h"
#include "memory_streams.h"
#include "output_difference.h"

namespace tolvek {
namespace {

namespace fs = std::filesystem;
using testing::convert;
using testing::describe_difference;
using testing::read_file;

/// The listings in `folder` that have an expected output beside them, as
/// file names, sorted.
std::vector<std::string> listings_with_expected_output(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(folder, error)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    if (fs::is_regular_file(folder / "expected" / (name + ".csv"))) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

/// Converts every listing of the folder and compares the result with its
/// expected output `expected/NAME` + `suffix`.
void expect_expected_output(const std::string& suffix,
                            const KeywordList& keywords) {
  const fs::path folder = TOLVEK_SHARED_LISTINGS;
  if (!fs::is_directory(folder)) {
    GTEST_SKIP() << "no listings folder at " << folder;
  }
  const std::vector<std::string> names = listings_with_expected_output(folder);
  ASSERT_FALSE(names.empty())
      << "no listing with expected output in " << folder;
  for (const std::string& name : names) {
    SCOPED_TRACE(name + suffix);
    const std::optional<std::string> listing =
        read_file((folder / name).string());
    const std::optional<std::string> expected =
        read_file((folder / "expected" / (name + suffix)).string());
    ASSERT_TRUE(listing.has_value());
    ASSERT_TRUE(expected.has_value());
    // Large reads, and small ones that cut lines and CR LF pairs apart.
    for (const std::size_t chunk : {std::size_t{1} << 16, std::size_t{7}}) {
      EXPECT_EQ(
          describe_difference(convert(*listing, keywords, chunk), *expected),
          "")
          << "reads of " << chunk << " bytes";
    }
  }
}

TEST(RealListingsTest, ConvertToTheExpectedCsv) {
  expect_expected_output(".csv", {});
}

TEST(RealListingsTest, ConvertWithTheirKeywordFile) {
  const std::optional<std::string> keyword_file = read_file(
      (fs::path(TOLVEK_SHARED_LISTINGS) / "expected" / "tolvek.key").string());
  if (!keyword_file) GTEST_SKIP() << "no keyword file beside the listings";
  testing::MemorySource source(*keyword_file);
  expect_expected_output(".keys.csv", read_keywords(source));
}

}  // namespace
}  // namespace tolvek
