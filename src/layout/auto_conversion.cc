#include "layout/auto_conversion.h"

#include <new>
#include <optional>
#include <string_view>

#include "layout/layout_entry.h"
#include "layout/layout_reader.h"
#include "listing/column_record.h"
#include "listing/output_buffer.h"
#include "listing/piece_reader.h"
#include "listing/record.h"

namespace tolvek {

namespace {

/// Counts each decided line and tells the caller's observer of the dropped
/// ones.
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

}  // namespace

ListingResult convert_listing_auto(ByteSource& input, ByteSink& output,
                                   const KeywordIndex& index,
                                   const ListingOptions& options) {
  ListingResult result;
  OutputBuffer buffer(output);
  PieceReader reader(input);
  CountingObserver observer(result.counts, options.dropped);
  try {
    std::optional<Record> plain;
    std::optional<ColumnRecord> columns;
    layout::RecordTarget record = [&]() -> layout::RecordTarget {
      if (options.columns == nullptr)
        return plain.emplace(buffer, options.line_prefix);
      return columns.emplace(buffer, *options.columns, options.source);
    }();
    layout::EntryAssembler entries(record, index);
    layout::LayoutReader layout_reader(entries, observer);
    Piece piece;
    while (!buffer.failed() && reader.next(piece)) {
      layout_reader.push(piece);
    }
    // Every line read is decided and counted, also after the output has
    // failed (the record then writes nothing more).
    layout_reader.finish();
    entries.finish();
  } catch (const std::bad_alloc&) {
    // A record too long for the memory there is: the listing ends here, and
    // the lines finished before it are still written.
    result.out_of_memory = true;
  }
  result.write_failed = !buffer.flush();
  result.read_failed = reader.failed();
  return result;
}

}  // namespace tolvek
