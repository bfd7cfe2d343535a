#include "app/run.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/keyword_files.h"
#include "encoding/code_pages.h"
#include "encoding/utf8_sink.h"
#include "listing/conversion_driver.h"
#include "listing/output_columns.h"
#include "platform/platform.h"
#include "run/conversion_run.h"

#ifndef TOLVEK_VERSION
#error "the build defines TOLVEK_VERSION from the project() line"
#endif

namespace tolvek {

namespace {

constexpr int kStatusTrouble = 1;
constexpr int kStatusUsage = 2;

/// Standard error, collected so that the lines of one listing go out in few
/// writes. A failure to write there is ignored: messages are all it carries.
/// Every byte written to it but the line ends is shown as `cat -v` shows
/// control bytes (^[ for ESC, ^? for DEL; a TAB stays), so that a listing's
/// text or a file name cannot move the cursor or retitle the terminal.
class MessageSink final : public ByteSink {
 public:
  explicit MessageSink(ByteSink& output) : output_(output) {}
  MessageSink(const MessageSink&) = delete;
  MessageSink& operator=(const MessageSink&) = delete;
  ~MessageSink() override { flush(); }

  bool write(const char* data, std::size_t size) override {
    for (const char byte : std::string_view(data, size)) {
      const auto value = static_cast<unsigned char>(byte);
      if ((value < 0x20 && byte != '\t') || value == 0x7F) {
        buffer_ += '^';
        buffer_ += static_cast<char>(value ^ 0x40);
      } else {
        buffer_ += byte;
      }
    }
    if (buffer_.size() >= kFlushSize) flush();
    return true;
  }
  void add(std::string_view text) { write(text.data(), text.size()); }
  /// Ends the line of text added before.
  void end_line() { buffer_ += '\n'; }

  /// Writes `text` and a line end as a message of the program, at once.
  void message(std::string_view text) {
    add("tolvek: ");
    add(text);
    end_line();
    flush();
  }

  void flush() {
    if (!buffer_.empty()) output_.write(buffer_.data(), buffer_.size());
    buffer_.clear();
  }
  /// Whether nothing waits to be written.
  [[nodiscard]] bool empty() const { return buffer_.empty(); }

 private:
  static constexpr std::size_t kFlushSize = std::size_t{64} * 1024;
  ByteSink& output_;
  std::string buffer_;
};

/// Writes each dropped line as `NAME:N: TEXT`, the text converted to UTF-8
/// under --utf8 like the output.
class DroppedLinePrinter final : public DroppedLineObserver {
 public:
  DroppedLinePrinter(MessageSink& messages, std::string_view label,
                     const CodePage* utf8_page)
      : messages_(messages), label_(label) {
    if (utf8_page != nullptr) {
      utf8_ = std::make_unique<Utf8Sink>(messages, *utf8_page);
    }
  }

  void dropped(std::uint64_t physical_line, std::string_view text) override {
    messages_.add(label_);
    messages_.add(":");
    messages_.add(std::to_string(physical_line));
    messages_.add(": ");
    if (utf8_) {
      utf8_->write(text.data(), text.size());
    } else {
      messages_.add(text);
    }
    messages_.end_line();
  }

 private:
  MessageSink& messages_;
  std::string_view label_;
  std::unique_ptr<Utf8Sink> utf8_;
};

/// Switches standard input to raw bytes for its lifetime.
class RawStandardInput {
 public:
  RawStandardInput() { platform::set_standard_input_raw(); }
  RawStandardInput(const RawStandardInput&) = delete;
  RawStandardInput& operator=(const RawStandardInput&) = delete;
  ~RawStandardInput() { platform::set_standard_input_text(); }
};

/// The exit status for output that `output` refused: 0, quietly, when the
/// reader went away; else a message and 1.
int output_failed(const platform::OutputStream& output, MessageSink& messages,
                  int status) {
  if (output.reader_gone()) return status;
  const std::string reason = output.error_text();
  messages.message(reason.empty() ? "write error" : "write error: " + reason);
  return kStatusTrouble;
}

/// Writes a whole text to standard output, for --help and --version.
int write_text(std::string_view text, MessageSink& messages) {
  platform::OutputStream& output = platform::standard_output();
  if (output.write(text.data(), text.size())) return 0;
  return output_failed(output, messages, 0);
}

std::string known_code_page_list() {
  std::string list;
  for (const int number : known_code_pages()) {
    if (!list.empty()) list += ", ";
    list += std::to_string(number);
  }
  return list;
}

/// The keywords of a run, and the name of the file they come from for
/// messages (empty when there is none).
struct RunKeywords {
  KeywordList list;
  std::string label;
};

/// The keywords the command line asks for; nothing, after a message, when
/// the keyword file it names cannot be read, or when the file named or found
/// is too large for memory (a part of it would give other categories).
std::optional<RunKeywords> keywords_for(const CommandLine& line,
                                        MessageSink& messages) {
  switch (line.keywords) {
    case KeywordSource::search: {
      SearchedKeywords found = search_keywords();
      if (!found.path) return RunKeywords{};
      const std::string label = listing_label(*found.path);
      if (found.end == KeywordReadEnd::out_of_memory) {
        messages.message(label + ": out of memory");
        return std::nullopt;
      }
      return RunKeywords{std::move(found.keywords), label};
    }
    case KeywordSource::none:
      return RunKeywords{};
    case KeywordSource::file:
      break;
  }
  const std::string label = listing_label(line.keyword_file);
  KeywordFileResult result = load_keyword_file(line.keyword_file);
  if (!result.error.empty()) {
    messages.message(label + ": " + result.error);
    return std::nullopt;
  }
  return RunKeywords{std::move(result.keywords), label};
}

std::string stats_line(std::string_view label, const ListingCounts& counts) {
  std::string text(label);
  text += ": " + std::to_string(counts.lines) +
          " lines: " + std::to_string(counts.entries) + " entries, " +
          std::to_string(counts.joined) + " joined, " +
          std::to_string(counts.blank) + " blank, " +
          std::to_string(counts.dropped) + " dropped";
  return text;
}

/// What every listing of a run is converted with.
struct RunSetup {
  const CommandLine& line;
  ConversionRun& run;
  const CodePage* utf8_page;  ///< the listings' code page under --utf8
  MessageSink& messages;
};

/// How one listing went.
struct ListingOutcome {
  bool unreadable = false;     ///< it could not be opened or read whole
  bool output_failed = false;  ///< the output refused its bytes
};

ListingOutcome report_listing(const RunSetup& setup, std::string_view name,
                              const ListingResult& result,
                              const std::string& read_error);

/// Converts the listing `name` ("-" for standard input) to the run's output,
/// with its messages, stats and dropped lines on standard error.
ListingOutcome convert_one(const RunSetup& setup, const std::string& name) {
  platform::OpenedFile opened;
  platform::InputStream* input = &platform::standard_input();
  if (name != "-") {
    opened = platform::open_file(name, platform::FileKinds::not_directory);
    if (!opened.file) {
      if (setup.run.write_held() != HeldOutput::written) {
        return {.output_failed = true};
      }
      setup.messages.message(listing_label(name) + ": " + opened.error);
      return {.unreadable = true};
    }
    input = opened.file.get();
  }

  std::string label;  // named by the dropped lines
  std::optional<DroppedLinePrinter> printer;
  if (setup.line.dropped) {
    label = listing_label(name);
    printer.emplace(setup.messages, label, setup.utf8_page);
  }
  const ListingResult result =
      setup.run.convert(name, *input, printer ? &*printer : nullptr);
  // Refused with the output of listings before: no word of this one.
  if (result.earlier_write_failed) return {.output_failed = true};
  return report_listing(setup, name, result, input->error_text());
}

/// Takes the first `taken` bytes written to it, as an output that refuses
/// the rest: the write that goes past them fails, and every one after.
class TakingSink final : public ByteSink {
 public:
  explicit TakingSink(std::uint64_t taken) : left_(taken) {}
  bool write(const char* /*data*/, std::size_t size) override {
    if (refused_ || size > left_) {
      refused_ = true;
      return false;
    }
    left_ -= size;
    return true;
  }

 private:
  std::uint64_t left_;
  bool refused_ = false;
};

/// Passes on the dropped lines after the first `skip`.
class LaterDropped final : public DroppedLineObserver {
 public:
  LaterDropped(DroppedLineObserver& observer, std::size_t skip)
      : observer_(observer), skip_(skip) {}
  void dropped(std::uint64_t physical_line, std::string_view text) override {
    if (skip_ > 0) {
      --skip_;
      return;
    }
    observer_.dropped(physical_line, text);
  }

 private:
  DroppedLineObserver& observer_;
  std::size_t skip_;
};

/// The listings of the command line for a run on several threads: opened
/// ahead of their conversion, and reported in order as convert_one reports
/// each.
class CommandLineFeed final : public ListingFeed {
 public:
  explicit CommandLineFeed(const RunSetup& setup)
      : setup_(setup),
        files_(setup.line.listings.size()),
        read_errors_(files_.size()) {}

  [[nodiscard]] std::size_t count() const override { return files_.size(); }
  [[nodiscard]] std::string_view name(std::size_t i) const override {
    return setup_.line.listings[i];
  }
  ByteSource* open(std::size_t i) override {
    if (name(i) == "-") return &platform::standard_input();
    files_[i] = platform::open_file(setup_.line.listings[i],
                                    platform::FileKinds::not_directory);
    return files_[i].file.get();
  }
  [[nodiscard]] bool own_source(std::size_t i) const override {
    return name(i) != "-";
  }
  void closed(std::size_t i) override {
    read_errors_[i] = name(i) == "-" ? platform::standard_input().error_text()
                                     : files_[i].file->error_text();
    files_[i].file.reset();
  }
  DroppedLineObserver* dropped(std::size_t i) override {
    if (!setup_.line.dropped) return nullptr;
    if (!printer_ || printer_listing_ != i) {
      printer_.reset();
      printer_label_ = listing_label(setup_.line.listings[i]);
      printer_.emplace(setup_.messages, printer_label_, setup_.utf8_page);
      printer_listing_ = i;
    }
    return &*printer_;
  }
  void finished(std::size_t i, const ListingResult* result) override {
    if (result == nullptr) {
      setup_.messages.message(listing_label(name(i)) + ": " + files_[i].error);
      status_ = kStatusTrouble;
    } else if (report_listing(setup_, name(i), *result, read_errors_[i])
                   .unreadable) {
      status_ = kStatusTrouble;
    }
    files_[i] = {};
    read_errors_[i] = {};
  }
  void refused(std::size_t i, std::uint64_t taken, std::size_t told,
               const ListingResult* whole) override {
    // One thread stops reading a listing at the write its output refuses,
    // so its counts, dropped lines and read error may be of a part of it
    // only: the listing is converted again as one thread converts it, up
    // to the same refusal, its lines going nowhere. Only a regular file
    // reads the same again; of another the threads' whole result is told.
    if (name(i) != "-") {
      const platform::OpenedFile opened = platform::open_file(
          setup_.line.listings[i], platform::FileKinds::regular);
      if (opened.file) {
        DroppedLineObserver* const printer = dropped(i);
        std::optional<LaterDropped> later;
        if (printer != nullptr) later.emplace(*printer, told);
        TakingSink sink(taken);
        const ListingResult result = setup_.run.convert_to(
            name(i), *opened.file, sink, later ? &*later : nullptr);
        read_errors_[i] = opened.file->error_text();
        finished(i, &result);
        return;
      }
    }
    ListingFeed::refused(i, taken, told, whole);
  }

  /// The exit status of the listings so far.
  [[nodiscard]] int status() const { return status_; }

 private:
  const RunSetup& setup_;
  std::vector<platform::OpenedFile> files_;
  /// Why the reading of each listing failed, kept when it is closed.
  std::vector<std::string> read_errors_;
  std::optional<DroppedLinePrinter> printer_;
  std::string printer_label_;
  std::size_t printer_listing_ = 0;
  int status_ = 0;
};

/// Reports how the listing `name` went, as the messages and stats ask;
/// `read_error` is why its reading failed, if it did.
ListingOutcome report_listing(const RunSetup& setup, std::string_view name,
                              const ListingResult& result,
                              const std::string& read_error) {
  // What is said of the listing follows its lines and those before.
  bool output_failed = result.write_failed;
  const bool said =
      result.read_failed || result.out_of_memory || setup.line.stats;
  if (said || !setup.messages.empty()) {
    switch (setup.run.write_held()) {
      case HeldOutput::written:
        break;
      case HeldOutput::last_refused:
        output_failed = true;
        break;
      case HeldOutput::earlier_refused:
        return {.output_failed = true};
    }
  }
  const std::string label = said ? listing_label(name) : std::string();
  if (result.read_failed) {
    const std::string& reason = read_error;
    setup.messages.message(
        label + ": " +
        (reason.empty() ? "read error" : "read error: " + reason));
  }
  if (result.out_of_memory) setup.messages.message(label + ": out of memory");
  if (setup.line.stats) {
    setup.messages.add(stats_line(label, result.counts));
    setup.messages.end_line();
  }
  setup.messages.flush();
  return {.unreadable = result.read_failed || result.out_of_memory,
          .output_failed = output_failed};
}

/// Whether the run may hold its output back to write it in large blocks:
/// into a regular file, where nobody waits on a listing's lines as they
/// come (a pipe bounds the pace of the output anyway), and where nothing
/// is said between the listings but when one cannot be read. The stats
/// follow every listing, and dropped lines may go out in the middle of one.
bool hold_output(const CommandLine& line,
                 const platform::OutputStream& output) {
  return !line.stats && !line.dropped && output.regular_file();
}

/// Converts the listings of a parsed command line, once the keywords and the
/// code page are known: the byte order mark and the header first, then each
/// listing in turn. Returns the exit status; 2, after a message, when the
/// keyword index cannot be held in memory.
int convert_listings(const CommandLine& line, const RunKeywords& keywords,
                     const CodePage& page, MessageSink& messages) {
  platform::OutputStream& output = platform::standard_output();
  const CodePage* const utf8_page = line.utf8 ? &page : nullptr;
  ConversionRun run(output, keywords.list,
                    {.utf8_page = utf8_page,
                     .header = line.header,
                     .columns = line.columns,
                     .source_column = line.source,
                     .byte_order_mark = line.bom,
                     .layout = line.layout,
                     .hold_output = hold_output(line, output)});
  switch (run.begin()) {
    case RunStart::started:
      break;
    case RunStart::out_of_memory:
      messages.message(keywords.label.empty()
                           ? "out of memory"
                           : keywords.label + ": out of memory");
      return kStatusUsage;
    case RunStart::write_failed:
      return output_failed(output, messages, 0);
  }

  if (line.stats) {
    // First, what the categories come from: a tolvek.key found on the way
    // changes them without a word otherwise.
    messages.add(
        keywords.label.empty()
            ? std::string("no keyword file")
            : "keyword file " + keywords.label + ": " +
                  std::to_string(keywords.list.size()) +
                  (keywords.list.size() == 1 ? " keyword" : " keywords"));
    messages.end_line();
  }
  const RunSetup setup{line, run, utf8_page, messages};
  const RawStandardInput raw_input;
  if (line.threads != 1) {
    const std::size_t threads =
        line.threads == 0 ? platform::processor_count() : line.threads;
    // The same threads read, convert and write.
    const std::unique_ptr<TaskRunner> runner = platform::task_runner(threads);
    CommandLineFeed feed(setup);
    const bool written = run.convert_all(feed, *runner, threads);
    // The threads' buffers stay until the process ends: freed block by
    // block they would take longer than the end's release of them all
    // (2 to 3 ms at 8 threads for a large listing).
    [[maybe_unused]] static const auto* const left_to_the_end =
        new ParallelMemory(run.release_parallel_memory());
    if (!written) return output_failed(output, messages, feed.status());
    return feed.status();
  }
  int status = 0;
  for (const std::string& name : line.listings) {
    const ListingOutcome outcome = convert_one(setup, name);
    if (outcome.unreadable) status = kStatusTrouble;
    if (outcome.output_failed) return output_failed(output, messages, status);
  }
  if (run.write_held() != HeldOutput::written) {
    return output_failed(output, messages, status);
  }
  return status;
}

}  // namespace

int run_without_arguments() {
  platform::prepare_process();
  platform::set_standard_input_raw();
  const KeywordList keywords = load_keywords();
  ConversionRun run(platform::standard_output(), keywords, {});
  if (run.begin() == RunStart::started) {
    run.convert("-", platform::standard_input());
  }
  platform::set_standard_input_text();
  return 0;
}

int run_with_arguments(std::span<const std::string_view> arguments) {
  platform::prepare_process();
  MessageSink messages(platform::standard_error());
  const ParsedCommandLine parsed = parse_command_line(arguments);
  if (!parsed.error.empty()) {
    messages.message(parsed.error);
    messages.add("Try 'tolvek --help' for more information.");
    messages.end_line();
    return kStatusUsage;
  }
  const CommandLine& line = parsed.command_line;
  switch (line.action) {
    case CommandLine::Action::help:
      return write_text(usage_text(), messages);
    case CommandLine::Action::version:
      return write_text("tolvek " TOLVEK_VERSION "\n", messages);
    case CommandLine::Action::convert:
      break;
  }
  const CodePage* const page = find_code_page(line.code_page);
  if (page == nullptr) {
    messages.message("unknown code page " + std::to_string(line.code_page) +
                     " (known: " + known_code_page_list() + ", utf-8)");
    return kStatusUsage;
  }
  const std::optional<RunKeywords> keywords = keywords_for(line, messages);
  if (!keywords) return kStatusUsage;
  return convert_listings(line, *keywords, *page, messages);
}

}  // namespace tolvek
