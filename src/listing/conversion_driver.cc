#include "listing/conversion_driver.h"

#include <new>
#include <optional>

#include "keywords/tagging.h"
#include "listing/conversion_state.h"
#include "listing/line_normalization.h"
#include "listing/line_step.h"
#include "listing/piece_reader.h"
#include "listing/record.h"

namespace tolvek {

ListingResult convert_listing(ByteSource& input, ByteSink& output,
                              const KeywordIndex& index,
                              const ListingOptions& options) {
  ListingResult result;
  ListingCounts& counts = result.counts;
  ListingBuffers* const buffers = options.buffers;
  ConversionState state(output, options.line_prefix,
                        buffers != nullptr ? &buffers->output : nullptr);
  PieceReader reader(input, buffers != nullptr ? &buffers->pieces : nullptr);
  const auto categorize = [&index](PaddedText record, TagVariant variant) {
    return tag_record(record, index, variant);
  };
  std::uint64_t physical_line = 1;
  try {
    Piece piece;
    while (!state.output.failed() && reader.next(piece)) {
      const bool ends_line = piece.ends_line();
      const CurrentLine line = normalize_piece(piece);
      const LineKind kind = convert_line(line, state, categorize);
      counts.add(kind);
      if (kind == LineKind::dropped && options.dropped != nullptr) {
        options.dropped->dropped(physical_line, line.text.view());
      }
      if (ends_line) ++physical_line;
    }
    finish_listing(state, categorize);
  } catch (const std::bad_alloc&) {
    // A record too long for the memory there is: the listing ends here, and
    // the lines finished before it are still written.
    result.out_of_memory = true;
  }
  result.write_failed = !state.output.flush();
  result.read_failed = reader.failed();
  return result;
}

}  // namespace tolvek
