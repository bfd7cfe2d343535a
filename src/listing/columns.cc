#include "listing/columns.h"

#include <algorithm>

namespace tolvek {

namespace {

constexpr std::array<std::string_view, kColumnKinds> kNames = {
    "source", "line", "name",      "description", "category",
    "size",   "date", "downloads", "index",
};

/// The column names, for a message: `source, line, ...`.
std::string known_columns() {
  std::string list;
  for (const std::string_view name : kNames) {
    if (!list.empty()) list += ", ";
    list += name;
  }
  return list;
}

}  // namespace

/// Builds lists column by column, for the parser and the list's own
/// derived lists.
struct ColumnListParser {
  static ColumnList empty() {
    ColumnList list;
    list.count_ = 0;
    return list;
  }
  static void add(ColumnList& list, Column column) {
    list.columns_[list.count_++] = column;
  }
};

std::string_view column_name(Column column) {
  return kNames[static_cast<std::size_t>(column)];
}

ColumnList::ColumnList()
    : columns_{Column::name, Column::description, Column::category},
      count_(3) {}

bool ColumnList::has(Column column) const {
  const std::span<const Column> list = columns();
  return std::find(list.begin(), list.end(), column) != list.end();
}

bool ColumnList::plain() const {
  ColumnList rest = *this;
  if (count_ > 0 && columns_[0] == Column::source) {
    rest = ColumnListParser::empty();
    for (const Column column : columns().subspan(1)) {
      ColumnListParser::add(rest, column);
    }
  }
  return rest == ColumnList();
}

ColumnList ColumnList::with_source() const {
  if (has(Column::source)) return *this;
  ColumnList list = ColumnListParser::empty();
  ColumnListParser::add(list, Column::source);
  for (const Column column : columns()) ColumnListParser::add(list, column);
  return list;
}

ColumnList ColumnList::without_source(int& place) const {
  place = -1;
  ColumnList list = ColumnListParser::empty();
  for (const Column column : columns()) {
    if (column == Column::source) {
      place = static_cast<int>(list.count_);
    } else {
      ColumnListParser::add(list, column);
    }
  }
  return list;
}

ParsedColumns parse_columns(std::string_view list) {
  ParsedColumns parsed{ColumnListParser::empty(), {}};
  if (list.empty()) {
    parsed.error = "no column chosen";
    return parsed;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    const std::string_view name = list.substr(start, comma - start);
    const auto* const found = std::find(kNames.begin(), kNames.end(), name);
    if (found == kNames.end()) {
      parsed.error = name.empty()
                         ? "empty column name in '" + std::string(list) + "'"
                         : "unknown column '" + std::string(name) +
                               "' (known: " + known_columns() + ")";
      return parsed;
    }
    const auto column = static_cast<Column>(found - kNames.begin());
    if (parsed.columns.has(column)) {
      parsed.error = "column '" + std::string(name) + "' given twice";
      return parsed;
    }
    ColumnListParser::add(parsed.columns, column);
    if (comma == std::string_view::npos) return parsed;
    start = comma + 1;
  }
}

std::string header_line(const ColumnList& columns) {
  std::string line;
  for (const Column column : columns.columns()) {
    if (!line.empty()) line += ',';
    line += '"';
    line += column_name(column);
    line += '"';
  }
  line += '\n';
  return line;
}

}  // namespace tolvek
