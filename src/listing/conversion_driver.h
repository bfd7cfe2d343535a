// The conversion of one listing: listing bytes in, one CSV line per file
// entry out.
#pragma once

#include <cstdint>
#include <string_view>

#include "io/byte_stream.h"
#include "keywords/keyword_index.h"
#include "listing/columns.h"
#include "listing/line_reader.h"
#include "listing/listing_counts.h"
#include "listing/output_buffer.h"
#include "listing/piece_reader.h"

namespace tolvek {

/// Told of each line counted in `ListingCounts::dropped`.
class DroppedLineObserver {
 public:
  virtual ~DroppedLineObserver() = default;
  /// `physical_line` counts from 1 (all pieces of one long physical line
  /// share its number); `text` is the line as normalised.
  virtual void dropped(std::uint64_t physical_line, std::string_view text) = 0;
};

/// The buffers a conversion reads and writes in, kept by the caller from
/// one listing to the next: a listing then costs no allocation and no
/// clearing of them. What they hold between listings does not matter.
struct ListingBuffers {
  LineReader::Buffers lines;  ///< for the single-thread conversion
  PieceReader::Buffers pieces;
  OutputBuffer::Bytes output;
};

/// Per-listing choices of the caller.
struct ListingOptions {
  /// Bytes written in front of every output line of this listing, exactly as
  /// given (e.g. `"FILES.BBS",` for a source column, already quoted by the
  /// caller); empty for none.
  std::string_view line_prefix{};
  /// Told of each dropped line, or nullptr.
  DroppedLineObserver* dropped = nullptr;
  /// The columns of each output line, in order, or nullptr for the usual
  /// `"NAME","DESCRIPTION","CATEGORY"` (led by `line_prefix`). With
  /// columns, `line_prefix` is not used and `source` is the source
  /// column's text.
  const ColumnList* columns = nullptr;
  /// The text of the source column, fit for a field (see listing_label).
  std::string_view source{};
  /// Buffers to convert in, or nullptr for buffers of the listing's own.
  ListingBuffers* buffers = nullptr;
};

/// What converting one listing came to.
struct ListingResult {
  ListingCounts counts;
  /// The source reported a read error; the rest was not read.
  bool read_failed = false;
  /// The sink refused bytes; nothing more was written.
  bool write_failed = false;
  /// The bytes refused were output of earlier listings held over to go out
  /// with this one's (see OutputBuffer::Bytes): as far as the output shows,
  /// it ended before this listing began.
  bool earlier_write_failed = false;
  /// A record outgrew the memory there is: it and the rest of the listing
  /// were not converted.
  bool out_of_memory = false;
};

/// Converts one listing from a fresh state (separator mode off, no pending
/// record; its last record tagged from the whole record), writing its lines
/// `"NAME","DESCRIPTION","CATEGORY"` (or the columns of `options`) to `output`
/// and flushing them before it returns (unless its buffers hold them over,
/// see OutputBuffer::Bytes). `index` is built once per run from the
/// keyword list and shared by all listings of the run. Stops reading early only
/// when `output` refuses bytes; a record too large for memory ends the listing
/// after the lines before it, and the result says so.
ListingResult convert_listing(ByteSource& input, ByteSink& output,
                              const KeywordIndex& index,
                              const ListingOptions& options = {});

}  // namespace tolvek
