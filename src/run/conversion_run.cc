#include "run/conversion_run.h"

#include <new>
#include <string>

#include "layout/auto_conversion.h"
#include "listing/columns.h"
#include "listing/output_columns.h"

namespace tolvek {

namespace {

/// Passes bytes on to `output` with the source field put into every line
/// as the field at `place` (0 for the first; `alone` when the lines have no
/// other field): under UTF-8 output it is put
/// in after the conversion, so that the name is not taken for listing text.
/// The fields of a line are quoted and hold no double quote, so the place
/// is found by counting quotes. Each block written goes on in one write.
class SourceFieldSink final : public ByteSink {
 public:
  SourceFieldSink(ByteSink& output, std::string_view label, int place,
                  bool alone = false)
      : output_(output), quotes_before_(2 * static_cast<std::size_t>(place)) {
    // First, the field and its comma; later, the comma and the field.
    if (place > 0) field_ += ',';
    field_ += '"';
    field_.append(label);
    field_ += '"';
    if (place == 0 && !alone) field_ += ',';
  }

  bool write(const char* data, std::size_t size) override {
    block_.clear();
    const std::string_view bytes(data, size);
    std::size_t start = 0;
    while (start < bytes.size()) {
      if (!inserted_ && quotes_ == quotes_before_) {
        block_ += field_;
        inserted_ = true;
      }
      const std::size_t stop =
          bytes.find_first_of(inserted_ ? "\n" : "\"\n", start);
      if (stop == std::string_view::npos) {
        block_ += bytes.substr(start);
        break;
      }
      block_ += bytes.substr(start, stop + 1 - start);
      if (bytes[stop] == '\n') {
        quotes_ = 0;
        inserted_ = false;
      } else {
        ++quotes_;
      }
      start = stop + 1;
    }
    return output_.write(block_.data(), block_.size());
  }

 private:
  ByteSink& output_;
  std::string field_;
  std::size_t quotes_before_;  ///< quotes of the line before the field
  std::string block_;
  std::size_t quotes_ = 0;  ///< quotes of the line so far
  bool inserted_ = false;   ///< the field is in the line
};

}  // namespace

ConversionRun::ConversionRun(ByteSink& output, const KeywordList& keywords,
                             const RunOptions& options)
    : output_(output),
      options_(options),
      columns_(options.source_column ? options.columns.with_source()
                                     : options.columns) {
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
    const std::string header = header_line(columns_);
    if (!converted().write(header.data(), header.size())) {
      return RunStart::write_failed;
    }
  }
  return RunStart::started;
}

ListingResult ConversionRun::convert(std::string_view name, ByteSource& input,
                                     DroppedLineObserver* dropped) {
  if (out_of_memory_) {
    ListingResult result;
    result.out_of_memory = true;
    return result;
  }
  return convert_into(name, input, output_, converted(), dropped, buffers_);
}

ListingResult ConversionRun::convert_into(std::string_view name,
                                          ByteSource& input, ByteSink& output,
                                          ByteSink& converted,
                                          DroppedLineObserver* dropped,
                                          ListingBuffers& buffers) const {
  ListingResult result;
  try {
    ListingOptions listing;
    listing.dropped = dropped;
    listing.buffers = &buffers;
    const auto convert_to = [&](ByteSink& sink) {
      return options_.layout == ListingLayout::automatic
                 ? convert_listing_auto(input, sink, *index_, listing)
                 : convert_listing(input, sink, *index_, listing);
    };
    const std::string label = listing_label(name);
    if (!columns_.plain()) {
      if (options_.utf8_page == nullptr) {
        listing.columns = &columns_;
        listing.source = label;
        return convert_to(output);
      }
      int place = -1;
      const ColumnList others = columns_.without_source(place);
      listing.columns = &others;
      if (place < 0) return convert_to(converted);
      SourceFieldSink with_source(output, label, place,
                                  others.columns().empty());
      Utf8Sink converted_with_source(with_source, *options_.utf8_page);
      return convert_to(converted_with_source);
    }
    const bool source_column = columns_.has(Column::source);
    if (source_column && options_.utf8_page != nullptr) {
      SourceFieldSink with_source(output, label, 0);
      Utf8Sink converted_with_source(with_source, *options_.utf8_page);
      return convert_to(converted_with_source);
    }
    // Without a conversion the core writes the field itself.
    const std::string prefix =
        source_column ? source_field(name) : std::string();
    listing.line_prefix = prefix;
    return convert_to(converted);
  } catch (const std::bad_alloc&) {
    // No memory for the listing's buffers, or for a sink's on the last
    // write: what was written of the listing stays written.
    result.out_of_memory = true;
  }
  return result;
}

ListingResult ConversionRun::WholeListings::convert(
    std::string_view name, ByteSource& input, ByteSink& output,
    DroppedLineObserver* dropped, ListingBuffers& buffers) const {
  if (run_.options_.utf8_page == nullptr) {
    return run_.convert_into(name, input, output, output, dropped, buffers);
  }
  try {
    Utf8Sink converted(output, *run_.options_.utf8_page);
    return run_.convert_into(name, input, output, converted, dropped, buffers);
  } catch (const std::bad_alloc&) {
    ListingResult result;
    result.out_of_memory = true;
    return result;
  }
}

bool ConversionRun::convert_all(ListingFeed& feed, TaskRunner& runner,
                                std::size_t threads, std::size_t part_size,
                                bool whole_listings) {
  const WholeListings whole(*this);
  const bool cut = options_.layout == ListingLayout::classic &&
                   columns_.plain() && !whole_listings;
  parallel_.reset();
  return convert_in_parallel(feed, output_, *index_, options_.utf8_page,
                             columns_.has(Column::source), runner, threads,
                             part_size, cut ? nullptr : &whole, &parallel_);
}

}  // namespace tolvek
