#include "layout/auto_conversion.h"

#include <new>
#include <optional>

namespace tolvek {

AutoConversion::AutoConversion(ByteSink& output, const KeywordIndex& index,
                               const ListingOptions& options,
                               std::uint64_t first_line)
    : observer_(counts_, options.dropped),
      buffer_(output, OutputBuffer::kDefaultCapacity,
              options.buffers != nullptr ? &options.buffers->output : nullptr),
      entries_(record(options), index),
      reader_(entries_, observer_, first_line) {}

layout::RecordTarget AutoConversion::record(const ListingOptions& options) {
  if (options.columns == nullptr) {
    return plain_.emplace(buffer_, options.line_prefix);
  }
  return columns_.emplace(buffer_, *options.columns, options.source);
}

ListingResult convert_listing_auto(ByteSource& input, ByteSink& output,
                                   const KeywordIndex& index,
                                   const ListingOptions& options) {
  ListingResult result;
  PieceReader reader(
      input, options.buffers != nullptr ? &options.buffers->pieces : nullptr);
  std::optional<AutoConversion> conversion;
  try {
    conversion.emplace(output, index, options);
    Piece piece;
    while (!conversion->output_failed() && reader.next(piece)) {
      conversion->push(piece);
    }
    // Every line read is decided and counted, also after the output has
    // failed (the record then writes nothing more).
    conversion->finish();
  } catch (const std::bad_alloc&) {
    // A record too long for the memory there is: the listing ends here, and
    // the lines finished before it are still written.
    result.out_of_memory = true;
  }
  if (conversion) {
    result.counts = conversion->counts();
    result.write_failed = !conversion->finish_output();
    result.earlier_write_failed = conversion->earlier_output_failed();
  }
  result.read_failed = reader.failed();
  return result;
}

}  // namespace tolvek
