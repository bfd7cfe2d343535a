// The conversion of one listing by its inferred layout (--layout=auto).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "io/byte_stream.h"
#include "keywords/keyword_index.h"
#include "layout/layout_entry.h"
#include "layout/layout_reader.h"
#include "listing/column_record.h"
#include "listing/conversion_driver.h"
#include "listing/output_buffer.h"
#include "listing/piece_reader.h"
#include "listing/record.h"

namespace tolvek {

/// Converts one listing as `convert_listing` does, with the same output
/// shape, counts, observer and failures, but reads each section of it by
/// the layout its own lines show (see docs/DESIGN.md, "How layouts are
/// inferred"). Memory is bounded by the window of lines, not by the
/// listing; only a record built from very many continuation lines grows.
ListingResult convert_listing_auto(ByteSource& input, ByteSink& output,
                                   const KeywordIndex& index,
                                   const ListingOptions& options = {});

/// The same conversion taken piece by piece, from the listing's start or
/// from any piece inside it: what convert_listing_auto runs, and what the
/// threads run on the parts of a listing (see docs/DESIGN.md, "Threads").
class AutoConversion {
 public:
  /// A conversion into `output` whose first piece begins physical line
  /// `first_line` of the listing, with the columns, line prefix and dropped
  /// line observer of `options`. Throws std::bad_alloc.
  AutoConversion(ByteSink& output, const KeywordIndex& index,
                 const ListingOptions& options, std::uint64_t first_line = 1);
  AutoConversion(const AutoConversion&) = delete;
  AutoConversion& operator=(const AutoConversion&) = delete;
  ~AutoConversion() = default;

  /// Takes the next piece. Throws std::bad_alloc when a record cannot grow.
  void push(const Piece& piece) { reader_.push(piece); }
  /// Decides the lines still waiting and writes the last entry, tagged
  /// from the whole record: the listing ends here.
  void finish() {
    reader_.finish();
    entries_.finish();
  }
  /// Hands the finished lines to the output; false once it refused bytes.
  bool flush() { return buffer_.flush(); }
  /// Ends the output as OutputBuffer::finish() does.
  bool finish_output() { return buffer_.finish(); }
  /// Whether the bytes refused were output held over from before.
  [[nodiscard]] bool earlier_output_failed() const {
    return buffer_.earlier_failed();
  }
  /// Whether the output has refused bytes.
  [[nodiscard]] bool output_failed() const { return buffer_.failed(); }
  /// The lines decided so far, by what became of them.
  [[nodiscard]] const ListingCounts& counts() const { return counts_; }

  /// See LayoutReader::settled and LayoutReader::snapshot.
  [[nodiscard]] bool settled() const { return reader_.settled(); }
  bool snapshot(std::string& out, std::size_t limit) const {
    return reader_.snapshot(out, limit);
  }
  /// See LayoutReader::bar_column and what goes with it.
  [[nodiscard]] std::optional<std::uint16_t> bar_column() const {
    return reader_.bar_column();
  }
  [[nodiscard]] std::uint64_t bar_column_guesses() const {
    return reader_.bar_column_guesses();
  }
  void take_bar_column(std::uint16_t column) {
    reader_.take_bar_column(column);
  }

 private:
  /// Counts each decided line and tells the caller's observer of the
  /// dropped ones.
  class CountingObserver final : public layout::LineObserver {
   public:
    CountingObserver(ListingCounts& counts, DroppedLineObserver* dropped)
        : counts_(counts), dropped_(dropped) {}
    void line(LineKind kind, std::uint64_t physical_line,
              std::string_view text) override {
      counts_.add(kind);
      if (kind == LineKind::dropped && dropped_ != nullptr) {
        dropped_->dropped(physical_line, text);
      }
    }

   private:
    ListingCounts& counts_;
    DroppedLineObserver* dropped_;
  };

  /// The record the entries are written into.
  layout::RecordTarget record(const ListingOptions& options);

  ListingCounts counts_;
  CountingObserver observer_;
  OutputBuffer buffer_;
  std::optional<Record> plain_;
  std::optional<ColumnRecord> columns_;
  layout::EntryAssembler entries_;
  layout::LayoutReader reader_;
};

}  // namespace tolvek
