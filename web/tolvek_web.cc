// The converter's entry points for the browser page, called by worker.js.
//
// One run converts the listings the user chose, one after another, into one
// CSV: tolvek_begin_run() takes the options and the keyword file and writes
// what comes first (byte order mark, header line), then tolvek_convert()
// converts one listing from a fresh state, and tolvek_end_run() lets go.
// Listing bytes are pulled from the worker as the core asks for them, and
// output bytes are handed to it block by block, so a listing of hundreds of
// megabytes never has to sit in the module's memory.
//
// The run is the command line's (run/conversion_run.h); this file adds only
// the streams to and from the worker. The page is built without catching
// exceptions (emscripten's default: catching would send every call inside a
// try block through JavaScript), so memory that runs out in the core ends
// the call with an exception, which worker.js reports as a conversion that
// stopped; no result here says out of memory.

#include <emscripten.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "encoding/code_pages.h"
#include "io/byte_stream.h"
#include "keywords/keyword_file.h"
#include "listing/columns.h"
#include "listing/conversion_driver.h"
#include "run/conversion_run.h"
#include "run/listing_layout.h"

// The worker's side of the streams (worker.js sets these on the module).
// clang-format off
EM_JS(int, tolvek_js_read, (char* buffer, std::size_t capacity), {
  return Module.readListing(buffer, capacity);
});
EM_JS(int, tolvek_js_write, (const char* data, std::size_t size), {
  return Module.writeOutput(data, size);
});
EM_JS(int, tolvek_js_dropped, (double line, const char* text, std::size_t size), {
  return Module.droppedLine(line, text, size);
});
// clang-format on

namespace tolvek {
namespace {

/// Run options, as bits of tolvek_begin_run's `flags`.
constexpr int kHeader = 1;
constexpr int kSource = 2;
constexpr int kUtf8 = 4;
constexpr int kByteOrderMark = 8;

/// What tolvek_begin_run() reports.
constexpr int kStarted = 0;
constexpr int kUnknownCodePage = 1;
constexpr int kOutputRefused = 2;
constexpr int kUnknownLayout = 3;
constexpr int kColumnsRefused = 4;

/// Why the last column list was refused, for tolvek_refusal().
std::string refusal;

/// Sets the layout and the columns of `options` from what the page asked for,
/// written as the command line's `--layout` and `--columns` take them: an
/// empty `layout` is the classic one, and an empty `columns` means the
/// default ones, with the source in front when `source_box` is ticked; a
/// list of columns is the whole line, the source wherever it names it.
/// Returns kStarted, or what is wrong (the column list's fault in
/// `refusal`).
int choose_layout_and_columns(std::string_view layout, std::string_view columns,
                              bool source_box, RunOptions& options) {
  if (layout.empty() || layout == "classic") {
    options.layout = ListingLayout::classic;
  } else if (layout == "auto") {
    options.layout = ListingLayout::automatic;
  } else {
    return kUnknownLayout;
  }
  if (columns.empty()) {
    options.source_column = source_box;
    return kStarted;
  }
  ParsedColumns parsed = parse_columns(columns);
  if (!parsed.error.empty()) {
    refusal = std::move(parsed.error);
    return kColumnsRefused;
  }
  options.columns = parsed.columns;
  options.source_column = false;
  return kStarted;
}

/// What tolvek_convert() reports, as bits.
constexpr int kReadFailed = 1;
constexpr int kWriteFailed = 2;

/// The listing being converted, read through the worker: a positive count is
/// data, 0 the end, anything else a read error.
class WorkerListingSource final : public ByteSource {
 public:
  ReadResult read(char* buffer, std::size_t capacity) override {
    const int count = tolvek_js_read(buffer, capacity);
    if (count > 0) {
      return {ReadResult::Status::data, static_cast<std::size_t>(count)};
    }
    return {count == 0 ? ReadResult::Status::end : ReadResult::Status::error,
            0};
  }
};

/// The CSV, handed to the worker; refused when the worker says so.
class WorkerOutputSink final : public ByteSink {
 public:
  bool write(const char* data, std::size_t size) override {
    return tolvek_js_write(data, size) != 0;
  }
};

/// Passes dropped lines to the worker until it wants no more.
class WorkerDroppedLines final : public DroppedLineObserver {
 public:
  void dropped(std::uint64_t physical_line, std::string_view text) override {
    if (wanted_) {
      wanted_ = tolvek_js_dropped(static_cast<double>(physical_line),
                                  text.data(), text.size()) != 0;
    }
  }

 private:
  bool wanted_ = true;
};

/// The keyword file's bytes, given all at once.
class BytesSource final : public ByteSource {
 public:
  explicit BytesSource(std::string_view bytes) : bytes_(bytes) {}
  ReadResult read(char* buffer, std::size_t capacity) override {
    if (bytes_.empty()) return {ReadResult::Status::end, 0};
    const std::size_t count = std::min(capacity, bytes_.size());
    bytes_.copy(buffer, count);
    bytes_.remove_prefix(count);
    return {ReadResult::Status::data, count};
  }

 private:
  std::string_view bytes_;
};

/// Everything one run keeps from listing to listing. Not movable: the run
/// refers to the members before it.
struct PageRun {
  PageRun(KeywordList list, const RunOptions& options)
      : keywords(std::move(list)), run(worker, keywords, options) {}
  PageRun(const PageRun&) = delete;
  PageRun& operator=(const PageRun&) = delete;

  KeywordList keywords;
  WorkerOutputSink worker;
  ConversionRun run;
  ListingCounts counts;
};

std::unique_ptr<PageRun> current_run;

}  // namespace
}  // namespace tolvek

extern "C" {

/// Number of code pages the page offers.
EMSCRIPTEN_KEEPALIVE int tolvek_code_page_count() {
  return static_cast<int>(tolvek::known_code_pages().size());
}

/// The number of the code page at `position` (ascending), or 0 past the end.
EMSCRIPTEN_KEEPALIVE int tolvek_code_page_number(int position) {
  const auto pages = tolvek::known_code_pages();
  if (position < 0 || static_cast<std::size_t>(position) >= pages.size()) {
    return 0;
  }
  return pages[static_cast<std::size_t>(position)];
}

/// Writes the UTF-8 form of `byte` in code page `number` to `out` (room for
/// 4 bytes); returns its length, or 0 when the code page is not known.
EMSCRIPTEN_KEEPALIVE int tolvek_code_page_utf8(int number, int byte,
                                               char* out) {
  const tolvek::CodePage* page = tolvek::find_code_page(number);
  if (page == nullptr) return 0;
  const std::string_view form = page->utf8(static_cast<unsigned char>(byte));
  form.copy(out, 4);
  return static_cast<int>(std::min<std::size_t>(form.size(), 4));
}

/// Starts a run: builds the keyword index from the keyword file's bytes
/// (none when `keywords_size` is 0), then writes the byte order mark and the
/// header line when `flags` ask for them. `code_page` is the listing's code
/// page for UTF-8 output; `layout` and `columns` are the values of
/// `--layout` and `--columns` (empty for the defaults). Returns 0, 1 for an
/// unknown code page, 3 for an unknown layout and 4 for a column list that
/// cannot be parsed (why at tolvek_refusal()), with nothing started then, or
/// 2 when the output refused the first bytes.
EMSCRIPTEN_KEEPALIVE int tolvek_begin_run(
    const char* keywords, std::size_t keywords_size, int code_page, int flags,
    const char* layout, std::size_t layout_size, const char* columns,
    std::size_t columns_size) {
  using namespace tolvek;
  current_run.reset();
  RunOptions options{.header = (flags & kHeader) != 0,
                     .byte_order_mark = (flags & kByteOrderMark) != 0};
  const int chosen =
      choose_layout_and_columns({layout, layout_size}, {columns, columns_size},
                                (flags & kSource) != 0, options);
  if (chosen != kStarted) return chosen;
  if ((flags & kUtf8) != 0) {
    options.utf8_page = find_code_page(code_page);
    if (options.utf8_page == nullptr) return kUnknownCodePage;
  }
  BytesSource keyword_file({keywords, keywords_size});
  current_run = std::make_unique<PageRun>(read_keywords(keyword_file), options);
  // Out of memory never comes back from the run here (see the top).
  return current_run->run.begin() == RunStart::started ? kStarted
                                                       : kOutputRefused;
}

/// Converts one listing, read through the worker, from a fresh state; the
/// bytes of `name` (the file's name in UTF-8) fill the source column, as
/// they are, when the run has one. Returns 0, or the bits 1 (the listing
/// could not be read to its end) and 2 (the output refused bytes). The
/// counts are then at tolvek_counts().
EMSCRIPTEN_KEEPALIVE int tolvek_convert(const char* name,
                                        std::size_t name_size) {
  using namespace tolvek;
  if (!current_run) return kWriteFailed;
  PageRun& page_run = *current_run;
  WorkerListingSource input;
  WorkerDroppedLines dropped;
  const ListingResult result =
      page_run.run.convert({name, name_size}, input, &dropped);
  page_run.counts = result.counts;
  return (result.read_failed ? kReadFailed : 0) |
         (result.write_failed ? kWriteFailed : 0);
}

/// The counts of the last listing converted: lines, entries, joined, blank,
/// dropped, as five doubles (exact up to 2^53); zeros before any.
EMSCRIPTEN_KEEPALIVE const double* tolvek_counts() {
  static double counts[5] = {};
  if (tolvek::current_run) {
    const tolvek::ListingCounts& c = tolvek::current_run->counts;
    counts[0] = static_cast<double>(c.lines);
    counts[1] = static_cast<double>(c.entries);
    counts[2] = static_cast<double>(c.joined);
    counts[3] = static_cast<double>(c.blank);
    counts[4] = static_cast<double>(c.dropped);
  }
  return counts;
}

/// Why the last column list was refused, in UTF-8 with a NUL at its end.
EMSCRIPTEN_KEEPALIVE const char* tolvek_refusal() {
  return tolvek::refusal.c_str();
}

/// Ends the run and frees what it held.
EMSCRIPTEN_KEEPALIVE void tolvek_end_run() { tolvek::current_run.reset(); }

}  // extern "C"
