// The columns of a file entry besides its name, description and category:
// what a layout reads from the entry line and otherwise passes over.
#pragma once

#include <cstdint>
#include <string>

namespace tolvek {

/// One entry's extra columns, each as written in the listing and empty when
/// the entry has none. Whatever reads a listing fills one per entry; the
/// record writes the ones chosen (see ColumnRecord).
struct EntryExtras {
  std::uint64_t line = 0;  ///< physical line of the entry line, from 1
  std::string size;
  std::string date;
  std::string downloads;
  std::string index;

  /// Empties every column, keeping the storage.
  void clear() {
    line = 0;
    size.clear();
    date.clear();
    downloads.clear();
    index.clear();
  }
};

}  // namespace tolvek
