// The --layout option of the command line.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"

namespace tolvek {
namespace {

ParsedCommandLine parse(const std::vector<std::string_view>& arguments) {
  return parse_command_line(arguments);
}

TEST(LayoutOption, ClassicUnlessAutoIsAskedFor) {
  struct Case {
    std::vector<std::string_view> arguments;
    ListingLayout expected;
  };
  const Case cases[] = {
      {{"a.bbs"}, ListingLayout::classic},
      {{"--layout=auto", "a.bbs"}, ListingLayout::automatic},
      {{"--layout", "auto"}, ListingLayout::automatic},
      {{"--layout=auto", "--layout=classic"}, ListingLayout::classic},
      {{"--layout=classic", "--layout", "auto", "-"}, ListingLayout::automatic},
      // Abbreviated as any long option may be.
      {{"--lay=auto"}, ListingLayout::automatic},
      {{"--l", "auto"}, ListingLayout::automatic},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine parsed = parse(c.arguments);
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.command_line.layout, c.expected);
  }
}

TEST(LayoutOption, OtherValuesAreRefused) {
  EXPECT_EQ(parse({"--layout=columns"}).error,
            "invalid layout 'columns': classic or auto is expected");
  EXPECT_EQ(parse({"--layout=AUTO"}).error,
            "invalid layout 'AUTO': classic or auto is expected");
  EXPECT_EQ(parse({"--layout"}).error,
            "option '--layout' requires an argument");
}

TEST(LayoutOption, UsageTextNamesIt) {
  EXPECT_NE(usage_text().find("--layout=LAYOUT"), std::string::npos);
}

}  // namespace
}  // namespace tolvek
