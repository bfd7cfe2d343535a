// Micro-benchmarks of the converter's hot operations, on lines and records
// of a generated listing (see listing_generator.h):
//
//   tolvek_micro_benchmarks [--benchmark_filter=REGEX] [...]
//
// Each benchmark processes a whole sample per iteration and reports bytes
// and items (lines or records) per second. count_lines_memchr is the anchor:
// what counting the lines of the listing that convert_listing converts
// costs, as `wc -l` does.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "encoding/utf8_sink.h"
#include "keywords/keyword_index.h"
#include "keywords/tagging.h"
#include "layout/line_shape.h"
#include "listing/conversion_driver.h"
#include "listing/conversion_state.h"
#include "listing/entry_line.h"
#include "listing/entry_parsing.h"
#include "listing/line_normalization.h"
#include "listing/line_step.h"
#include "listing/output_buffer.h"
#include "listing/piece_reader.h"
#include "listing/record.h"
#include "listing_generator.h"
#include "memory_streams.h"
#include "padded_copy.h"

namespace {

using tolvek::KeywordList;
using tolvek::PaddedText;
using tolvek::TagVariant;
using tolvek::testing::PaddedCopy;

constexpr std::uint64_t kListingSeed = 1;
constexpr std::uint64_t kKeywordSeed = 7;
/// Size of the listing the per-line and per-record samples come from.
constexpr std::size_t kSampleListingSize = std::size_t{4} << 20;
/// Size of the listing converted whole.
constexpr std::size_t kWholeListingSize = std::size_t{16} << 20;

/// One normalised line with the state the driver holds when it reaches it,
/// padded as the driver's lines are.
struct LineSample {
  PaddedCopy text{""};
  std::size_t read_position = 0;
  bool plain = false;
  std::int16_t description_column = -1;
  bool record_pending = false;
  bool separator_mode = false;
  bool entry = false;

  [[nodiscard]] tolvek::CurrentLine line() const {
    return {text.text(), read_position, plain};
  }
};

/// The lines of a generated listing as the driver meets them, and the
/// records it flushes, each as it stands before tagging.
struct Sample {
  std::vector<LineSample> lines;
  std::vector<PaddedCopy> records;
  std::size_t line_bytes = 0;
  std::size_t entry_line_bytes = 0;
  std::size_t record_bytes = 0;
};

/// A sink that takes every byte and keeps none.
class DiscardingSink final : public tolvek::ByteSink {
 public:
  bool write(const char* /*data*/, std::size_t /*size*/) override {
    return true;
  }
};

/// Runs `listing` through the driver's own reader and per-line step,
/// recording what each line and each record looks like at the point where
/// the benchmarks take it.
Sample make_sample(const std::string& listing) {
  Sample sample;
  tolvek::testing::MemorySource source(listing, listing.size());
  tolvek::PieceReader reader(source);
  DiscardingSink sink;
  tolvek::ConversionState state(sink);
  const auto keep_record = [&sample](PaddedText record, TagVariant) {
    sample.records.emplace_back(record.view());
    return std::optional<std::string_view>();
  };
  tolvek::Piece piece;
  while (reader.next(piece)) {
    const tolvek::CurrentLine current = tolvek::normalize_piece(piece);
    LineSample line;
    line.text = PaddedCopy(current.text.view());
    line.read_position = current.read_position;
    line.plain = current.plain;
    line.description_column = state.record.description_column();
    line.record_pending = state.record.pending();
    line.separator_mode = state.separator_mode;
    line.entry = tolvek::convert_line(current, state, keep_record) ==
                 tolvek::LineKind::entry;
    sample.line_bytes += current.text.size();
    if (line.entry) sample.entry_line_bytes += current.text.size();
    sample.lines.push_back(std::move(line));
  }
  tolvek::finish_listing(state, keep_record);
  for (const PaddedCopy& record : sample.records) {
    sample.record_bytes += record.size();
  }
  return sample;
}

const Sample& sample() {
  static const Sample kSample = make_sample(
      tolvek::bench::generate_listing(kListingSeed, kSampleListingSize));
  return kSample;
}

const std::string& whole_listing() {
  static const std::string kListing =
      tolvek::bench::generate_listing(kListingSeed, kWholeListingSize);
  return kListing;
}

KeywordList keywords(std::size_t count) {
  return tolvek::bench::generate_keywords(kKeywordSeed, count);
}

void count_lines_memchr(benchmark::State& state) {
  const std::string& listing = whole_listing();
  for (auto _ : state) {
    std::size_t lines = 0;
    const char* p = listing.data();
    const char* const end = p + listing.size();
    while (const void* lf =
               std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
      ++lines;
      p = static_cast<const char*>(lf) + 1;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * listing.size()));
}
BENCHMARK(count_lines_memchr)->Unit(benchmark::kMillisecond);

void is_entry_line(benchmark::State& state) {
  const Sample& lines = sample();
  for (auto _ : state) {
    for (const LineSample& line : lines.lines) {
      benchmark::DoNotOptimize(tolvek::is_entry_line(line.text.text().view(),
                                                     line.description_column,
                                                     line.record_pending));
    }
  }
  state.SetItemsProcessed(
      static_cast<std::int64_t>(state.iterations() * lines.lines.size()));
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * lines.line_bytes));
}
BENCHMARK(is_entry_line)->Unit(benchmark::kMicrosecond);

/// Parses every entry line of the sample and writes its record, as the
/// driver does, into an output that keeps nothing.
void parse_entry(benchmark::State& state) {
  const Sample& lines = sample();
  std::vector<const LineSample*> entries;
  for (const LineSample& line : lines.lines) {
    if (line.entry) entries.push_back(&line);
  }
  DiscardingSink sink;
  tolvek::OutputBuffer output(sink);
  tolvek::Record record(output);
  for (auto _ : state) {
    for (const LineSample* line : entries) {
      const tolvek::ParsedEntry entry =
          tolvek::parse_entry(line->line(), line->separator_mode);
      record.start(entry.name, entry.description, entry.description_column);
      record.finish();
    }
    benchmark::DoNotOptimize(record.text().data());
  }
  state.SetItemsProcessed(
      static_cast<std::int64_t>(state.iterations() * entries.size()));
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * lines.entry_line_bytes));
}
BENCHMARK(parse_entry)->Unit(benchmark::kMicrosecond);

/// Tags every record of the sample; the argument is the number of keywords.
/// With `prefilter` false, the index's table is used even for a few
/// keywords.
void tag_record(benchmark::State& state, TagVariant variant,
                bool prefilter = true) {
  const Sample& records = sample();
  const KeywordList list = keywords(static_cast<std::size_t>(state.range(0)));
  const tolvek::KeywordIndex index(
      list, tolvek::KeywordIndex::kDefaultTableLimit, prefilter);
  for (auto _ : state) {
    for (const PaddedCopy& pending : records.records) {
      benchmark::DoNotOptimize(
          tolvek::tag_record(pending.text(), index, variant));
    }
  }
  state.SetItemsProcessed(
      static_cast<std::int64_t>(state.iterations() * records.records.size()));
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * records.record_bytes));
}
BENCHMARK_CAPTURE(tag_record, description_first, TagVariant::description_first)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tag_record, description_first_table,
                  TagVariant::description_first, false)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tag_record, whole_record, TagVariant::whole_record)
    ->Arg(10)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);

/// The whole conversion of a 16 MiB listing held in memory; the argument
/// is the number of keywords. Setting up the source is not timed.
void convert_listing(benchmark::State& state) {
  const std::string& listing = whole_listing();
  const KeywordList list = keywords(static_cast<std::size_t>(state.range(0)));
  const tolvek::KeywordIndex index(list);
  for (auto _ : state) {
    state.PauseTiming();
    tolvek::testing::MemorySource source(listing, listing.size());
    tolvek::testing::MemorySink sink;
    state.ResumeTiming();
    tolvek::convert_listing(source, sink, index);
    benchmark::DoNotOptimize(sink.bytes().data());
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * listing.size()));
}
BENCHMARK(convert_listing)
    ->Arg(0)
    ->Arg(10)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/// The layout reader's view of each line of the sample: its text
/// normalised, cut into tokens and shaped whole (name, columns after it,
/// closing segments), into one LineText and LineShape used again.
void shape_line(benchmark::State& state) {
  const Sample& lines = sample();
  // The lines one after another, each with readable bytes behind it, as
  // the reader's pieces lie in its buffer.
  std::string bytes;
  std::vector<std::pair<std::size_t, std::size_t>> places;
  for (const LineSample& line : lines.lines) {
    const std::string_view view = line.text.text().view();
    places.emplace_back(bytes.size(), view.size());
    bytes.append(view);
    bytes.append(tolvek::layout::kLinePadding, ' ');
  }
  // On the heap, as the reader's lines are.
  const auto text = std::make_unique<tolvek::layout::LineText>();
  const auto shape = std::make_unique<tolvek::layout::LineShape>();
  for (auto _ : state) {
    for (const auto& [at, size] : places) {
      tolvek::layout::normalize_text(std::string_view(bytes).substr(at, size),
                                     *text);
      tolvek::layout::shape_line(*text, false, *shape);
      benchmark::DoNotOptimize(shape->token_count);
    }
  }
  state.SetItemsProcessed(
      static_cast<std::int64_t>(state.iterations() * lines.lines.size()));
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * lines.line_bytes));
}
BENCHMARK(shape_line)->Unit(benchmark::kMicrosecond);

/// What the program writes for the 16 MiB listing with no keyword file.
const std::string& listing_output() {
  static const std::string kOutput = [] {
    const std::string& listing = whole_listing();
    tolvek::testing::MemorySource source(listing, listing.size());
    tolvek::testing::MemorySink sink;
    const KeywordList none;
    const tolvek::KeywordIndex no_keywords(none);
    tolvek::convert_listing(source, sink, no_keywords);
    return sink.bytes();
  }();
  return kOutput;
}

/// The same output with every ASCII letter replaced by a CP866 Cyrillic
/// letter, as a Russian listing gives it: most bytes of the descriptions
/// are high bytes.
const std::string& cyrillic_output() {
  static const std::string kOutput = [] {
    std::string text = listing_output();
    for (char& byte : text) {
      const auto value = static_cast<unsigned char>(byte);
      if (value >= 'A' && value <= 'Z') {
        byte = static_cast<char>(0x80 + (value - 'A'));
      } else if (value >= 'a' && value <= 'z') {
        byte = static_cast<char>(value < 'q' ? 0xA0 + (value - 'a')
                                             : 0xE0 + (value - 'q'));
      }
    }
    return text;
  }();
  return kOutput;
}

/// Utf8Sink over a listing's output, written to it in the 256 KiB blocks
/// the converter writes, into a sink that keeps nothing.
void utf8_sink(benchmark::State& state, const std::string& (*text)(),
               int code_page) {
  const std::string& output = text();
  const tolvek::CodePage& page = *tolvek::find_code_page(code_page);
  constexpr std::size_t kBlock = std::size_t{256} * 1024;
  DiscardingSink discard;
  tolvek::Utf8Sink sink(discard, page);
  for (auto _ : state) {
    for (std::size_t at = 0; at < output.size(); at += kBlock) {
      sink.write(output.data() + at, std::min(kBlock, output.size() - at));
    }
  }
  std::size_t high = 0;
  for (const char byte : output) high += static_cast<unsigned char>(byte) >> 7;
  state.counters["high_byte_share"] =
      static_cast<double>(high) / static_cast<double>(output.size());
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * output.size()));
}
BENCHMARK_CAPTURE(utf8_sink, ascii_heavy_cp437, listing_output, 437)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(utf8_sink, high_byte_heavy_cp866, cyrillic_output, 866)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
