#include "run/conversion_run.h"

#include <new>
#include <string>

#include "layout/auto_conversion.h"
#include "listing/output_columns.h"
#include "run/listing_sinks.h"

namespace tolvek {

ConversionRun::ConversionRun(ByteSink& output, const KeywordList& keywords,
                             const RunOptions& options)
    : output_(output), options_(options) {
  try {
    index_.emplace(keywords);
    if (options_.utf8_page != nullptr) {
      utf8_.emplace(output_, *options_.utf8_page);
    }
  } catch (const std::bad_alloc&) {
    // A keyword list whose index does not fit, most likely: begin() says so.
    out_of_memory_ = true;
  }
}

ByteSink& ConversionRun::converted() {
  if (utf8_) return *utf8_;
  return output_;
}

RunStart ConversionRun::begin() {
  if (out_of_memory_) return RunStart::out_of_memory;
  if (utf8_ && options_.byte_order_mark &&
      !output_.write(kUtf8ByteOrderMark.data(), kUtf8ByteOrderMark.size())) {
    return RunStart::write_failed;
  }
  if (options_.header) {
    const std::string header = header_line(options_.source_column);
    if (!converted().write(header.data(), header.size())) {
      return RunStart::write_failed;
    }
  }
  return RunStart::started;
}

ListingResult ConversionRun::convert(std::string_view name, ByteSource& input,
                                     DroppedLineObserver* dropped) {
  ListingResult result;
  if (out_of_memory_) {
    result.out_of_memory = true;
    return result;
  }
  try {
    const std::string prefix =
        options_.source_column ? source_field(name) : std::string();
    ListingOptions listing;
    listing.dropped = dropped;
    listing.buffers = &buffers_;
    const auto convert_to = [&](ByteSink& sink) {
      return options_.layout == ListingLayout::automatic
                 ? convert_listing_auto(input, sink, *index_, listing)
                 : convert_listing(input, sink, *index_, listing);
    };
    if (options_.source_column && utf8_) {
      LinePrefixSink prefixed(output_, prefix);
      Utf8Sink prefixed_utf8(prefixed, *options_.utf8_page);
      return convert_to(prefixed_utf8);
    }
    // Without a conversion the core writes the field itself.
    listing.line_prefix = prefix;
    return convert_to(converted());
  } catch (const std::bad_alloc&) {
    // No memory for the listing's buffers, or for a sink's on the last
    // write: what was written of the listing stays written.
    result.out_of_memory = true;
  }
  return result;
}

bool ConversionRun::convert_all(ListingFeed& feed, TaskRunner& runner,
                                std::size_t threads, std::size_t part_size,
                                bool whole_listings) {
  WholeListingConversion whole = nullptr;
  if (options_.layout == ListingLayout::automatic) {
    whole = &convert_listing_auto;
  } else if (whole_listings) {
    whole = &convert_listing;
  }
  return convert_in_parallel(feed, output_, *index_, options_.utf8_page,
                             options_.source_column, runner, threads, part_size,
                             whole);
}

}  // namespace tolvek
