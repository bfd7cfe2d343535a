// The C API of <tolvek/tolvek.h>: one call, one listing held in memory, one
// ConversionRun, the same run the command line and the page drive.
#include <tolvek/tolvek.h>

#include <cstring>
#include <new>
#include <string_view>

#include "encoding/code_pages.h"
#include "io/byte_stream.h"
#include "keywords/keyword_file.h"
#include "keywords/keyword_list.h"
#include "listing/columns.h"
#include "run/conversion_run.h"
#include "run/listing_layout.h"

#ifndef TOLVEK_VERSION
#error "the build defines TOLVEK_VERSION from the project() line"
#endif

namespace tolvek {

namespace {

/// Bytes held in memory, read as a listing or a keyword file.
class MemoryBytes final : public ByteSource {
 public:
  MemoryBytes(const char* data, std::size_t size) : data_(data), left_(size) {}

  ReadResult read(char* buffer, std::size_t capacity) override {
    if (left_ == 0) return {ReadResult::Status::end, 0};
    const std::size_t count = capacity < left_ ? capacity : left_;
    std::memcpy(buffer, data_, count);
    data_ += count;
    left_ -= count;
    return {ReadResult::Status::data, count};
  }

 private:
  const char* data_;
  std::size_t left_;
};

/// The caller's write function as a sink: a non-zero return ends it.
class CallbackSink final : public ByteSink {
 public:
  CallbackSink(tolvek_write_fn write, void* context)
      : write_(write), context_(context) {}

  bool write(const char* data, std::size_t size) override {
    return size == 0 || write_(context_, data, size) == 0;
  }

 private:
  tolvek_write_fn write_;
  void* context_;
};

/// The layout and the columns the options ask for. Sets `layout` and
/// `columns`; returns TOLVEK_OK or the error.
int read_layout_and_columns(const tolvek_options& options,
                            ListingLayout& layout, ColumnList& columns) {
  const std::string_view name =
      options.layout != nullptr ? options.layout : "classic";
  if (name == "classic") {
    layout = ListingLayout::classic;
  } else if (name == "auto") {
    layout = ListingLayout::automatic;
  } else {
    return TOLVEK_ERROR_LAYOUT;
  }
  const std::string_view list =
      options.columns != nullptr ? options.columns : "";
  if (list.empty()) {
    columns = ColumnList();
    return TOLVEK_OK;
  }
  ParsedColumns parsed = parse_columns(list);
  if (!parsed.error.empty()) return TOLVEK_ERROR_COLUMNS;
  columns = parsed.columns;
  return TOLVEK_OK;
}

int convert(const char* listing, std::size_t size,
            const tolvek_options& options, tolvek_write_fn write, void* context,
            tolvek_counts* counts) {
  ListingLayout layout = ListingLayout::classic;
  ColumnList columns;
  if (const int status = read_layout_and_columns(options, layout, columns);
      status != TOLVEK_OK) {
    return status;
  }
  const CodePage* const page = find_code_page(options.code_page);
  if (page == nullptr) return TOLVEK_ERROR_CODE_PAGE;
  const bool utf8 = options.utf8 != 0 || options.bom != 0;

  KeywordList keywords;
  if (options.keywords != nullptr) {
    MemoryBytes file(options.keywords, options.keywords_size);
    KeywordReadEnd end = KeywordReadEnd::complete;
    keywords = read_keywords(file, end);
    // As with a named keyword file: a part of the list would give other
    // categories.
    if (end == KeywordReadEnd::out_of_memory) {
      return TOLVEK_ERROR_OUT_OF_MEMORY;
    }
  }

  CallbackSink output(write, context);
  ConversionRun run(output, keywords,
                    {.utf8_page = utf8 ? page : nullptr,
                     .header = options.header != 0,
                     .columns = columns,
                     .source_column = options.source != nullptr,
                     .byte_order_mark = options.bom != 0,
                     .layout = layout});
  switch (run.begin()) {
    case RunStart::started:
      break;
    case RunStart::out_of_memory:
      return TOLVEK_ERROR_OUT_OF_MEMORY;
    case RunStart::write_failed:
      return TOLVEK_ERROR_STOPPED;
  }
  MemoryBytes input(listing, size);
  const ListingResult result =
      run.convert(options.source != nullptr ? options.source : "-", input);
  if (counts != nullptr) {
    *counts = {.lines = result.counts.lines,
               .entries = result.counts.entries,
               .joined = result.counts.joined,
               .blank = result.counts.blank,
               .dropped = result.counts.dropped};
  }
  if (result.write_failed) return TOLVEK_ERROR_STOPPED;
  if (result.out_of_memory) return TOLVEK_ERROR_OUT_OF_MEMORY;
  return TOLVEK_OK;
}

}  // namespace

}  // namespace tolvek

extern "C" {

void tolvek_options_init(tolvek_options* o) {
  if (o == nullptr) return;
  *o = tolvek_options{};
  o->layout = "classic";
  o->code_page = 437;
}

int tolvek_convert_counted(const char* listing, size_t size,
                           const tolvek_options* o, tolvek_write_fn write,
                           void* ctx, tolvek_counts* counts) {
  if (counts != nullptr) *counts = tolvek_counts{};
  if ((listing == nullptr && size != 0) || write == nullptr) {
    return TOLVEK_ERROR_INVALID_ARGUMENT;
  }
  tolvek_options defaults;
  if (o == nullptr) {
    tolvek_options_init(&defaults);
    o = &defaults;
  }
  try {
    return tolvek::convert(listing, size, *o, write, ctx, counts);
  } catch (const std::bad_alloc&) {
    // The keyword list or the run's own few bytes; the run catches the rest.
    return TOLVEK_ERROR_OUT_OF_MEMORY;
  }
}

int tolvek_convert(const char* listing, size_t size, const tolvek_options* o,
                   tolvek_write_fn write, void* ctx) {
  return tolvek_convert_counted(listing, size, o, write, ctx, nullptr);
}

const char* tolvek_strerror(int code) {
  switch (code) {
    case TOLVEK_OK:
      return "success";
    case TOLVEK_ERROR_INVALID_ARGUMENT:
      return "invalid argument: a null listing, options or write function";
    case TOLVEK_ERROR_CODE_PAGE:
      return "unknown code page (known: 437, 737, 775, 850, 852, 855, 858, "
             "860, 861, 862, 863, 865, 866, 65001)";
    case TOLVEK_ERROR_LAYOUT:
      return "unknown layout (known: classic, auto)";
    case TOLVEK_ERROR_COLUMNS:
      return "bad column list (comma-separated, each once, from source, "
             "line, name, description, category, size, date, downloads, "
             "index)";
    case TOLVEK_ERROR_OUT_OF_MEMORY:
      return "out of memory";
    case TOLVEK_ERROR_STOPPED:
      return "stopped by the write function";
    default:
      return "unknown error code";
  }
}

const char* tolvek_version(void) { return TOLVEK_VERSION; }

}  // extern "C"
