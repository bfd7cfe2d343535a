// Column lists: how they are written, what they say, and the header line.

#include "listing/columns.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tolvek {
namespace {

/// The columns of `list` as they would be written, `a,b,c`.
std::string written(const ColumnList& list) {
  std::string text;
  for (const Column column : list.columns()) {
    if (!text.empty()) text += ',';
    text += column_name(column);
  }
  return text;
}

ColumnList parsed(std::string_view list) {
  const ParsedColumns result = parse_columns(list);
  EXPECT_EQ(result.error, "") << list;
  return result.columns;
}

TEST(ParseColumns, Accepted) {
  for (const std::string_view list : {
           "name",
           "name,description,category",
           "category,description,name",
           "source,line,name,description,category,size,date,downloads,index",
           "index,downloads,date,size,category,description,name,line,source",
           "size",
       }) {
    EXPECT_EQ(written(parsed(list)), list);
  }
}

/// The message for the unknown column `name`.
std::string unknown(std::string_view name) {
  return "unknown column '" + std::string(name) +
         "' (known: source, line, name, description, category, size, date, "
         "downloads, index)";
}

TEST(ParseColumns, Refused) {
  struct Case {
    std::string_view list;
    std::string error;
  };
  const Case cases[] = {
      {"", "no column chosen"},
      {"sise", unknown("sise")},
      {"name,Size", unknown("Size")},
      {"name, size", unknown(" size")},
      {"desc", unknown("desc")},
      {"name,", "empty column name in 'name,'"},
      {",name", "empty column name in ',name'"},
      {"name,,size", "empty column name in 'name,,size'"},
      {"name,size,name", "column 'name' given twice"},
      {"source,source", "column 'source' given twice"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_columns(c.list).error, c.error) << c.list;
  }
}

TEST(ColumnList, DefaultIsTheRecordsOwnLine) {
  const ColumnList standard;
  EXPECT_EQ(written(standard), "name,description,category");
  EXPECT_EQ(header_line(standard), "\"name\",\"description\",\"category\"\n");
  EXPECT_TRUE(standard.plain());
}

TEST(ColumnList, PlainOnlyAsTheRecordsAreBuilt) {
  struct Case {
    std::string_view list;
    bool plain;
  };
  const Case cases[] = {
      {"name,description,category", true},
      {"source,name,description,category", true},
      {"name,source,description,category", false},
      {"name,description,category,source", false},
      {"name,description", false},
      {"description,name,category", false},
      {"name,description,category,size", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parsed(c.list).plain(), c.plain) << c.list;
  }
}

TEST(ColumnList, SourceAddedInFrontOnlyWhereItIsNot) {
  struct Case {
    std::string_view list;
    std::string_view with_source;
    std::string_view without_source;
    int place;
  };
  const Case cases[] = {
      {"name,size", "source,name,size", "name,size", -1},
      {"size,source,name", "size,source,name", "size,name", 1},
      {"name,size,source", "name,size,source", "name,size", 2},
      {"source,name", "source,name", "name", 0},
  };
  for (const Case& c : cases) {
    const ColumnList list = parsed(c.list);
    EXPECT_EQ(written(list.with_source()), c.with_source) << c.list;
    int place = -2;
    EXPECT_EQ(written(list.without_source(place)), c.without_source) << c.list;
    EXPECT_EQ(place, c.place) << c.list;
  }
}

TEST(ColumnList, HeaderNamesTheChosenColumnsInOrder) {
  EXPECT_EQ(header_line(parsed("line,size,name")),
            "\"line\",\"size\",\"name\"\n");
}

}  // namespace
}  // namespace tolvek
