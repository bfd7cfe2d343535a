// A file entry as the layout reader finds it, and how entries become output
// records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "keywords/keyword_index.h"
#include "listing/record.h"

namespace tolvek::layout {

/// One file entry: its name, its text and the columns of its entry line as
/// written (empty when the layout has none), kept for every entry so that
/// they can be written as columns of their own.
struct LayoutEntry {
  std::uint64_t line = 0;  ///< physical line of the entry line, from 1
  std::string name;        ///< padding, drive and quotes removed
  /// The name as written, when it differs from `name` (see `written_name`).
  std::string raw_name;
  std::string text;        ///< the description on the entry line
  /// The continuation lines' text, joined by one space.
  std::string continuation;
  /// Bytes of `continuation` that came from its first line.
  std::size_t first_continuation = 0;
  /// Indent of the first continuation line.
  std::uint16_t continuation_indent = 0;
  std::string size;
  std::string date;
  std::string downloads;
  std::string index;
  /// A category label written on the entry line (NAME - LABEL) above an
  /// indented paragraph.
  std::string label;
  std::uint16_t name_column = 0;
  std::uint16_t text_column = 0;
  /// Column of the bar before the text, 0 when there is none.
  std::uint16_t bar_column = 0;

  /// The name as written.
  [[nodiscard]] std::string_view written_name() const {
    return raw_name.empty() ? std::string_view(name) : raw_name;
  }

  /// Empties every field, keeping the storage.
  void clear();

  /// Joins one continuation line's text (not empty) that starts at `indent`;
  /// `quotes` when it may hold double quotes.
  void join(std::string_view text, std::uint16_t indent, bool quotes = true);

  /// The description to write: the entry line's text and the continuation
  /// joined by one space, but only the continuation when the entry line's
  /// text is a cut copy of its first line, or a category label (which then
  /// goes to `label`). Valid until the entry or `buffer` changes; `buffer`
  /// holds it when it is joined.
  std::string_view description(std::string& buffer);
};

/// Appends `text` to `out` with every double quote an apostrophe; a text
/// without `quotes` is appended as it is.
void append_field(std::string& out, std::string_view text, bool quotes = true);

/// Turns entries into records `"NAME","DESCRIPTION","CATEGORY"` in a Record,
/// tagged as the classic layout tags them: every record but the last one
/// description first, the last one whole.
class EntryAssembler {
 public:
  EntryAssembler(Record& record, const KeywordIndex& index)
      : record_(record), index_(index) {}

  /// Writes the pending entry, if any, and returns a new empty one for the
  /// entry line `line`. Throws std::bad_alloc when memory runs out.
  LayoutEntry& start(std::uint64_t line);
  /// Whether an entry is pending.
  [[nodiscard]] bool pending() const { return pending_; }
  /// The pending entry.
  LayoutEntry& entry() { return entry_; }
  /// Writes the last entry, tagged from the whole record.
  void finish();

 private:
  void flush(TagVariant variant);

  Record& record_;
  const KeywordIndex& index_;
  LayoutEntry entry_;
  std::string description_;
  bool pending_ = false;
};

}  // namespace tolvek::layout
