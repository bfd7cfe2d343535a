#include "run/parallel_conversion.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "keywords/tagging.h"
#include "listing/conversion_state.h"
#include "listing/entry_line.h"
#include "listing/line_normalization.h"
#include "listing/line_reader.h"
#include "listing/line_step.h"
#include "listing/output_columns.h"
#include "listing/piece_reader.h"
#include "run/listing_sinks.h"
#include "scan/byte_scan.h"
#include "scan/text_bytes.h"

namespace tolvek {

namespace {

// How a listing is cut. A part may begin only where a piece begins: after
// an LF, or kListingPieceSize bytes after the start of a piece. Then the
// pieces of a part are those of the whole listing, and its lines too.

/// The last place in (begin, limit] where a piece begins, counted from
/// `begin`, itself one; `begin` when there is none.
std::size_t piece_start_at_or_before(const char* bytes, std::size_t begin,
                                     std::size_t limit) {
  // Back to the last LF: the cut is near the end of a line, as a rule.
  std::size_t line_start = limit;
  while (line_start > begin && bytes[line_start - 1] != '\n') --line_start;
  return line_start +
         (limit - line_start) / kListingPieceSize * kListingPieceSize;
}

/// The first place at or after `target` (and at most `end`) where a piece
/// begins, `begin` being one.
std::size_t piece_start_at_or_after(const char* bytes, std::size_t begin,
                                    std::size_t target, std::size_t end) {
  if (target >= end) return end;
  const std::size_t before = piece_start_at_or_before(bytes, begin, target);
  if (before == target) return target;
  std::size_t next = before + kListingPieceSize;
  if (const void* lf = std::memchr(bytes + target, '\n', end - target)) {
    next = std::min(
        next,
        static_cast<std::size_t>(static_cast<const char*>(lf) - bytes) + 1);
  }
  return std::min(next, end);
}

/// Delivers a span of memory in reads of at most `most` bytes: small ones
/// for a reader that needs only the first lines, so that it copies only
/// those. With `fail_at_end` it ends in a read error, as the listing did.
class SpanSource final : public ByteSource {
 public:
  SpanSource(const char* data, std::size_t size, std::size_t most,
             bool fail_at_end = false)
      : data_(data), size_(size), most_(most), fail_at_end_(fail_at_end) {}
  ReadResult read(char* buffer, std::size_t capacity) override {
    if (position_ == size_) {
      return {
          fail_at_end_ ? ReadResult::Status::error : ReadResult::Status::end,
          0};
    }
    const std::size_t count = std::min({capacity, most_, size_ - position_});
    std::memcpy(buffer, data_ + position_, count);
    position_ += count;
    return {ReadResult::Status::data, count};
  }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t most_;
  bool fail_at_end_;
  std::size_t position_ = 0;
};

/// The bytes of a listing read already, then the rest of it from its source.
class ResumedSource final : public ByteSource {
 public:
  ResumedSource(const char* data, std::size_t size, ByteSource& rest)
      : read_(data, size, kListingBlock), rest_(rest) {}
  ReadResult read(char* buffer, std::size_t capacity) override {
    if (!read_done_) {
      const ReadResult result = read_.read(buffer, capacity);
      if (result.status == ReadResult::Status::data) return result;
      read_done_ = true;
    }
    return rest_.read(buffer, capacity);
  }

 private:
  static constexpr std::size_t kListingBlock = std::size_t{1} << 20;
  SpanSource read_;
  ByteSource& rest_;
  bool read_done_ = false;
};

/// The reads of a worker, and of the stitcher, which as a rule reads only a
/// part's first lines.
constexpr std::size_t kWorkerRead = PieceReader::kBlockSize;
constexpr std::size_t kStitcherRead = std::size_t{4} * 1024;

/// How many listings may be opened ahead of the reader.
constexpr std::size_t kOpenAhead = 64;
/// How many tasks open listings ahead of the reader, at most.
constexpr std::size_t kOpeners = 4;

/// The largest listing that the tasks opening listings ahead of the reader
/// also read: a small file's read calls cost about as much as its
/// conversion, so one reader reading them all held up every round.
constexpr std::size_t kStagedSize = std::size_t{64} * 1024;

/// A listing's first bytes read ahead of its turn, up to its end when it
/// ended within them, and then the source itself.
class StagedSource final : public ByteSource {
 public:
  /// Reads `source` when it says that fewer than kStagedSize bytes lie
  /// ahead: to its end, or to one byte past what it said (a file that
  /// grows), the rest read from it later. False when it does not say so.
  bool stage(ByteSource& source) {
    const std::size_t ahead = source.bytes_ahead();
    if (ahead == 0 || ahead >= kStagedSize) return false;
    source_ = &source;
    end_.reset();
    bytes_.resize(ahead + 1);
    std::size_t size = 0;
    for (;;) {
      const ReadResult read =
          source.read(bytes_.data() + size, bytes_.size() - size);
      if (read.status != ReadResult::Status::data) {
        end_ = read;
        break;
      }
      size += read.count;
      if (size == bytes_.size()) break;  // longer than it said: read on later
    }
    bytes_.resize(size);
    given_ = 0;
    return true;
  }
  /// Whether the source's end (or its read error) was met.
  [[nodiscard]] bool ended() const { return end_.has_value(); }
  ReadResult read(char* buffer, std::size_t capacity) override {
    if (given_ < bytes_.size()) {
      const std::size_t count = std::min(capacity, bytes_.size() - given_);
      std::memcpy(buffer, bytes_.data() + given_, count);
      given_ += count;
      if (given_ == bytes_.size()) {
        std::string().swap(bytes_);
        given_ = 0;
      }
      return {ReadResult::Status::data, count};
    }
    if (end_) return *end_;
    return source_->read(buffer, capacity);
  }

 private:
  ByteSource* source_ = nullptr;
  std::string bytes_;
  std::size_t given_ = 0;
  std::optional<ReadResult> end_;
};

/// Appends everything written to a string.
class StringSink final : public ByteSink {
 public:
  explicit StringSink(std::string& bytes) : bytes_(bytes) {}
  bool write(const char* data, std::size_t size) override {
    bytes_.append(data, size);
    return true;
  }

 private:
  std::string& bytes_;
};

void add_counts(ListingCounts& total, const ListingCounts& part) {
  total.lines += part.lines;
  total.entries += part.entries;
  total.joined += part.joined;
  total.blank += part.blank;
  total.dropped += part.dropped;
}

/// A run of one listing's bytes in a batch, converted as a unit.
struct Part {
  std::size_t listing = 0;
  std::size_t begin = 0;  ///< in the batch's bytes
  std::size_t end = 0;
  bool first = false;        ///< the listing begins here
  bool last = false;         ///< the listing ends here
  bool unopened = false;     ///< (empty) the listing could not be opened
  bool read_failed = false;  ///< with `last`: a read error ended it
  /// (whole listings only) the listing's first bytes, which fill the batch:
  /// the rest is read and converted with them on the caller's thread.
  bool alone = false;
  /// Separator mode where the part begins, as far as it was known when it
  /// was converted (separator mode never goes off again in a listing).
  bool separator_mode = false;
  /// (inferred layout only) the physical line it begins, from 1.
  std::uint64_t first_line = 0;
};

/// A dropped line met by a worker.
struct WorkerDropped {
  std::uint64_t line;  ///< physical lines ended between the start and it
  std::size_t begin;   ///< its text in the worker's side bytes
  std::size_t size;
};

/// What a worker made of a part.
struct PartResult {
  /// The worker converted the part from `start` on; otherwise the stitcher
  /// converts all of it.
  bool converted = false;
  std::size_t start = 0;  ///< where the piece the worker began with lies
  bool separator_mode_at_start = false;
  bool separator_mode_at_end = false;
  std::size_t output_begin = 0;  ///< its finished lines in the output bytes
  std::size_t output_end = 0;
  /// The record still pending at the part's end, its text in the side bytes.
  bool pending = false;
  std::size_t pending_begin = 0;
  std::size_t pending_size = 0;
  std::int16_t description_column = -1;
  ListingCounts counts;           ///< of the lines from `start` on
  ListingResult whole;            ///< of a whole listing: what it came to
  std::uint64_t lines_ended = 0;  ///< physical lines ended from `start` on
  std::size_t dropped_begin = 0;  ///< its dropped lines in the worker's list
  std::size_t dropped_end = 0;
};

/// The bytes a worker writes for the parts of one batch.
struct WorkerOutput {
  std::string lines;  ///< finished output lines, as they will be written
  std::string side;   ///< pending records' and dropped lines' texts
  std::vector<WorkerDropped> dropped;
  void clear() {
    lines.clear();
    side.clear();
    dropped.clear();
  }
};

/// Keeps a dropped line in a worker's output.
void collect_dropped(WorkerOutput& output, std::uint64_t physical_line,
                     std::string_view text) {
  output.dropped.push_back({physical_line, output.side.size(), text.size()});
  output.side.append(text);
}

/// Collects a worker's dropped lines.
class DroppedCollector final : public DroppedLineObserver {
 public:
  explicit DroppedCollector(WorkerOutput& output) : output_(output) {}
  void dropped(std::uint64_t physical_line, std::string_view text) override {
    collect_dropped(output_, physical_line, text);
  }

 private:
  WorkerOutput& output_;
};

/// A range of bytes to write: of the stitched bytes (owner 0) or of the
/// lines of worker owner - 1.
struct OutputRange {
  std::size_t owner;
  std::size_t begin;
  std::size_t end;
};

/// Listing bytes read ahead, cut into parts.
struct Batch {
  /// The bytes begin a byte into what malloc gave.
  struct Free {
    void operator()(char* bytes) const { std::free(bytes - 1); }
  };
  /// From malloc, left uninitialised: only the bytes read are ever looked
  /// at, and zeros would cost a pass over the whole batch before the first
  /// read. A byte before them is the batch's too, as a line reader reads
  /// the byte before its bytes.
  std::unique_ptr<char, Free> bytes;
  std::size_t size = 0;
  std::vector<Part> parts;
};

// --- The inferred layout: the pieces of the conversion ----------------------

/// Lines a run that begins inside a listing reads before its first byte:
/// the two windows it takes to be settled and a few more, so that its
/// carried state has had lines to become the listing's by then, as a rule
/// (on the 256 MiB listing of bench/run.sh, 100 lines leave the stitcher
/// under a thousand lines to convert, 82 nearly four thousand).
constexpr std::size_t kLayoutLookback =
    2 * layout::LayoutReader::kHalfWindow + 20;
/// A run records its state at the start of each of its first
/// kDenseCheckpoints pieces, then of every kCheckpointStep-th piece up to
/// kCheckpointPieces: two states that agree go on agreeing, so a later
/// checkpoint finds the agreement a little later at most.
constexpr std::size_t kDenseCheckpoints = 4;
constexpr std::size_t kCheckpointStep = 16;
constexpr std::size_t kCheckpointPieces = 512;
/// A pending record longer than this (one of very many continuation lines)
/// is not compared: its state is not recorded, or its run carried on.
constexpr std::size_t kLargestComparedRecord = 4096;

bool checkpoint_due(std::size_t piece) {
  return piece < kDenseCheckpoints ||
         (piece % kCheckpointStep == 0 && piece < kCheckpointPieces);
}

/// Where a run that begins inside a listing at `start` begins converting:
/// kLayoutLookback lines before it, or at `floor` (the listing's first
/// byte in the batch) when there are fewer, always at a piece's start.
std::size_t lookback_start(const char* bytes, std::size_t floor,
                           std::size_t start) {
  const std::size_t limit =
      start - std::min(start - floor, kLayoutLookback * kListingPieceSize);
  std::size_t at = start;
  std::size_t lines = 0;
  while (at > limit) {
    if (bytes[at - 1] == '\n' && lines++ == kLayoutLookback) return at;
    --at;
  }
  // Lines too long to find them all within the bytes of as many pieces.
  return at == floor ? floor : piece_start_at_or_before(bytes, floor, at);
}

/// Where a layout run writes its lines and dropped lines: the output of the
/// task it converts for, which changes when it carries its listing on into
/// the next batch.
class LayoutTarget final : public ByteSink, public DroppedLineObserver {
 public:
  explicit LayoutTarget(WorkerOutput& output) : output_(&output) {}
  void retarget(WorkerOutput& output) { output_ = &output; }
  [[nodiscard]] WorkerOutput& output() const { return *output_; }
  bool write(const char* data, std::size_t size) override {
    output_->lines.append(data, size);
    return true;
  }
  void dropped(std::uint64_t physical_line, std::string_view text) override {
    collect_dropped(*output_, physical_line, text);
  }

 private:
  WorkerOutput* output_;
};

/// A listing being converted by the inferred layout, and where it writes.
struct LayoutJob {
  explicit LayoutJob(WorkerOutput& output) : target(output) {}
  [[nodiscard]] AutoConversion& conversion() const {
    return worker->conversion();
  }
  LayoutTarget target;
  std::unique_ptr<LayoutWorker> worker;
};

/// Where a layout run's output stood at some point.
struct LayoutMark {
  std::size_t output = 0;   ///< bytes of its task's lines
  std::size_t dropped = 0;  ///< its task's dropped lines
  ListingCounts counts;     ///< the lines its conversion decided
};

/// The state of a run at the start of one of its pieces.
struct LayoutCheckpoint {
  std::size_t position = 0;  ///< where the piece begins in the batch
  LayoutMark mark;
  std::size_t snapshot_begin = 0;  ///< its state in the group's snapshots
  std::size_t snapshot_size = 0;
  /// The bar column it knew (see LayoutReader::bar_column).
  std::optional<std::uint16_t> bar_column;
};

/// What a task made of its parts [first_part, end_part) of one listing.
struct LayoutRun {
  std::size_t listing = 0;
  std::size_t first_part = 0;
  std::size_t end_part = 0;
  std::size_t begin = 0;  ///< its bytes in the batch
  std::size_t end = 0;
  bool converted = false;  ///< it was converted (or it ran out of memory)
  bool failed = false;     ///< memory ran out
  bool finished = false;   ///< the listing ended with it
  /// Where it stood at `begin` and at `end`; from `begin` only a run that
  /// begins where the listing's state is known (the listing's start, or the
  /// run kept from the batch before) counts.
  LayoutMark begin_mark;
  LayoutMark end_mark;
  std::size_t checkpoints_begin = 0;  ///< in its group's checkpoints
  std::size_t checkpoints_end = 0;
  /// Where the last piece begins whose taking might have needed the bar
  /// column it did not know (the run's end for its last lines), if any.
  std::optional<std::size_t> last_guess;
};

/// The runs of one task, their checkpoints, and the job of its last run
/// when the listing goes on after it, kept for the stitcher.
struct LayoutGroup {
  std::vector<LayoutRun> runs;
  std::vector<LayoutCheckpoint> checkpoints;
  std::string snapshots;
  std::unique_ptr<LayoutJob> kept;
  void clear() {
    runs.clear();
    checkpoints.clear();
    snapshots.clear();
    kept.reset();
  }
};

/// Adds the lines counted from `from` to `to` to `total`.
void add_counts_between(ListingCounts& total, const ListingCounts& from,
                        const ListingCounts& to) {
  total.lines += to.lines - from.lines;
  total.entries += to.entries - from.entries;
  total.joined += to.joined - from.joined;
  total.blank += to.blank - from.blank;
  total.dropped += to.dropped - from.dropped;
}

}  // namespace

class ParallelConversion {
 public:
  ParallelConversion(ListingFeed& feed, ByteSink& output,
                     const KeywordIndex& index, const CodePage* utf8_page,
                     bool source_column, TaskRunner& runner,
                     std::size_t threads, std::size_t part_size,
                     const WholeListingConverter* whole_listing,
                     const LayoutWorkers* layout)
      : feed_(feed),
        output_(output),
        index_(index),
        utf8_page_(utf8_page),
        source_column_(source_column),
        runner_(runner),
        whole_listing_(whole_listing),
        layout_(layout),
        workers_(std::max<std::size_t>(threads, 1)),
        part_size_(std::max<std::size_t>(part_size, 1)),
        groups_(workers_ * kGroupsPerWorker),
        capacity_(std::max(groups_ * part_size_, 4 * kListingPieceSize)) {
    for (Batch& batch : batches_) {
      auto* const block = static_cast<char*>(std::malloc(1 + capacity_));
      if (block == nullptr) throw std::bad_alloc();
      batch.bytes.reset(block + 1);
      // The byte before the bytes read is read, but means nothing.
      block[0] = '\0';
    }
    for (auto& outputs : outputs_) outputs.resize(groups_);
    results_.resize(groups_);
    if (layout_ != nullptr) layout_groups_.resize(groups_);
    buffers_.resize(std::max<std::size_t>(runner.width(), 1));
    openings_ = std::vector<Opening>(feed_.count());
  }

  bool run();

 private:
  // Reading, in one task while the parts read before are converted, and
  // opening the listings it comes to next, in a task beside it.
  void read_batch(Batch& batch, std::size_t read_ahead = 0);
  bool open_first_listing();
  bool plan_read_ahead();
  void read_ahead(Batch& batch, std::size_t i);
  std::size_t finish_read_ahead();
  ByteSource* open_listing(std::size_t i);
  void open_ahead();
  void close_listing(std::size_t i);
  void cut_parts(Batch& batch, std::size_t listing, std::size_t begin,
                 std::size_t end, bool first, bool last, bool read_failed);

  // Converting, one task per worker.
  void convert_parts(const Batch& batch, std::size_t slot, std::size_t from,
                     std::size_t to, WorkerOutput& output,
                     std::vector<PartResult>& results);
  void convert_part(const Batch& batch, const Part& part, bool separator_mode,
                    ListingBuffers& buffers, WorkerOutput& output,
                    PartResult& result);
  ListingResult convert_whole(std::size_t listing, ByteSource& source,
                              ByteSink& sink, ListingBuffers& buffers,
                              DroppedLineObserver* dropped) const;
  void convert_whole_part(const Batch& batch, const Part& part,
                          ListingBuffers& buffers, WorkerOutput& output,
                          PartResult& result) const;
  void convert_layout_parts(const Batch& batch, std::size_t slot,
                            std::size_t from, std::size_t to,
                            WorkerOutput& output, LayoutGroup& group);
  void convert_layout_run(const Batch& batch, std::size_t first,
                          std::size_t end, ListingBuffers& buffers,
                          WorkerOutput& output, LayoutGroup& group);
  std::unique_ptr<LayoutJob> start_layout_job(std::size_t listing,
                                              WorkerOutput& output,
                                              std::uint64_t first_line) const;

  // Stitching, on the caller's thread.
  void stitch(const Batch& batch, std::size_t parity);
  void stitch_part(const Batch& batch, const Part& part,
                   const PartResult& result, std::size_t worker,
                   const WorkerOutput& output);
  void take_worker_lines(const PartResult& result, std::size_t worker,
                         const WorkerOutput& output);
  void take_worker_output(const PartResult& result, std::size_t worker,
                          const WorkerOutput& output,
                          DroppedLineObserver* observer,
                          std::uint64_t first_line);
  void stitch_whole_part(const Batch& batch, const Part& part,
                         const PartResult& result, std::size_t worker,
                         const WorkerOutput& output);
  void mark_stitched();
  void stitch_layout(const Batch& batch, std::size_t parity);
  void stitch_layout_listing(const Batch& batch, std::size_t parity,
                             std::size_t from, std::size_t to);
  void follow_layout_listing(const Batch& batch, std::size_t parity,
                             std::size_t from, std::size_t to);
  [[nodiscard]] const LayoutRun& layout_run(std::size_t i) const {
    return layout_groups_[run_order_[i].group].runs[run_order_[i].run];
  }
  bool agrees(const LayoutJob& job, const LayoutRun& run,
              const LayoutGroup& group, const LayoutCheckpoint& checkpoint);
  void take_layout_output(std::size_t parity, std::size_t group,
                          const LayoutMark& from, const LayoutMark& to,
                          DroppedLineObserver* observer);
  // A listing too large for a batch, when listings cannot be cut.
  bool convert_alone(const Batch& batch);

  // Writing, in one task while the next batch is converted.
  void write_ranges(std::size_t parity);
  void add_range(std::size_t owner, std::size_t begin, std::size_t end);

  // Telling the feed of the listings of the batch written, once it is.
  void tell_finished(std::size_t listing, const ListingResult* result);
  DroppedLineObserver* told_dropped(std::size_t listing);
  void end_told(const Batch& batch);
  bool tell_written();
  void tell(std::size_t from, std::size_t to) const;

  /// The tagging of a finished record by the run's keywords, as the line
  /// step takes it.
  [[nodiscard]] auto categorize() const {
    return [this](PaddedText record, TagVariant variant) {
      return tag_record(record, index_, variant);
    };
  }

  ListingFeed& feed_;
  ByteSink& output_;
  const KeywordIndex& index_;
  const CodePage* utf8_page_;
  bool source_column_;
  TaskRunner& runner_;
  /// Set when listings are converted whole, never cut.
  const WholeListingConverter* whole_listing_;
  /// Set when listings are read by the inferred layout.
  const LayoutWorkers* layout_;
  std::size_t workers_;
  std::size_t part_size_;
  /// Runs of parts converted as one task: several per thread, so that a
  /// thread that comes late or a run that is slow to convert holds up the
  /// others less.
  std::size_t groups_;
  std::size_t capacity_;

  /// A listing opened ahead of its reading, or being opened.
  struct Opening {
    static constexpr int kUntouched = 0;
    static constexpr int kOpening = 1;
    static constexpr int kOpen = 2;
    std::atomic<int> state{kUntouched};
    ByteSource* source = nullptr;
    /// A small listing's bytes, read by the task that opened it.
    StagedSource staged;
    /// Whether that task closed it too, having read it to its end.
    [[nodiscard]] bool closed_ahead() const {
      return source == &staged && staged.ended();
    }
  };
  std::vector<Opening> openings_;
  /// The next listing to open ahead, the first the reader has not come to,
  /// and whether it is done with this round.
  std::atomic<std::size_t> open_next_{0};
  std::atomic<std::size_t> reached_{0};
  std::atomic<bool> reading_done_{false};

  // The reader's place: the listing being read, the bytes of it carried
  // over to the next batch, and whether it has given a part yet.
  std::size_t next_listing_ = 0;
  ByteSource* reading_ = nullptr;
  std::size_t reading_index_ = 0;
  bool reading_started_ = false;
  std::string carry_;
  /// The next batch's room behind the carry, read ahead side by side in
  /// runs of `ahead_size_` bytes when the listing being read fills it and
  /// its source can say where its bytes lie; whether each run was read
  /// whole (a byte each, so that the tasks write apart).
  std::size_t ahead_size_ = 0;
  std::vector<unsigned char> ahead_read_;
  /// (inferred layout) the physical lines of the listing in parts so far.
  std::uint64_t reading_lines_ = 0;

  /// The batch being converted and the one being read, in turn.
  std::array<Batch, 2> batches_;
  /// The workers' bytes of the batch being converted and of the one being
  /// written, in turn.
  std::array<std::vector<WorkerOutput>, 2> outputs_;
  /// For each worker, the results of its parts of the batch being converted,
  /// in order, and where its parts begin in the batch.
  std::vector<std::vector<PartResult>> results_;
  std::vector<std::size_t> first_part_;
  std::vector<ListingBuffers> buffers_;  ///< for each slot of the runner
  /// (inferred layout) for each worker, its runs of the batch being
  /// converted, until they are stitched.
  std::vector<LayoutGroup> layout_groups_;

  // The stitcher: the listing it is at, with its state and counts.
  std::string stitched_;
  std::size_t stitched_mark_ = 0;
  std::vector<OutputRange> ranges_;   ///< of the batch being stitched
  std::vector<OutputRange> writing_;  ///< of the batch being written
  /// Declared before the state that hands its buffers back to them when it
  /// ends, so that they outlive it (also when a listing is left unfinished,
  /// as after a refused output).
  ListingBuffers stitch_buffers_;
  std::optional<std::string> field_;
  std::optional<StringSink> stitch_sink_;
  std::optional<ListingSinks> sinks_;
  std::optional<ConversionState> state_;
  ListingResult result_;
  std::uint64_t physical_line_ = 1;
  std::size_t current_listing_ = 0;
  bool listing_open_ = false;
  // The stitcher under the inferred layout: the runs of the batch in order,
  // the job that goes on with the listing in the next batch, and whether
  // the listing being stitched ran out of memory (its runs are skipped).
  struct RunPlace {
    std::size_t group;
    std::size_t run;
  };
  std::vector<RunPlace> run_order_;
  std::unique_ptr<LayoutJob> carried_;
  bool listing_dead_ = false;
  std::string snapshot_;

  // The writer.
  std::string staging_;
  std::vector<std::string_view> blocks_;
  bool write_failed_ = false;
  /// Of the batch's bytes, those the output took before it refused them.
  std::uint64_t refused_at_ = 0;

  /// What the stitcher tells of a listing, kept until the batch's lines
  /// are written, so that nothing is said of a listing whose lines the
  /// output refused before it, as with one thread.
  struct Told {
    std::size_t listing = 0;
    bool finished = false;  ///< else one of its dropped lines
    bool opened = false;
    ListingResult result;
    /// (finished) the batch's output bytes up to the listing's end.
    std::uint64_t output_end = 0;
    std::uint64_t line = 0;  ///< (dropped line) its number, and its text
    std::size_t text_begin = 0;
    std::size_t text_size = 0;
  };
  /// Keeps the dropped lines of the listing being stitched.
  class DroppedTold final : public DroppedLineObserver {
   public:
    explicit DroppedTold(ParallelConversion& run) : run_(run) {}
    void dropped(std::uint64_t physical_line, std::string_view text) override {
      Told& told = run_.told_.emplace_back();
      told.listing = listing_;
      told.line = physical_line;
      told.text_begin = run_.told_text_.size();
      told.text_size = text.size();
      run_.told_text_.append(text);
    }
    std::size_t listing_ = 0;

   private:
    ParallelConversion& run_;
  };
  std::vector<Told> told_;
  std::string told_text_;
  DroppedTold dropped_told_{*this};
  std::uint64_t batch_output_ = 0;  ///< bytes of the batch stitched so far
  /// The listing that goes on in the next batch, as the batch stitched
  /// last left it; and the one the batch being told began with, with its
  /// bytes and dropped lines of the batches before.
  std::optional<std::size_t> open_at_end_;
  std::optional<std::size_t> open_listing_;
  std::uint64_t open_bytes_ = 0;
  std::size_t open_dropped_ = 0;
};

// --- Reading ---------------------------------------------------------------

void ParallelConversion::cut_parts(Batch& batch, std::size_t listing,
                                   std::size_t begin, std::size_t end,
                                   bool first, bool last, bool read_failed) {
  std::size_t at = begin;
  do {
    const std::size_t cut = whole_listing_ != nullptr
                                ? end
                                : piece_start_at_or_after(batch.bytes.get(), at,
                                                          at + part_size_, end);
    Part part;
    part.listing = listing;
    part.begin = at;
    part.end = cut;
    part.first = first && at == begin;
    part.last = last && cut == end;
    part.read_failed = part.last && read_failed;
    if (layout_ != nullptr) {
      // The line each part begins, for a run that begins inside it.
      if (part.first) reading_lines_ = 0;
      part.first_line = reading_lines_ + 1;
      reading_lines_ +=
          count_byte(batch.bytes.get() + at, batch.bytes.get() + cut, '\n');
    }
    batch.parts.push_back(part);
    at = cut;
  } while (at < end);
}

void ParallelConversion::read_batch(Batch& batch, std::size_t read_ahead) {
  batch.parts.clear();
  batch.size = 0;
  char* const bytes = batch.bytes.get();
  std::memcpy(bytes, carry_.data(), carry_.size());
  std::size_t size = carry_.size() + read_ahead;
  carry_.clear();
  std::size_t segment = 0;  // where the listing being read begins here
  for (;;) {
    if (reading_ == nullptr) {
      if (next_listing_ == feed_.count()) break;
      reading_index_ = next_listing_++;
      reached_.store(next_listing_, std::memory_order_release);
      reading_ = open_listing(reading_index_);
      reading_started_ = false;
      segment = size;
      if (reading_ == nullptr) {
        Part part;
        part.listing = reading_index_;
        part.begin = part.end = size;
        part.first = part.last = part.unopened = true;
        batch.parts.push_back(part);
        continue;
      }
    }
    if (size == capacity_ && whole_listing_ != nullptr) {
      // Full, and a listing is converted whole: it begins the next batch, or
      // when it fills this one from its start, it is converted on its own.
      if (segment > 0) {
        carry_.assign(bytes + segment, size - segment);
        size = segment;
      } else {
        Part part;
        part.listing = reading_index_;
        part.end = size;
        part.first = part.alone = true;
        batch.parts.push_back(part);
      }
      break;
    }
    if (size == capacity_) {
      // Full: the listing goes on in the next batch from a piece's start.
      const std::size_t cut = piece_start_at_or_before(bytes, segment, size);
      if (cut > segment) {
        cut_parts(batch, reading_index_, segment, cut, !reading_started_, false,
                  false);
        reading_started_ = true;
      }
      carry_.assign(bytes + cut, size - cut);
      size = cut;
      break;
    }
    const ReadResult read = reading_->read(bytes + size, capacity_ - size);
    if (read.status == ReadResult::Status::data) {
      size += read.count;
      continue;
    }
    // The end of the listing. After a read error, the piece it interrupted
    // is dropped, as the piece reader drops it.
    // A whole listing is given its bytes and the error, as it met them.
    const bool failed = read.status == ReadResult::Status::error;
    const std::size_t end = failed && whole_listing_ == nullptr
                                ? piece_start_at_or_before(bytes, segment, size)
                                : size;
    cut_parts(batch, reading_index_, segment, end, !reading_started_, true,
              failed);
    size = end;
    reading_ = nullptr;
    close_listing(reading_index_);
  }
  batch.size = size;
  reading_done_.store(true, std::memory_order_release);
}

// A large listing in a regular file is read into the next batch by several
// tasks at once, each a run of its bytes at a known place: one thread's
// copy of 4 MiB from the page cache takes about as long as the threads'
// conversion of a batch. What they read is then passed over in the source
// and read_batch goes on behind it, so that anything the runs could not
// read (the file shrank, a read error) is met by read() in its turn, as on
// one thread.

/// Opens the first listing as read_batch would, before the first batch, so
/// that the batch can be planned; false when that is not to be done (the
/// listing could not be opened: read_batch opens it again, as its turn).
bool ParallelConversion::open_first_listing() {
  if (whole_listing_ != nullptr || feed_.count() == 0) return false;
  Opening& opening = openings_[0];
  opening.state.store(Opening::kOpening, std::memory_order_relaxed);
  ByteSource* const source = feed_.open(0);
  if (source == nullptr) {
    opening.state.store(Opening::kUntouched, std::memory_order_relaxed);
    return false;
  }
  opening.source = source;
  opening.state.store(Opening::kOpen, std::memory_order_relaxed);
  reading_index_ = next_listing_++;
  reached_.store(next_listing_, std::memory_order_relaxed);
  reading_ = source;
  reading_started_ = false;
  return true;
}

bool ParallelConversion::plan_read_ahead() {
  ahead_read_.clear();
  ahead_size_ = 0;
  if (whole_listing_ != nullptr || reading_ == nullptr) return false;
  // A run of a part's size at least: smaller ones would cost more in calls
  // than they save.
  const std::size_t room = capacity_ - carry_.size();
  if (room < 2 * part_size_ || reading_->bytes_ahead() < room) return false;
  const std::size_t runs = std::min(workers_, room / part_size_);
  ahead_size_ = (room + runs - 1) / runs;
  ahead_read_.assign(runs, 0);
  return true;
}

void ParallelConversion::read_ahead(Batch& batch, std::size_t i) {
  const std::size_t room = capacity_ - carry_.size();
  const std::size_t begin = i * ahead_size_;
  const std::size_t size = std::min(ahead_size_, room - begin);
  ahead_read_[i] = reading_->read_ahead(
                       begin, batch.bytes.get() + carry_.size() + begin, size)
                       ? 1
                       : 0;
}

/// The bytes read ahead up to the first run that could not be read whole,
/// passed over in the source; 0 when none are or the source cannot pass
/// over them.
std::size_t ParallelConversion::finish_read_ahead() {
  const std::size_t room = capacity_ - carry_.size();
  std::size_t read = 0;
  for (const unsigned char whole : ahead_read_) {
    if (whole == 0) break;
    read = std::min(read + ahead_size_, room);
  }
  ahead_read_.clear();
  return read > 0 && reading_->pass_over(read) ? read : 0;
}

// Opening a file costs more than reading a small one: with many small
// listings, a reader that opened each listing itself would hold up all the
// threads. So tasks open the listings ahead of the reader while it reads,
// at most kOpenAhead ahead, so that few descriptors are open at a time, and
// read and close the small ones too. Each listing is opened by whichever
// comes to it first; the reader waits for one being opened, and opens
// again itself one that could not be opened ahead (the descriptors open
// ahead may have been too many).

ByteSource* ParallelConversion::open_listing(std::size_t i) {
  Opening& opening = openings_[i];
  for (;;) {
    int state = opening.state.load(std::memory_order_acquire);
    if (state == Opening::kOpen) return opening.source;
    if (state == Opening::kUntouched &&
        opening.state.compare_exchange_weak(state, Opening::kOpening,
                                            std::memory_order_acquire)) {
      return feed_.open(i);
    }
  }
}

void ParallelConversion::open_ahead() {
  for (;;) {
    const std::size_t i = open_next_.load(std::memory_order_relaxed);
    if (i >= feed_.count()) return;
    // Not too far ahead of the reader, and not past the end of its round.
    while (i >= reached_.load(std::memory_order_acquire) + kOpenAhead) {
      if (reading_done_.load(std::memory_order_acquire)) return;
    }
    if (reading_done_.load(std::memory_order_acquire)) return;
    std::size_t claimed = i;
    if (!open_next_.compare_exchange_weak(claimed, i + 1,
                                          std::memory_order_relaxed)) {
      continue;
    }
    Opening& opening = openings_[i];
    int untouched = Opening::kUntouched;
    if (!opening.state.compare_exchange_strong(untouched, Opening::kOpening,
                                               std::memory_order_acquire)) {
      continue;
    }
    ByteSource* const source = feed_.open(i);
    if (source == nullptr) {
      opening.state.store(Opening::kUntouched, std::memory_order_release);
      continue;
    }
    opening.source = source;
    if (feed_.own_source(i) && opening.staged.stage(*source)) {
      opening.source = &opening.staged;
      if (opening.closed_ahead()) feed_.closed(i);
    }
    opening.state.store(Opening::kOpen, std::memory_order_release);
  }
}

/// The listing is read to its end: closed, unless the task that read it
/// ahead closed it already.
void ParallelConversion::close_listing(std::size_t i) {
  if (!openings_[i].closed_ahead()) feed_.closed(i);
}

// --- Converting ------------------------------------------------------------

[[gnu::flatten]] void ParallelConversion::convert_part(
    const Batch& batch, const Part& part, bool separator_mode,
    ListingBuffers& buffers, WorkerOutput& output, PartResult& result) {
  result = {};
  if (part.unopened) return;
  // The part is read where it lies: the worker owns its bytes, and the
  // stitcher reads them after it, normalised already as it would normalise
  // them (normalising a line again changes nothing). The reader neither
  // reads past them nor writes their last bytes, which the next part's
  // reader reads one of, so no worker reads what another writes.
  char* const bytes = batch.bytes.get() + part.begin;
  LineReader reader(bytes, part.end - part.begin, &buffers.lines);
  ReadLine line;
  std::size_t offset = 0;
  // A part that does not begin its listing is converted from its first line
  // that is an entry line whatever record is pending: one that begins with
  // a byte other than a space, as no indentation under a description does.
  // A listing's first part begins from the fresh state.
  bool have_line = false;
  if (!part.first) {
    for (;;) {
      if (!reader.next(line)) return;
      const std::string_view text = line.current.text.view();
      if (!text.empty() && !is_space(byte_at(text, 0)) &&
          is_entry_line(text, -1, false)) {
        // A line's text begins where its piece does.
        offset = reader.position(text.data());
        have_line = true;
        break;
      }
    }
  }
  const std::string field =
      source_column_ ? source_field(feed_.name(part.listing)) : std::string();
  const std::size_t output_begin = output.lines.size();
  const std::size_t dropped_begin = output.dropped.size();
  StringSink sink(output.lines);
  try {
    ListingSinks sinks(sink, utf8_page_, field);
    ConversionState state(sinks.lines(), sinks.line_prefix(), &buffers.output);
    state.separator_mode = part.first ? false : separator_mode;
    const auto tag = categorize();
    DroppedCollector dropped(output);
    std::uint64_t lines_ended = 0;
    const auto take = [&](const CurrentLine& current, bool ends) {
      const LineKind kind = convert_line(current, state, tag);
      result.counts.add(kind);
      if (kind == LineKind::dropped) {
        dropped.dropped(lines_ended, current.text.view());
      }
      if (ends) ++lines_ended;
    };
    if (have_line) take(line.current, line.ends_line);
    while (reader.next(line)) take(line.current, line.ends_line);
    state.output.flush();
    result.converted = true;
    result.start = offset;
    result.separator_mode_at_start = part.first ? false : separator_mode;
    result.separator_mode_at_end = state.separator_mode;
    result.output_begin = output_begin;
    result.output_end = output.lines.size();
    if (state.record.pending()) {
      const std::string_view text = state.record.text().view();
      result.pending = true;
      result.pending_begin = output.side.size();
      result.pending_size = text.size();
      result.description_column = state.record.description_column();
      output.side.append(text);
    }
    result.lines_ended = lines_ended;
    result.dropped_begin = dropped_begin;
    result.dropped_end = output.dropped.size();
  } catch (const std::bad_alloc&) {
    // The stitcher converts the part itself, and meets the same end.
    output.lines.resize(output_begin);
    output.dropped.resize(dropped_begin);
    result = {};
  }
}

ListingResult ParallelConversion::convert_whole(
    std::size_t listing, ByteSource& source, ByteSink& sink,
    ListingBuffers& buffers, DroppedLineObserver* dropped) const {
  return whole_listing_->convert(feed_.name(listing), source, sink, dropped,
                                 buffers);
}

void ParallelConversion::convert_whole_part(const Batch& batch,
                                            const Part& part,
                                            ListingBuffers& buffers,
                                            WorkerOutput& output,
                                            PartResult& result) const {
  result = {};
  if (part.unopened || part.alone) return;
  SpanSource source(batch.bytes.get() + part.begin, part.end - part.begin,
                    kWorkerRead, part.read_failed);
  StringSink sink(output.lines);
  DroppedCollector dropped(output);
  result.output_begin = output.lines.size();
  result.dropped_begin = output.dropped.size();
  result.whole = convert_whole(part.listing, source, sink, buffers, &dropped);
  result.output_end = output.lines.size();
  result.dropped_end = output.dropped.size();
  result.converted = true;
}

void ParallelConversion::convert_parts(const Batch& batch, std::size_t slot,
                                       std::size_t from, std::size_t to,
                                       WorkerOutput& output,
                                       std::vector<PartResult>& results) {
  output.clear();
  results.resize(to - from);
  for (std::size_t i = from; i < to; ++i) {
    const Part& part = batch.parts[i];
    // A part after one of the same listing starts in the separator mode
    // that one ended in, when it was converted.
    bool separator_mode = part.separator_mode;
    if (i > from && !part.first && results[i - from - 1].converted) {
      separator_mode =
          separator_mode || results[i - from - 1].separator_mode_at_end;
    }
    if (whole_listing_ != nullptr) {
      convert_whole_part(batch, part, buffers_[slot], output,
                         results[i - from]);
    } else {
      convert_part(batch, part, separator_mode, buffers_[slot], output,
                   results[i - from]);
    }
  }
}

// --- Stitching -------------------------------------------------------------

void ParallelConversion::mark_stitched() {
  if (state_) state_->output.flush();
  add_range(0, stitched_mark_, stitched_.size());
  stitched_mark_ = stitched_.size();
}

void ParallelConversion::take_worker_lines(const PartResult& result,
                                           std::size_t worker,
                                           const WorkerOutput& output) {
  ConversionState& state = *state_;
  if (state.record.pending()) {
    flush_record(state.record, TagVariant::description_first, categorize());
  }
  take_worker_output(result, worker, output, told_dropped(current_listing_),
                     physical_line_);
  add_counts(result_.counts, result.counts);
  physical_line_ += result.lines_ended;
  if (result.pending) {
    state.record.resume(std::string_view(output.side)
                            .substr(result.pending_begin, result.pending_size),
                        result.description_column);
  }
  state.separator_mode = result.separator_mode_at_end;
}

/// The lines a worker wrote for `result` go out in their place among the
/// stitched ones, and its dropped lines are told to `observer` (when there
/// is one) as lines `first_line` and on.
void ParallelConversion::take_worker_output(const PartResult& result,
                                            std::size_t worker,
                                            const WorkerOutput& output,
                                            DroppedLineObserver* observer,
                                            std::uint64_t first_line) {
  mark_stitched();
  add_range(worker + 1, result.output_begin, result.output_end);
  if (observer == nullptr) return;
  for (std::size_t i = result.dropped_begin; i < result.dropped_end; ++i) {
    const WorkerDropped& line = output.dropped[i];
    observer->dropped(
        first_line + line.line,
        std::string_view(output.side).substr(line.begin, line.size));
  }
}

void ParallelConversion::stitch_part(const Batch& batch, const Part& part,
                                     const PartResult& result,
                                     std::size_t worker,
                                     const WorkerOutput& output) {
  if (part.unopened) {
    tell_finished(part.listing, nullptr);
    return;
  }
  if (part.first) {
    current_listing_ = part.listing;
    result_ = {};
    physical_line_ = 1;
    listing_open_ = true;
    field_.emplace(source_column_ ? source_field(feed_.name(part.listing))
                                  : std::string());
    stitch_sink_.emplace(stitched_);
    try {
      sinks_.emplace(*stitch_sink_, utf8_page_, *field_);
      state_.emplace(sinks_->lines(), sinks_->line_prefix(),
                     &stitch_buffers_.output);
    } catch (const std::bad_alloc&) {
      result_.out_of_memory = true;
    }
  }
  if (!result_.out_of_memory) {
    const auto tag = categorize();
    DroppedLineObserver* const observer = told_dropped(part.listing);
    try {
      ConversionState& state = *state_;
      if (result.converted && result.start == 0 && part.first) {
        take_worker_lines(result, worker, output);
      } else {
        SpanSource source(batch.bytes.get() + part.begin, part.end - part.begin,
                          kStitcherRead);
        PieceReader reader(source, &stitch_buffers_.pieces);
        Piece piece;
        std::size_t offset = 0;
        bool taken = false;
        while (reader.next(piece)) {
          const bool ends = piece.ends_line();
          const std::size_t size = piece.size;
          const CurrentLine line = normalize_piece(piece);
          // The worker's lines are the listing's when its first line is an
          // entry line here too and separator mode is what it guessed: from
          // that line on, nothing before it counts.
          if (result.converted && !taken && offset == result.start &&
              state.separator_mode == result.separator_mode_at_start &&
              is_entry_line(line.text.view(), state.record.description_column(),
                            state.record.pending())) {
            take_worker_lines(result, worker, output);
            taken = true;
            break;
          }
          const LineKind kind = convert_line(line, state, tag);
          result_.counts.add(kind);
          if (kind == LineKind::dropped && observer != nullptr) {
            observer->dropped(physical_line_, line.text.view());
          }
          if (ends) ++physical_line_;
          offset += size;
        }
      }
      if (part.last) finish_listing(state, tag);
    } catch (const std::bad_alloc&) {
      // As convert_listing: the listing ends here, the lines finished
      // before it are still written.
      result_.out_of_memory = true;
    }
  }
  if (part.last) {
    mark_stitched();
    result_.read_failed = part.read_failed;
    tell_finished(part.listing, &result_);
    state_.reset();
    sinks_.reset();
    stitch_sink_.reset();
    field_.reset();
    listing_open_ = false;
  }
}

void ParallelConversion::stitch_whole_part(const Batch& batch, const Part& part,
                                           const PartResult& result,
                                           std::size_t worker,
                                           const WorkerOutput& output) {
  if (part.unopened) {
    tell_finished(part.listing, nullptr);
    return;
  }
  DroppedLineObserver* const observer = told_dropped(part.listing);
  if (result.converted) {
    take_worker_output(result, worker, output, observer, 0);
    tell_finished(part.listing, &result.whole);
    return;
  }
  // The worker ran out of memory before it began: the listing is converted
  // here, where it runs out of memory as one thread would.
  SpanSource source(batch.bytes.get() + part.begin, part.end - part.begin,
                    kWorkerRead, part.read_failed);
  StringSink sink(stitched_);
  const ListingResult whole =
      convert_whole(part.listing, source, sink, stitch_buffers_, observer);
  mark_stitched();
  tell_finished(part.listing, &whole);
}

bool ParallelConversion::convert_alone(const Batch& batch) {
  const Part& part = batch.parts.back();
  ResumedSource source(batch.bytes.get(), part.end, *reading_);
  const ListingResult result =
      convert_whole(part.listing, source, output_, stitch_buffers_,
                    feed_.dropped(part.listing));
  reading_ = nullptr;
  close_listing(part.listing);
  feed_.finished(part.listing, &result);
  return !result.write_failed;
}

void ParallelConversion::stitch(const Batch& batch, std::size_t parity) {
  batch_output_ = 0;
  stitched_.clear();
  stitched_mark_ = 0;
  ranges_.clear();
  std::size_t worker = 0;
  for (std::size_t i = 0; i < batch.parts.size(); ++i) {
    while (worker + 1 < groups_ && i >= first_part_[worker + 1]) ++worker;
    const PartResult& result = results_[worker][i - first_part_[worker]];
    if (whole_listing_ != nullptr) {
      stitch_whole_part(batch, batch.parts[i], result, worker,
                        outputs_[parity][worker]);
    } else {
      stitch_part(batch, batch.parts[i], result, worker,
                  outputs_[parity][worker]);
    }
  }
  mark_stitched();
  end_told(batch);
  std::swap(ranges_, writing_);
}

// --- The inferred layout ---------------------------------------------------
//
// Under the inferred layout a line is decided from the lines around it and
// from a little state carried from line to line, so a part cannot simply
// be converted from its own first line. A task converts its parts of a
// listing as one run. A run that begins inside the listing, after another
// task's parts, begins kLayoutLookback lines earlier from a fresh state (a
// probe): by its first byte its window holds only lines it has read, and
// its carried state has had lines to become the listing's. From there it
// records a checkpoint at the start of each of its first pieces: a
// snapshot of its state and where its output stood. The stitcher follows
// the run that holds the listing's own state: where it ends and the next
// run begins, it compares their states; when they agree, everything after
// is alike, and the next run's output from that checkpoint on follows the
// first one's. When they do not, the stitcher carries the listing's run on
// itself, piece by piece, until its state agrees with a checkpoint of a
// later run, or to the end of the batch. The run that holds the listing at
// the end of a batch is kept, and converts the listing's first part of the
// next batch. So the output, counts and dropped lines are exactly those of
// one thread, wherever the parts are cut.

std::unique_ptr<LayoutJob> ParallelConversion::start_layout_job(
    std::size_t listing, WorkerOutput& output, std::uint64_t first_line) const {
  auto job = std::make_unique<LayoutJob>(output);
  job->worker =
      layout_->start(feed_.name(listing), job->target, job->target, first_line);
  return job;
}

void ParallelConversion::convert_layout_parts(const Batch& batch,
                                              std::size_t slot,
                                              std::size_t from, std::size_t to,
                                              WorkerOutput& output,
                                              LayoutGroup& group) {
  output.clear();
  group.clear();
  for (std::size_t i = from; i < to;) {
    std::size_t end = i + 1;
    while (end < to && batch.parts[end].listing == batch.parts[i].listing) {
      ++end;
    }
    convert_layout_run(batch, i, end, buffers_[slot], output, group);
    i = end;
  }
}

void ParallelConversion::convert_layout_run(const Batch& batch,
                                            std::size_t first, std::size_t end,
                                            ListingBuffers& buffers,
                                            WorkerOutput& output,
                                            LayoutGroup& group) {
  LayoutRun& run = group.runs.emplace_back();
  const Part& head = batch.parts[first];
  const Part& tail = batch.parts[end - 1];
  run.listing = head.listing;
  run.first_part = first;
  run.end_part = end;
  run.begin = head.begin;
  run.end = tail.end;
  run.begin_mark = {output.lines.size(), output.dropped.size(), {}};
  run.end_mark = run.begin_mark;
  run.checkpoints_begin = run.checkpoints_end = group.checkpoints.size();
  // A listing that ran out of memory in a batch before is not converted on.
  if (head.unopened ||
      (!head.first && listing_dead_ && head.listing == current_listing_)) {
    return;
  }
  const char* const bytes = batch.bytes.get();
  std::size_t start = run.begin;  // where the conversion begins
  bool probe = false;
  bool exact = false;  // a probe that begins at the listing's start
  std::unique_ptr<LayoutJob> job;
  try {
    if (head.first) {
      job = start_layout_job(head.listing, output, 1);
    } else if (first == 0) {
      // The listing goes on from the batch before, in the job kept for it.
      job = std::move(carried_);
      if (!job) return;
      job->target.retarget(output);
    } else {
      probe = true;
      std::size_t listing_first = first;
      while (listing_first > 0 &&
             batch.parts[listing_first - 1].listing == head.listing) {
        --listing_first;
      }
      const std::size_t floor = batch.parts[listing_first].begin;
      start = lookback_start(bytes, floor, run.begin);
      exact = start == floor && batch.parts[listing_first].first;
      const std::uint64_t lines_before =
          count_byte(bytes + start, bytes + run.begin, '\n');
      job = start_layout_job(head.listing, output,
                             head.first_line - lines_before);
    }
  } catch (const std::bad_alloc&) {
    run.converted = run.failed = true;
    return;
  }
  AutoConversion& conversion = job->conversion();
  run.begin_mark.counts = conversion.counts();
  SpanSource source(bytes + start, run.end - start, kWorkerRead);
  try {
    PieceReader reader(source, &buffers.pieces);
    Piece piece;
    std::size_t position = start;
    std::size_t pieces = 0;  // from the run's first byte
    while (reader.next(piece)) {
      if (probe && position >= run.begin) {
        if (checkpoint_due(pieces++) && (exact || conversion.settled())) {
          const std::size_t begin = group.snapshots.size();
          if (conversion.snapshot(group.snapshots, kLargestComparedRecord)) {
            conversion.flush();
            group.checkpoints.push_back(
                {position,
                 {output.lines.size(), output.dropped.size(),
                  conversion.counts()},
                 begin,
                 group.snapshots.size() - begin,
                 conversion.bar_column()});
          } else {
            group.snapshots.resize(begin);
          }
        }
      }
      const std::uint64_t guesses = conversion.bar_column_guesses();
      conversion.push(piece);
      if (conversion.bar_column_guesses() != guesses) run.last_guess = position;
      position += piece.size;
    }
    if (tail.last) {
      const std::uint64_t guesses = conversion.bar_column_guesses();
      conversion.finish();
      if (conversion.bar_column_guesses() != guesses) run.last_guess = run.end;
      run.finished = true;
    }
    conversion.flush();
  } catch (const std::bad_alloc&) {
    run.failed = true;
    try {
      conversion.flush();
    } catch (const std::bad_alloc&) {
      // What was written before stays written.
    }
  }
  run.converted = true;
  run.checkpoints_end = group.checkpoints.size();
  run.end_mark = {output.lines.size(), output.dropped.size(),
                  conversion.counts()};
  if (!run.finished && !run.failed) group.kept = std::move(job);
}

bool ParallelConversion::agrees(const LayoutJob& job, const LayoutRun& run,
                                const LayoutGroup& group,
                                const LayoutCheckpoint& checkpoint) {
  // A run that did not know the bar column of the entries before it agrees
  // when it never needed it from the checkpoint on.
  const std::optional<std::uint16_t> bar_column = job.conversion().bar_column();
  if (!bar_column ||
      (checkpoint.bar_column ? *checkpoint.bar_column != *bar_column
                             : run.last_guess.has_value() &&
                                   *run.last_guess >= checkpoint.position)) {
    return false;
  }
  snapshot_.clear();
  return job.conversion().snapshot(snapshot_, kLargestComparedRecord) &&
         std::string_view(group.snapshots)
                 .substr(checkpoint.snapshot_begin, checkpoint.snapshot_size) ==
             snapshot_;
}

void ParallelConversion::take_layout_output(std::size_t parity,
                                            std::size_t group,
                                            const LayoutMark& from,
                                            const LayoutMark& to,
                                            DroppedLineObserver* observer) {
  PartResult lines;
  lines.output_begin = from.output;
  lines.output_end = to.output;
  lines.dropped_begin = from.dropped;
  lines.dropped_end = to.dropped;
  take_worker_output(lines, group, outputs_[parity][group], observer, 0);
  add_counts_between(result_.counts, from.counts, to.counts);
}

void ParallelConversion::stitch_layout(const Batch& batch, std::size_t parity) {
  batch_output_ = 0;
  stitched_.clear();
  stitched_mark_ = 0;
  ranges_.clear();
  run_order_.clear();
  for (std::size_t group = 0; group < groups_; ++group) {
    for (std::size_t run = 0; run < layout_groups_[group].runs.size(); ++run) {
      run_order_.push_back({group, run});
    }
  }
  for (std::size_t i = 0; i < run_order_.size();) {
    std::size_t end = i + 1;
    while (end < run_order_.size() &&
           layout_run(end).listing == layout_run(i).listing) {
      ++end;
    }
    stitch_layout_listing(batch, parity, i, end);
    i = end;
  }
  mark_stitched();
  end_told(batch);
  std::swap(ranges_, writing_);
}

void ParallelConversion::stitch_layout_listing(const Batch& batch,
                                               std::size_t parity,
                                               std::size_t from,
                                               std::size_t to) {
  const Part& first = batch.parts[layout_run(from).first_part];
  const Part& last = batch.parts[layout_run(to - 1).end_part - 1];
  if (first.unopened) {
    tell_finished(first.listing, nullptr);
    return;
  }
  if (first.first) {
    current_listing_ = first.listing;
    result_ = {};
    listing_dead_ = false;
  }
  if (!listing_dead_) follow_layout_listing(batch, parity, from, to);
  if (last.last) {
    mark_stitched();
    result_.read_failed = last.read_failed;
    tell_finished(first.listing, &result_);
    carried_.reset();
  }
}

void ParallelConversion::follow_layout_listing(const Batch& batch,
                                               std::size_t parity,
                                               std::size_t from,
                                               std::size_t to) {
  const std::size_t listing = layout_run(from).listing;
  const std::size_t end = layout_run(to - 1).end;
  const bool last = batch.parts[layout_run(to - 1).end_part - 1].last;
  DroppedLineObserver* const observer = told_dropped(listing);
  // Run `current` holds the listing's own state; its output counts from
  // `mark` on.
  std::size_t current = from;
  LayoutMark mark = layout_run(from).begin_mark;
  for (;;) {
    const std::size_t group = run_order_[current].group;
    const LayoutRun& run = layout_run(current);
    if (run.failed || !run.converted) {
      take_layout_output(parity, group, mark, run.end_mark, observer);
      result_.out_of_memory = true;
      listing_dead_ = true;
      return;
    }
    if (current + 1 == to) {
      take_layout_output(parity, group, mark, run.end_mark, observer);
      if (!run.finished) carried_ = std::move(layout_groups_[group].kept);
      return;
    }
    // The run ends where the next begins. Its job goes on from there,
    // first only to be compared with the next run's first checkpoint, then
    // carried on here piece by piece, compared with each checkpoint it
    // meets, until one agrees or the listing's bytes in the batch end.
    LayoutJob& job = *layout_groups_[group].kept;
    WorkerOutput& output = job.target.output();
    std::size_t position = run.end;
    std::size_t probe = current + 1;  // the run `position` lies in
    std::size_t checkpoint = layout_run(probe).checkpoints_begin;
    std::optional<SpanSource> source;
    std::optional<PieceReader> reader;
    bool taken_over = false;
    try {
      for (;;) {
        while (probe + 1 < to && layout_run(probe).end <= position) {
          checkpoint = layout_run(++probe).checkpoints_begin;
        }
        const LayoutRun& next = layout_run(probe);
        const LayoutGroup& next_group = layout_groups_[run_order_[probe].group];
        while (checkpoint < next.checkpoints_end &&
               next_group.checkpoints[checkpoint].position < position) {
          ++checkpoint;
        }
        if (!next.failed && checkpoint < next.checkpoints_end &&
            next_group.checkpoints[checkpoint].position == position &&
            agrees(job, next, next_group, next_group.checkpoints[checkpoint])) {
          job.conversion().flush();
          take_layout_output(parity, group, mark,
                             {output.lines.size(), output.dropped.size(),
                              job.conversion().counts()},
                             observer);
          mark = next_group.checkpoints[checkpoint].mark;
          // The run taken over learns the bar column it did not know, if it
          // goes on.
          const std::unique_ptr<LayoutJob>& next_job =
              layout_groups_[run_order_[probe].group].kept;
          if (next_job && !next.finished) {
            next_job->conversion().take_bar_column(
                *job.conversion().bar_column());
          }
          current = probe;
          taken_over = true;
          break;
        }
        if (!reader) {
          source.emplace(batch.bytes.get() + position, end - position,
                         kStitcherRead);
          reader.emplace(*source, &stitch_buffers_.pieces);
        }
        Piece piece;
        if (!reader->next(piece)) break;
        position += piece.size;
        job.conversion().push(piece);
      }
      if (!taken_over && last) job.conversion().finish();
      job.conversion().flush();
    } catch (const std::bad_alloc&) {
      try {
        job.conversion().flush();
      } catch (const std::bad_alloc&) {
        // What was written before stays written.
      }
      take_layout_output(parity, group, mark,
                         {output.lines.size(), output.dropped.size(),
                          job.conversion().counts()},
                         observer);
      result_.out_of_memory = true;
      listing_dead_ = true;
      return;
    }
    if (taken_over) continue;
    take_layout_output(
        parity, group, mark,
        {output.lines.size(), output.dropped.size(), job.conversion().counts()},
        observer);
    if (!last) carried_ = std::move(layout_groups_[group].kept);
    return;
  }
}

// --- Writing ---------------------------------------------------------------

void ParallelConversion::write_ranges(std::size_t parity) {
  // The ranges go to the output in one call, as blocks: a worker's lines
  // where they lie, the small ranges between them (a stitched line or two,
  // as a rule) copied together first, so that a sink that writes block by
  // block is not handed many tiny ones.
  constexpr std::size_t kAlone = std::size_t{16} * 1024;
  std::size_t small = 0;
  for (const OutputRange& range : writing_) {
    if (range.end - range.begin < kAlone) small += range.end - range.begin;
  }
  staging_.clear();
  staging_.reserve(small);  // views into it stay valid while it is filled
  blocks_.clear();
  bool last_staged = false;
  for (const OutputRange& range : writing_) {
    const std::string& owner =
        range.owner == 0 ? stitched_ : outputs_[parity][range.owner - 1].lines;
    const std::string_view bytes(owner.data() + range.begin,
                                 range.end - range.begin);
    if (bytes.size() >= kAlone) {
      blocks_.push_back(bytes);
      last_staged = false;
      continue;
    }
    const std::size_t at = staging_.size();
    staging_.append(bytes);
    if (last_staged) {
      blocks_.back() = std::string_view(blocks_.back().data(),
                                        blocks_.back().size() + bytes.size());
    } else {
      blocks_.emplace_back(staging_.data() + at, bytes.size());
    }
    last_staged = true;
  }
  if (!write_failed_ && !blocks_.empty()) {
    const std::optional<std::uint64_t> before = output_.bytes_taken();
    write_failed_ = !output_.write_blocks(blocks_);
    const std::optional<std::uint64_t> after = output_.bytes_taken();
    if (write_failed_) refused_at_ = before && after ? *after - *before : 0;
  }
  writing_.clear();
}

void ParallelConversion::add_range(std::size_t owner, std::size_t begin,
                                   std::size_t end) {
  if (end == begin) return;
  ranges_.push_back({owner, begin, end});
  batch_output_ += end - begin;
}

// --- Telling ---------------------------------------------------------------

void ParallelConversion::tell_finished(std::size_t listing,
                                       const ListingResult* result) {
  told_.push_back({.listing = listing,
                   .finished = true,
                   .opened = result != nullptr,
                   .result = result != nullptr ? *result : ListingResult{},
                   .output_end = batch_output_});
}

DroppedLineObserver* ParallelConversion::told_dropped(std::size_t listing) {
  if (feed_.dropped(listing) == nullptr) return nullptr;
  dropped_told_.listing_ = listing;
  return &dropped_told_;
}

void ParallelConversion::end_told(const Batch& batch) {
  open_at_end_.reset();
  if (!batch.parts.empty() && !batch.parts.back().last &&
      !batch.parts.back().unopened) {
    open_at_end_ = batch.parts.back().listing;
  }
}

void ParallelConversion::tell(std::size_t from, std::size_t to) const {
  for (std::size_t i = from; i < to; ++i) {
    const Told& told = told_[i];
    if (told.finished) {
      feed_.finished(told.listing, told.opened ? &told.result : nullptr);
    } else if (DroppedLineObserver* const observer =
                   feed_.dropped(told.listing)) {
      observer->dropped(
          told.line,
          std::string_view(told_text_).substr(told.text_begin, told.text_size));
    }
  }
}

bool ParallelConversion::tell_written() {
  // One thread writes each listing's lines in turn and tells of it after:
  // where the output refused a listing's lines, the listings before it are
  // told of, it as one thread met the refusal, and nothing after it.
  std::size_t refused = told_.size();  // the first told of the listing
  std::optional<std::size_t> listing = open_at_end_;
  std::uint64_t start = 0;  // its first byte in the batch's output
  const Told* whole = nullptr;
  if (write_failed_) {
    for (const Told& told : told_) {
      if (!told.finished) continue;
      if (told.output_end > refused_at_) {
        listing = told.listing;
        whole = &told;
        break;
      }
      start = told.output_end;
    }
    if (listing) {
      while (refused > 0 && told_[refused - 1].listing >= *listing) --refused;
    }
  }
  tell(0, refused);
  const bool carried = listing && open_listing_ == listing;
  if (write_failed_) {
    if (listing) {
      feed_.refused(
          *listing, (carried ? open_bytes_ : 0) + refused_at_ - start,
          carried ? open_dropped_ : 0,
          whole != nullptr && whole->opened ? &whole->result : nullptr);
    }
    return false;
  }
  // The listing that goes on: its bytes and dropped lines told so far.
  std::size_t dropped = 0;
  std::size_t i = told_.size();
  for (; i > 0 && !told_[i - 1].finished; --i) ++dropped;
  if (i > 0) start = told_[i - 1].output_end;
  if (carried) {
    open_bytes_ += batch_output_;
    open_dropped_ += dropped;
  } else if (listing) {
    open_listing_ = listing;
    open_bytes_ = batch_output_ - start;
    open_dropped_ = dropped;
  } else {
    open_listing_.reset();
  }
  told_.clear();
  told_text_.clear();
  return true;
}

bool ParallelConversion::run() {
  // The first batch is read ahead by several tasks too, when it can be: on
  // one thread it took 2 to 3 ms of the 30 of the 256 MiB listing.
  if (open_first_listing() && plan_read_ahead()) {
    runner_.run(ahead_read_.size(), [&](std::size_t task, std::size_t) {
      read_ahead(batches_[0], task);
    });
    read_batch(batches_[0], finish_read_ahead());
  } else {
    read_batch(batches_[0]);
  }
  std::size_t current = 0;
  bool pending_write = false;
  std::size_t write_parity = 0;
  first_part_.assign(groups_ + 1, 0);
  for (;;) {
    Batch& batch = batches_[current];
    if (!batch.parts.empty() && batch.parts.back().alone) {
      // A listing too large for a batch: once the one before is written,
      // it is converted here, straight to the output, then reading goes on.
      // Only listings that could not be opened come before it.
      if (pending_write) {
        write_ranges(write_parity);
        if (!tell_written()) return false;
      }
      pending_write = false;
      for (std::size_t i = 0; i + 1 < batch.parts.size(); ++i) {
        feed_.finished(batch.parts[i].listing, nullptr);
      }
      if (!convert_alone(batch)) return false;
      read_batch(batch);
      continue;
    }
    const bool convert = !batch.parts.empty();
    if (!convert && !pending_write) break;
    // Parts go to the tasks in runs of about equal bytes, in order.
    if (convert) {
      for (Part& part : batch.parts) {
        part.separator_mode =
            listing_open_ && part.listing == current_listing_ && state_
                ? state_->separator_mode
                : false;
      }
      const std::size_t share =
          std::max<std::size_t>(1, (batch.size + groups_ - 1) / groups_);
      std::size_t group = 0;
      first_part_[0] = 0;
      for (std::size_t i = 0; i < batch.parts.size(); ++i) {
        while (group + 1 < groups_ &&
               batch.parts[i].begin >= share * (group + 1)) {
          first_part_[++group] = i;
        }
      }
      while (group + 1 <= groups_) first_part_[++group] = batch.parts.size();
    }
    Batch& next = batches_[1 - current];
    const bool more =
        reading_ != nullptr || !carry_.empty() || next_listing_ < feed_.count();
    if (!more) next.parts.clear();
    const std::size_t parity = current;
    // The next batch is read by several tasks when it is all one listing's;
    // otherwise one task reads it and one opens listings ahead of it, where
    // there are threads to spare for that.
    const bool ahead = more && plan_read_ahead();
    const std::size_t readers = ahead ? ahead_read_.size() : 1;
    const std::size_t openers =
        more && !ahead && workers_ > 2
            ? std::min<std::size_t>(kOpeners, workers_ / 2)
            : 0;
    reading_done_.store(ahead, std::memory_order_relaxed);
    reached_.store(next_listing_, std::memory_order_relaxed);
    open_next_.store(
        std::max(open_next_.load(std::memory_order_relaxed), next_listing_),
        std::memory_order_relaxed);
    const std::size_t first_group = 1 + readers + openers;
    runner_.run(first_group + (convert ? groups_ : 0), [&](std::size_t task,
                                                           std::size_t slot) {
      // The calling thread, awake already, takes the first task: the
      // writing, which into a file takes longest.
      if (task == 0) {
        if (pending_write) write_ranges(write_parity);
      } else if (task < 1 + readers) {
        if (ahead) {
          read_ahead(next, task - 1);
        } else if (more) {
          read_batch(next);
        }
      } else if (task < first_group) {
        open_ahead();
      } else {
        const std::size_t group = task - first_group;
        if (layout_ != nullptr) {
          convert_layout_parts(batch, slot, first_part_[group],
                               first_part_[group + 1], outputs_[parity][group],
                               layout_groups_[group]);
        } else {
          convert_parts(batch, slot, first_part_[group], first_part_[group + 1],
                        outputs_[parity][group], results_[group]);
        }
      }
    });
    if (ahead) read_batch(next, finish_read_ahead());
    if (pending_write && !tell_written()) return false;
    pending_write = false;
    if (convert) {
      if (layout_ != nullptr) {
        stitch_layout(batch, parity);
      } else {
        stitch(batch, parity);
      }
      pending_write = true;
      write_parity = parity;
    }
    current = 1 - current;
  }
  return !write_failed_;
}

void ParallelConversionDeleter::operator()(
    ParallelConversion* conversion) const {
  delete conversion;
}

bool convert_in_parallel(ListingFeed& feed, ByteSink& output,
                         const KeywordIndex& index, const CodePage* utf8_page,
                         bool source_column, TaskRunner& runner,
                         std::size_t threads, std::size_t part_size,
                         const WholeListingConverter* whole_listing,
                         const LayoutWorkers* layout, ParallelMemory* keep) {
  ParallelMemory conversion(new ParallelConversion(
      feed, output, index, utf8_page, source_column, runner, threads, part_size,
      whole_listing, layout));
  const bool written = conversion->run();
  if (keep != nullptr) *keep = std::move(conversion);
  return written;
}

}  // namespace tolvek
