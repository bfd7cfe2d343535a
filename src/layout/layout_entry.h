// A file entry as the layout reader finds it, and how entries become output
// records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "keywords/keyword_index.h"
#include "listing/column_record.h"
#include "listing/entry_extras.h"
#include "listing/record.h"
#include "scan/padded_text.h"

namespace tolvek::layout {

/// A copy of some bytes with kReadPadding bytes behind it, for a text put
/// together from pieces that the record then reads past its end.
class PaddedString {
 public:
  /// Makes the copy `bytes`, keeping the storage.
  PaddedText assign(std::string_view bytes) { return assign(bytes, {}); }
  /// Makes the copy `first` followed by `second` and `third`.
  PaddedText assign(std::string_view first, std::string_view second,
                    std::string_view third = {}) {
    storage_.assign(first);
    storage_.append(second);
    storage_.append(third);
    const std::size_t size = storage_.size();
    storage_.append(kReadPadding, ' ');
    return PaddedText(std::string_view(storage_).substr(0, size));
  }

 private:
  std::string storage_;
};

/// One value of an entry's columns (a size, a date, an index): a copy of a
/// few bytes of a line. Nearly all are short, and those are kept in place by
/// a copy of fixed size, without the calls of a string's assignment, which
/// cost more than the rest of taking the value.
class EntryValue {
 public:
  /// Values up to this many bytes are kept in place.
  static constexpr std::size_t kInline = 32;

  /// Makes the copy `bytes`, keeping the storage.
  void assign(PaddedText bytes) {
    static_assert(kInline <= kReadPadding);
    size_ = bytes.size();
    if (size_ <= kInline) {
      // Reads into the padding; the bytes past the value mean nothing.
      std::memcpy(short_.data(), bytes.data(), kInline);
    } else {
      long_.assign(bytes.view());
    }
  }
  void clear() { size_ = 0; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] std::string_view view() const {
    return size_ <= kInline ? std::string_view(short_.data(), size_)
                            : std::string_view(long_);
  }

 private:
  std::size_t size_ = 0;
  std::array<char, kInline> short_{};
  std::string long_;
};

/// One file entry beyond its name and description (which are written into
/// the record as they are read): the columns of its entry line as written,
/// empty when the layout has none, kept for every entry so that they can be
/// written as columns of their own.
struct LayoutEntry {
  std::uint64_t line = 0;  ///< physical line of the entry line, from 1
  /// The name as written, when it differs from the name written out
  /// (padding, a drive or quotes removed); empty otherwise.
  EntryValue raw_name;
  EntryValue size;
  EntryValue date;
  EntryValue downloads;
  EntryValue index;
  /// A category label written on the entry line (NAME - LABEL) above an
  /// indented paragraph.
  EntryValue label;
  std::uint16_t name_column = 0;
  /// Whether the entry line is a catalog number and a name alone (#1000
  /// NAME.ZIP): its paragraph may start under the name, deeper than
  /// `numbered_indent`, the column of the number.
  bool numbered_name = false;
  std::uint16_t numbered_indent = 0;
  /// Column where the entry line's text starts (or would).
  std::uint16_t text_column = 0;
  /// Column of the bar before the text, 0 when there is none.
  std::uint16_t bar_column = 0;
  /// Indent of the first continuation line.
  std::uint16_t continuation_indent = 0;
  /// Continuation lines joined so far.
  std::size_t continuation_lines = 0;
  /// Whether the entry line has text of its own.
  bool has_text = false;
  /// Whether a dash set the entry line's text off from the name
  /// (NAME - text); the dash is not part of the text.
  bool dash = false;

  /// Empties every field, keeping the storage.
  void clear();
  /// Appends every field to `out` (see LayoutReader::snapshot). A field
  /// added here goes into both.
  void snapshot(std::string& out) const;
};

/// The record an assembler writes into: the usual one, or one whose line
/// holds chosen columns (then the entry's extra columns go with it).
class RecordTarget {
 public:
  RecordTarget(Record& record) : plain_(&record) {}
  RecordTarget(ColumnRecord& record) : columns_(&record) {}

  void start(PaddedText name, PaddedText text, std::int16_t column) {
    if (plain_ != nullptr) {
      plain_->start(name, text, column);
    } else {
      columns_->start(name, text, column);
    }
  }
  void append_continuation(PaddedText text) {
    if (plain_ != nullptr) {
      plain_->append_continuation(text);
    } else {
      columns_->append_continuation(text);
    }
  }
  void set_category(std::string_view category) {
    if (plain_ != nullptr) {
      plain_->set_category(category);
    } else {
      columns_->set_category(category);
    }
  }
  void finish() {
    if (plain_ != nullptr) {
      plain_->finish();
    } else {
      columns_->finish();
    }
  }
  [[nodiscard]] PaddedText text() const {
    return plain_ != nullptr ? plain_->text() : columns_->text();
  }
  /// The extra columns to fill for each entry, or nullptr when the line
  /// has the usual columns only.
  [[nodiscard]] EntryExtras* extras() const {
    return columns_ != nullptr ? &columns_->extras() : nullptr;
  }

 private:
  Record* plain_ = nullptr;
  ColumnRecord* columns_ = nullptr;
};

/// Turns entries into records `"NAME","DESCRIPTION","CATEGORY"` in a Record,
/// tagged as the classic layout tags them: every record but the last one
/// description first, the last one whole. An entry's name and text go into
/// the record when it is opened and its continuations as they come, so its
/// bytes are copied once.
class EntryAssembler {
 public:
  EntryAssembler(RecordTarget record, const KeywordIndex& index)
      : record_(record), index_(index) {}

  /// Writes the pending entry, if any, and returns a new empty one for the
  /// entry line `line`, to be filled and then opened. Throws
  /// std::bad_alloc when memory runs out.
  LayoutEntry& begin(std::uint64_t line);
  /// Starts the record of the entry begun: `"NAME","TEXT",`.
  void open(PaddedText name, PaddedText text);

  /// Joins one continuation line's text `more` (not empty) that starts at
  /// `indent` to the pending entry, after one space. On the first one, the
  /// entry line's text is replaced by it when that text is a cut copy of
  /// it, or a category label (which then goes to `label`).
  void join(PaddedText more, std::uint16_t indent);

  /// Whether an entry is pending.
  [[nodiscard]] bool pending() const { return pending_; }
  /// The pending entry.
  LayoutEntry& entry() { return entry_; }
  /// The pending record's text, `"NAME","DESCRIPTION",` (for tests).
  [[nodiscard]] std::string_view record_text() const {
    return record_.text().view();
  }
  /// Writes the last entry, tagged from the whole record.
  void finish();
  /// Appends the pending entry and its record to `out` (see
  /// LayoutReader::snapshot); false when the record is longer than `limit`.
  bool snapshot(std::string& out, std::size_t limit) const;

 private:
  void flush(TagVariant variant);

  RecordTarget record_;
  const KeywordIndex& index_;
  LayoutEntry entry_;
  PaddedString name_;  ///< the name while a record is started again
  /// Bytes of the pending record's name: its text is "NAME","TEXT", and a
  /// name holds no double quote.
  std::size_t name_size_ = 0;
  bool pending_ = false;
};

}  // namespace tolvek::layout
