// Converting listings on several threads with the output of one: the
// listings read in large batches, each batch cut into parts at piece
// boundaries, the parts converted side by side, and the parts' lines
// stitched together in order by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "encoding/code_pages.h"
#include "io/byte_stream.h"
#include "keywords/keyword_index.h"
#include "layout/auto_conversion.h"
#include "listing/conversion_driver.h"
#include "tasks/task_runner.h"

namespace tolvek {

/// The front end's side of a run over listings converted side by side.
class ListingFeed {
 public:
  virtual ~ListingFeed() = default;
  /// How many listings there are.
  [[nodiscard]] virtual std::size_t count() const = 0;
  /// The name of listing `i`, for its source field.
  [[nodiscard]] virtual std::string_view name(std::size_t i) const = 0;
  /// Opens listing `i`, or returns nullptr when it cannot be. Called ahead
  /// of its conversion, on any thread, for several listings at once; called
  /// again for a listing it returned nullptr for (one opened ahead of its
  /// turn, when many were open), and then the last call counts.
  virtual ByteSource* open(std::size_t i) = 0;
  /// Whether no other listing reads the source of listing `i`, so that it
  /// may be read ahead of its turn.
  [[nodiscard]] virtual bool own_source(std::size_t /*i*/) const {
    return false;
  }
  /// The source of listing `i` is read to its end (or its read error) and
  /// no longer used: it may be closed now, so that few listings are open
  /// at a time. Called on any thread.
  virtual void closed(std::size_t i) = 0;
  /// Told of each dropped line of listing `i`, or nullptr for none. Called
  /// on the caller's thread.
  virtual DroppedLineObserver* dropped(std::size_t i) = 0;
  /// Listing `i` is done with: `result` is what its conversion came to, or
  /// nullptr when it could not be opened. Called once for each listing, in
  /// order, on the caller's thread, once its lines are written; its dropped
  /// lines are told just before, also once they are written.
  virtual void finished(std::size_t i, const ListingResult* result) = 0;
  /// The output refused the lines of listing `i`, having taken `taken`
  /// bytes of them (0 when it cannot tell): nothing after is told. Says of
  /// the listing what one thread says of it where its output is refused
  /// there, which may be less than the whole of it: `told` of its dropped
  /// lines are told already, and `whole` is what the threads' conversion
  /// of it came to, or nullptr when it was not converted to its end.
  /// Called at most once, last, on the caller's thread.
  virtual void refused(std::size_t i, std::uint64_t /*taken*/,
                       std::size_t /*told*/, const ListingResult* whole) {
    if (whole != nullptr) finished(i, whole);
  }
};

/// Converts one whole listing as the run converts a listing, to an output
/// of the caller's: the way a listing is converted when it is not cut into
/// parts (a column of the classic rules that counts lines from the
/// listing's start). Called on any thread, several at once.
class WholeListingConverter {
 public:
  virtual ~WholeListingConverter() = default;
  /// Converts listing `name` from `input` to `output` from a fresh state,
  /// telling `dropped` (unless nullptr) of each dropped line, in `buffers`.
  virtual ListingResult convert(std::string_view name, ByteSource& input,
                                ByteSink& output, DroppedLineObserver* dropped,
                                ListingBuffers& buffers) const = 0;
};

/// A listing's conversion by the inferred layout, begun at any line of it,
/// with the sinks its lines go through to the output it was begun with.
class LayoutWorker {
 public:
  virtual ~LayoutWorker() = default;
  [[nodiscard]] virtual AutoConversion& conversion() = 0;
};

/// Begins the conversions by the inferred layout of the parts of a listing
/// cut for several threads, each as the run converts a listing. Called on
/// any thread, several at once.
class LayoutWorkers {
 public:
  virtual ~LayoutWorkers() = default;
  /// Begins converting listing `name` at a piece that begins physical line
  /// `first_line`, into `output`, telling `dropped` of each dropped line.
  /// Throws std::bad_alloc.
  [[nodiscard]] virtual std::unique_ptr<LayoutWorker> start(
      std::string_view name, ByteSink& output, DroppedLineObserver& dropped,
      std::uint64_t first_line) const = 0;
};

/// Bytes of a listing converted as one part, unless it ends first. Each
/// thread works on a run of parts at a time; a batch holds
/// kGroupsPerWorker runs of parts per thread.
inline constexpr std::size_t kDefaultPartSize = std::size_t{128} * 1024;
inline constexpr std::size_t kGroupsPerWorker = 4;

/// A conversion side by side, done: its buffers, which a caller may keep,
/// or never free in a process about to end (freed block by block they took
/// 2 to 3 ms for the 256 MiB listing at 8 threads, where the end's release
/// of the whole address space costs next to nothing more).
class ParallelConversion;
struct ParallelConversionDeleter {
  void operator()(ParallelConversion* conversion) const;
};
using ParallelMemory =
    std::unique_ptr<ParallelConversion, ParallelConversionDeleter>;

/// Converts every listing of `feed` to `output` with `index`, each from a
/// fresh state, exactly as convert_listing converts them one after another:
/// the same bytes, and the same results, dropped lines and line numbers.
/// Under `utf8_page` the lines are converted to UTF-8; with
/// `source_column` each begins with the listing's name as a field. Parts
/// are converted by `runner`, `threads` at a time, and hold about
/// `part_size` bytes of a listing (any size works: tests make it tiny).
/// With `whole_listings`, listings are never cut: each is converted whole
/// by it on one thread, many side by side, and one too large for a batch
/// alone on the caller's thread, straight to `output`. With `layout`, the
/// listings are read by the inferred layout, cut into parts like the
/// classic rules' (see docs/DESIGN.md, "Threads").
/// Returns false when `output` refused bytes; the run stops then: the
/// listings before the one whose lines it refused are finished, that one
/// goes to ListingFeed::refused, and the listings after it are never told
/// of. With `keep`,
/// the conversion's memory is left there, not freed.
bool convert_in_parallel(ListingFeed& feed, ByteSink& output,
                         const KeywordIndex& index, const CodePage* utf8_page,
                         bool source_column, TaskRunner& runner,
                         std::size_t threads,
                         std::size_t part_size = kDefaultPartSize,
                         const WholeListingConverter* whole_listings = nullptr,
                         const LayoutWorkers* layout = nullptr,
                         ParallelMemory* keep = nullptr);

}  // namespace tolvek
