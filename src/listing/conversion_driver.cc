#include "listing/conversion_driver.h"

#include <new>
#include <optional>

#include "keywords/tagging.h"
#include "listing/conversion_state.h"
#include "listing/line_normalization.h"
#include "listing/line_reader.h"
#include "listing/line_step.h"
#include "listing/record.h"

namespace tolvek {

namespace {

/// Tells the state which physical line comes next, where it keeps that.
void set_physical_line(ConversionState& /*state*/, std::uint64_t /*line*/) {}
void set_physical_line(ColumnConversionState& state, std::uint64_t line) {
  state.physical_line = line;
}

/// The conversion loop over a fresh `state`, the same for both kinds of
/// output line. The stages of a line are small functions in files of their
/// own; flattened (across files under link-time optimisation) into each of
/// the two loops below, the step of a line is one loop with no call but for
/// the rare paths.
template <typename State>
[[gnu::always_inline]] inline ListingResult convert_loop(
    State& state, ByteSource& input, const KeywordIndex& index,
    const ListingOptions& options) {
  ListingResult result;
  ListingCounts& counts = result.counts;
  LineReader reader(
      input, options.buffers != nullptr ? &options.buffers->lines : nullptr);
  const auto categorize = [&index](PaddedText record, TagVariant variant) {
    return tag_record(record, index, variant);
  };
  std::uint64_t physical_line = 1;
  try {
    ReadLine read;
    while (!state.output.failed() && reader.next(read)) {
      const CurrentLine& line = read.current;
      set_physical_line(state, physical_line);
      const LineKind kind = convert_line(line, state, categorize);
      counts.add(kind);
      if (kind == LineKind::dropped && options.dropped != nullptr) {
        options.dropped->dropped(physical_line, line.text.view());
      }
      if (read.ends_line) ++physical_line;
    }
    finish_listing(state, categorize);
  } catch (const std::bad_alloc&) {
    // A record too long for the memory there is: the listing ends here, and
    // the lines finished before it are still written.
    result.out_of_memory = true;
  }
  result.write_failed = !state.output.finish();
  result.earlier_write_failed = state.output.earlier_failed();
  result.read_failed = reader.failed();
  return result;
}

template <typename State>
[[gnu::flatten]] ListingResult convert_with(State& state, ByteSource& input,
                                            const KeywordIndex& index,
                                            const ListingOptions& options) {
  return convert_loop(state, input, index, options);
}

#if TOLVEK_X86_AVX2_AVAILABLE
/// The same loop compiled for AVX2 and the bit instructions that come with
/// it, run only where the processor has them: the record's fixed-size
/// copies take half the stores, and the masks' shifts and bit counts one
/// instruction each.
template <typename State>
[[gnu::flatten]] __attribute__((target("avx2,bmi,bmi2,popcnt"))) ListingResult
convert_with_avx2(State& state, ByteSource& input, const KeywordIndex& index,
                  const ListingOptions& options) {
  return convert_loop(state, input, index, options);
}

bool avx2_loop_available() {
  static const bool available =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  return available;
}
#endif

/// The loop of the usual output lines for this processor. (Lines of
/// chosen columns keep the one loop: each copy is 45 KB more code, and
/// more pages of the program read in.)
ListingResult convert_on_this_processor(ConversionState& state,
                                        ByteSource& input,
                                        const KeywordIndex& index,
                                        const ListingOptions& options) {
#if TOLVEK_X86_AVX2_AVAILABLE
  if (avx2_loop_available()) {
    return convert_with_avx2(state, input, index, options);
  }
#endif
  return convert_with(state, input, index, options);
}

}  // namespace

ListingResult convert_listing(ByteSource& input, ByteSink& output,
                              const KeywordIndex& index,
                              const ListingOptions& options) {
  OutputBuffer::Bytes* const spare =
      options.buffers != nullptr ? &options.buffers->output : nullptr;
  if (options.columns != nullptr) {
    ColumnConversionState state(output, *options.columns, options.source,
                                spare);
    return convert_with(state, input, index, options);
  }
  ConversionState state(output, options.line_prefix, spare);
  return convert_on_this_processor(state, input, index, options);
}

}  // namespace tolvek
