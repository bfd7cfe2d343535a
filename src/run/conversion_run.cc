#include "run/conversion_run.h"

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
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

/// The sinks one listing's lines go through to `output`, and the options
/// that go with them, as the run's options and columns have them: the
/// conversion to UTF-8 and the source field, put in by the core, in front
/// of the lines or among their columns, or after the conversion.
class ListingOutput {
 public:
  /// `converted` is the run's UTF-8 sink over `output`, or nullptr for one
  /// of its own when the options ask for UTF-8. Throws std::bad_alloc.
  ListingOutput(const RunOptions& options, const ColumnList& columns,
                std::string_view name, ByteSink& output, ByteSink* converted) {
    const CodePage* const page = options.utf8_page;
    const auto through_utf8 = [&]() -> ByteSink& {
      if (converted != nullptr) return *converted;
      if (page == nullptr) return output;
      return own_utf8_.emplace(output, *page);
    };
    if (!columns.plain()) {
      label_ = listing_label(name);
      if (page == nullptr) {
        options_.columns = &columns;
        options_.source = label_;
        sink_ = &output;
        return;
      }
      int place = -1;
      others_ = columns.without_source(place);
      options_.columns = &others_;
      if (place < 0) {
        sink_ = &through_utf8();
        return;
      }
      with_source_.emplace(output, label_, place, others_.columns().empty());
      sink_ = &utf8_with_source_.emplace(*with_source_, *page);
      return;
    }
    const bool source_column = columns.has(Column::source);
    if (source_column && page != nullptr) {
      label_ = listing_label(name);
      with_source_.emplace(output, label_, 0);
      sink_ = &utf8_with_source_.emplace(*with_source_, *page);
      return;
    }
    // Without a conversion the core writes the field itself.
    if (source_column) prefix_ = source_field(name);
    options_.line_prefix = prefix_;
    sink_ = &through_utf8();
  }
  ListingOutput(const ListingOutput&) = delete;
  ListingOutput& operator=(const ListingOutput&) = delete;
  ~ListingOutput() = default;

  /// Where the core writes the lines.
  [[nodiscard]] ByteSink& sink() const { return *sink_; }
  /// The options the core converts the listing with, but for the dropped
  /// lines and the buffers.
  [[nodiscard]] const ListingOptions& options() const { return options_; }

 private:
  std::string label_;
  std::string prefix_;
  ColumnList others_;
  std::optional<Utf8Sink> own_utf8_;
  std::optional<SourceFieldSink> with_source_;
  std::optional<Utf8Sink> utf8_with_source_;
  ListingOptions options_;
  ByteSink* sink_ = nullptr;
};

/// A listing converted by the inferred layout from a line inside it, with
/// its own sinks, for the threads.
class RunLayoutWorker final : public LayoutWorker {
 public:
  RunLayoutWorker(const RunOptions& options, const ColumnList& columns,
                  const KeywordIndex& index, std::string_view name,
                  ByteSink& output, DroppedLineObserver& dropped,
                  std::uint64_t first_line)
      : output_(options, columns, name, output, nullptr),
        conversion_(output_.sink(), index, with_dropped(dropped), first_line) {}

  AutoConversion& conversion() override { return conversion_; }

 private:
  [[nodiscard]] ListingOptions with_dropped(
      DroppedLineObserver& dropped) const {
    ListingOptions options = output_.options();
    options.dropped = &dropped;
    return options;
  }

  ListingOutput output_;
  AutoConversion conversion_;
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
    // Held bytes go out through the run's own sink, which is each
    // listing's but where the listing puts its source field in after the
    // conversion to UTF-8.
    if (options_.hold_output && !(utf8_ && columns_.has(Column::source))) {
      buffers_.output.reserve = kHeldOutput;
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
  return convert_into(name, input, output_, &converted(), dropped, buffers_);
}

ListingResult ConversionRun::convert_to(std::string_view name,
                                        ByteSource& input, ByteSink& output,
                                        DroppedLineObserver* dropped) const {
  if (out_of_memory_) {
    ListingResult result;
    result.out_of_memory = true;
    return result;
  }
  ListingBuffers buffers;
  return convert_into(name, input, output, nullptr, dropped, buffers);
}

HeldOutput ConversionRun::write_held() {
  OutputBuffer::Bytes& held = buffers_.output;
  const std::size_t size = held.held;
  const std::size_t earlier = held.earlier;
  held.held = 0;
  held.earlier = 0;
  if (size == 0) return HeldOutput::written;
  ByteSink& sink = converted();
  // Apart, so that a refusal tells whose lines it met.
  if (earlier > 0 && !sink.write(held.bytes.get(), earlier)) {
    return HeldOutput::earlier_refused;
  }
  if (size > earlier &&
      !sink.write(held.bytes.get() + earlier, size - earlier)) {
    return HeldOutput::last_refused;
  }
  return HeldOutput::written;
}

ListingResult ConversionRun::convert_into(std::string_view name,
                                          ByteSource& input, ByteSink& output,
                                          ByteSink* converted,
                                          DroppedLineObserver* dropped,
                                          ListingBuffers& buffers) const {
  ListingResult result;
  try {
    const ListingOutput lines(options_, columns_, name, output, converted);
    ListingOptions listing = lines.options();
    listing.dropped = dropped;
    listing.buffers = &buffers;
    return options_.layout == ListingLayout::automatic
               ? convert_listing_auto(input, lines.sink(), *index_, listing)
               : convert_listing(input, lines.sink(), *index_, listing);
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
  return run_.convert_into(name, input, output, nullptr, dropped, buffers);
}

std::unique_ptr<LayoutWorker> ConversionRun::LayoutListings::start(
    std::string_view name, ByteSink& output, DroppedLineObserver& dropped,
    std::uint64_t first_line) const {
  return std::make_unique<RunLayoutWorker>(run_.options_, run_.columns_,
                                           *run_.index_, name, output, dropped,
                                           first_line);
}

bool ConversionRun::convert_all(ListingFeed& feed, TaskRunner& runner,
                                std::size_t threads, std::size_t part_size,
                                bool whole_listings) {
  const WholeListings whole(*this);
  const LayoutListings layout(*this);
  const bool automatic = options_.layout == ListingLayout::automatic;
  // The inferred layout cuts its listings its own way; the classic rules
  // cut them only with the usual columns.
  const bool by_layout = automatic && !whole_listings;
  const bool cut = !automatic && columns_.plain() && !whole_listings;
  if (write_held() != HeldOutput::written) return false;
  parallel_.reset();
  return convert_in_parallel(feed, output_, *index_, options_.utf8_page,
                             columns_.has(Column::source), runner, threads,
                             part_size, by_layout || cut ? nullptr : &whole,
                             by_layout ? &layout : nullptr, &parallel_);
}

}  // namespace tolvek
