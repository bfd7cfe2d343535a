// The columns of an output line: which fields each line holds, in which
// order, and how a list of them is written on the command line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tolvek {

/// One field of an output line; the extra columns, those that a layout
/// reads besides the record, come last, from `size` on.
enum class Column : std::uint8_t {
  source,       ///< the listing's name, as given
  line,         ///< the physical line of the entry line, from 1
  name,         ///< the file name
  description,  ///< the description, continuations joined
  category,     ///< the keyword that matched, or ?
  size,         ///< the size column, as written
  date,         ///< the date column, as written
  downloads,    ///< the download count, as written
  index,        ///< a catalog index, as written
};

/// How many kinds of column there are.
inline constexpr std::size_t kColumnKinds = 9;

/// The name of `column` in a column list and in the header line.
std::string_view column_name(Column column);

/// A choice of columns in output order, each at most once.
class ColumnList {
 public:
  /// name, description, category: the line every listing has always given.
  ColumnList();

  /// The columns in order.
  [[nodiscard]] std::span<const Column> columns() const {
    return {columns_.data(), count_};
  }
  /// Whether the list holds `column`.
  [[nodiscard]] bool has(Column column) const;
  /// Whether the list is name, description, category, with or without
  /// source in front: the lines the records are built as.
  [[nodiscard]] bool plain() const;
  /// This list with `source` in front, unless it holds it already (where
  /// it stands, it stays).
  [[nodiscard]] ColumnList with_source() const;
  /// This list without `source`, and where it stood: its place among the
  /// columns, or -1 when it has none.
  [[nodiscard]] ColumnList without_source(int& place) const;

  friend bool operator==(const ColumnList&, const ColumnList&) = default;

 private:
  friend struct ColumnListParser;
  std::array<Column, kColumnKinds> columns_{};
  std::size_t count_ = 0;
};

/// A parsed column list, or why it could not be parsed.
struct ParsedColumns {
  ColumnList columns;
  /// Empty on success; otherwise the problem, such as
  /// `unknown column 'sise'`.
  std::string error;
};

/// Parses `list`, column names separated by commas (`name,size,date`).
/// Names are written in full and in lower case. An empty list, an empty
/// name, an unknown name and a name given twice are errors.
ParsedColumns parse_columns(std::string_view list);

/// The header line of `columns`: each column's name as a quoted field, and
/// a line end.
std::string header_line(const ColumnList& columns);

}  // namespace tolvek
