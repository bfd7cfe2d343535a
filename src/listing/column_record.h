// A record written with chosen columns: built and tagged as `"NAME",
// "DESCRIPTION",` like any record, and written out as the columns chosen,
// its extra columns among them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "listing/columns.h"
#include "listing/entry_extras.h"
#include "listing/output_buffer.h"
#include "listing/record.h"
#include "scan/padded_text.h"

namespace tolvek {

/// A record with the interface of Record whose finished output line holds
/// `columns` in their order, each field quoted, instead of
/// `"NAME","DESCRIPTION","CATEGORY"`. The record itself (what tagging reads
/// and continuations join) is built apart, so it is the same as without
/// columns; the line is written from it and from `extras()` when the record
/// is finished. A double quote in an extra column is written as an
/// apostrophe, as in the other fields.
class ColumnRecord {
 public:
  /// An empty record writing lines of `columns` into `output`, with
  /// `source` (already fit for a field, see listing_label) as the source
  /// column's text. `output` and `source` must outlive the record. Throws
  /// std::bad_alloc.
  ColumnRecord(OutputBuffer& output, const ColumnList& columns,
               std::string_view source);

  /// Begins a new record, as Record::start does. The extra columns are
  /// left as they are: whatever reads the listing sets them for each entry.
  void start(PaddedText name, PaddedText description,
             std::int16_t description_column) {
    record_.start(name, description, description_column);
    name_size_ = name.size();
  }
  /// The extra columns of the record, to be set by whatever reads the
  /// listing, before or after `start`, and read by `finish`.
  EntryExtras& extras() { return extras_; }

  /// As Record.
  void append_continuation(PaddedText text) {
    record_.append_continuation(text);
  }
  /// As Record.
  void set_category(std::string_view category) {
    description_end_ = record_.text().size() - 2;
    record_.set_category(category);
  }
  /// Writes the pending record's line of columns, with the category "?"
  /// when it has none, as finished output. No record is pending afterwards.
  /// Throws std::bad_alloc only when the buffer cannot grow.
  void finish();

  [[nodiscard]] bool pending() const { return record_.pending(); }
  [[nodiscard]] bool tagged() const { return record_.tagged(); }
  [[nodiscard]] std::int16_t description_column() const {
    return record_.description_column();
  }
  /// The record as Record::text gives it: `"NAME","DESCRIPTION",` and its
  /// category once tagged, read past its end by tagging.
  [[nodiscard]] PaddedText text() const { return record_.text(); }

 private:
  /// Where the record is built: never written anywhere.
  class NoOutput final : public ByteSink {
   public:
    bool write(const char* /*data*/, std::size_t /*size*/) override {
      return true;
    }
  };

  OutputBuffer& output_;
  ColumnList columns_;
  std::string_view source_;
  NoOutput nowhere_;
  OutputBuffer scratch_;
  Record record_;
  EntryExtras extras_;
  /// Where the record's fields end: `"NAME` and, once tagged,
  /// `"NAME","DESCRIPTION`.
  std::size_t name_size_ = 0;
  std::size_t description_end_ = 0;
};

}  // namespace tolvek
