// A run: the listings a user chose, converted one after another into one
// CSV. Both front ends, the command line and the browser page, drive it;
// they add only how listings are opened and how results are shown.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "encoding/code_pages.h"
#include "encoding/utf8_sink.h"
#include "io/byte_stream.h"
#include "keywords/keyword_index.h"
#include "keywords/keyword_list.h"
#include "listing/columns.h"
#include "listing/conversion_driver.h"
#include "run/listing_layout.h"
#include "run/parallel_conversion.h"
#include "tasks/task_runner.h"

namespace tolvek {

/// What a run's output holds besides the records.
struct RunOptions {
  /// The listings' code page when the output is converted to UTF-8;
  /// nullptr keeps the listings' own bytes.
  const CodePage* utf8_page = nullptr;
  /// A header line naming the columns first.
  bool header = false;
  /// The columns of each line, in order; name, description, category by
  /// default.
  ColumnList columns{};
  /// The source column in front of `columns`, unless they hold it already.
  bool source_column = false;
  /// A UTF-8 byte order mark before everything; only with `utf8_page`.
  bool byte_order_mark = false;
  /// The classic rules, or each section read by the layout it shows.
  ListingLayout layout = ListingLayout::classic;
  /// The lines of one listing after another held back and written in
  /// large blocks, when a megabyte has gathered and by write_held(),
  /// instead of as each listing ends: for an output nobody reads as it
  /// grows, such as a regular file. Not under UTF-8 output with the source
  /// column, whose field each listing's own sink puts in.
  bool hold_output = false;
};

/// How the output held back went out.
enum class HeldOutput {
  written,  ///< all of it, or there was none
  /// The lines of the last listing converted were refused, those before
  /// them written.
  last_refused,
  /// The lines of listings before the last one were refused: as far as the
  /// output shows, the run ended before the last listing began.
  earlier_refused,
};

/// How the start of a run went.
enum class RunStart {
  started,  ///< listings may be converted now
  /// No memory for the keyword index or the UTF-8 buffer; nothing written.
  out_of_memory,
  write_failed,  ///< the output refused the byte order mark or the header
};

/// One run over any number of listings, all with the same keyword index and
/// options, into one output.
class ConversionRun {
 public:
  /// Bytes of output held back under RunOptions::hold_output before they
  /// are written: writes this large cost a file hardly more than small
  /// ones, and a buffer of this size is touched only where filled.
  static constexpr std::size_t kHeldOutput = std::size_t{1} << 20;

  /// A run writing to `output` with `keywords`; both must outlive it, and so
  /// must the code page of `options`. Builds the keyword index; when memory
  /// runs out for it, begin() says so.
  ConversionRun(ByteSink& output, const KeywordList& keywords,
                const RunOptions& options);
  /// The run keeps a reference to its keywords: a temporary list would be
  /// gone before the first listing.
  ConversionRun(ByteSink& output, KeywordList&& keywords,
                const RunOptions& options) = delete;
  ConversionRun(const ConversionRun&) = delete;
  ConversionRun& operator=(const ConversionRun&) = delete;
  ~ConversionRun() = default;

  /// Writes the byte order mark and the header line when the options ask
  /// for them. Call once, before any listing; the run can convert listings
  /// only when this returned `started`.
  RunStart begin();

  /// Converts one listing read from `input`, from a fresh state, and writes
  /// its lines to the output, or holds them back (see
  /// RunOptions::hold_output). The source column, where the columns hold
  /// it, is `name`'s bytes exactly as given (a double quote as an
  /// apostrophe, bytes 0x00-0x1F as spaces), never converted to UTF-8, so
  /// a name given in UTF-8 stays right under `utf8_page` too.
  /// `dropped`, unless nullptr, is told of each dropped line. Memory that
  /// runs out, for the listing's buffers or inside it, ends the listing
  /// with `out_of_memory` set in the result.
  ListingResult convert(std::string_view name, ByteSource& input,
                        DroppedLineObserver* dropped = nullptr);

  /// Converts one listing as convert() does, into `output` rather than the
  /// run's, its lines never held back, in buffers of its own. Changes
  /// nothing of the run's.
  ListingResult convert_to(std::string_view name, ByteSource& input,
                           ByteSink& output,
                           DroppedLineObserver* dropped = nullptr) const;

  /// Writes the output held back, the lines of the listings before the
  /// last one first: call it before anything else the user sees, such as
  /// a message about a listing, and at the end.
  HeldOutput write_held();

  /// Converts every listing of `feed` as convert() converts them one after
  /// another, into the same bytes, with `threads` parts of about `part_size`
  /// bytes converted side by side through `runner` (see
  /// convert_in_parallel). Under the classic rules with columns other than
  /// the usual ones (whose line column counts from the listing's start), or
  /// with `whole_listings`, no listing is cut: each is converted whole on
  /// one thread. Writes the output held back first. Returns false when the
  /// output refused bytes. The
  /// conversion's buffers are kept until the run ends, the next call, or
  /// release_parallel_memory().
  bool convert_all(ListingFeed& feed, TaskRunner& runner, std::size_t threads,
                   std::size_t part_size = kDefaultPartSize,
                   bool whole_listings = false);

  /// The buffers of the last convert_all, for a caller that frees them
  /// itself, or never: a process about to end releases its memory at once,
  /// where freeing the buffers block by block would cost more than the
  /// release.
  ParallelMemory release_parallel_memory() { return std::move(parallel_); }

 private:
  /// The output the records and the header go to: through UTF-8 or not.
  ByteSink& converted();

  /// Converts one listing as convert() does, to `output`, through
  /// `converted` (`output` itself, or UTF-8 on its way there; nullptr for
  /// a UTF-8 sink of its own when the run converts to UTF-8), in
  /// `buffers`. Changes nothing of the run's, so that several threads may
  /// call it at once, each with outputs and buffers of its own.
  ListingResult convert_into(std::string_view name, ByteSource& input,
                             ByteSink& output, ByteSink* converted,
                             DroppedLineObserver* dropped,
                             ListingBuffers& buffers) const;

  /// Converts a listing whole for the threads: into the output given, with
  /// a UTF-8 sink of its own.
  class WholeListings final : public WholeListingConverter {
   public:
    explicit WholeListings(const ConversionRun& run) : run_(run) {}
    ListingResult convert(std::string_view name, ByteSource& input,
                          ByteSink& output, DroppedLineObserver* dropped,
                          ListingBuffers& buffers) const override;

   private:
    const ConversionRun& run_;
  };

  /// Begins the conversion of a listing by the inferred layout at a line
  /// inside it, for the threads: into the output given, with sinks of its
  /// own.
  class LayoutListings final : public LayoutWorkers {
   public:
    explicit LayoutListings(const ConversionRun& run) : run_(run) {}
    [[nodiscard]] std::unique_ptr<LayoutWorker> start(
        std::string_view name, ByteSink& output, DroppedLineObserver& dropped,
        std::uint64_t first_line) const override;

   private:
    const ConversionRun& run_;
  };

  ByteSink& output_;
  RunOptions options_;
  ColumnList columns_;  ///< the columns written, source included
  std::optional<KeywordIndex> index_;
  std::optional<Utf8Sink> utf8_;  ///< under `utf8_page`
  ListingBuffers buffers_;        ///< kept from one listing to the next
  ParallelMemory parallel_;       ///< of the last convert_all
  bool out_of_memory_ = false;    ///< the index or the UTF-8 sink did not fit
};

}  // namespace tolvek
