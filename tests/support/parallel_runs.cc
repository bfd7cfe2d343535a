#include "parallel_runs.h"

#include <memory>
#include <string_view>

#include "memory_streams.h"

namespace tolvek::testing {

namespace {

void report(std::string& reports, std::string_view name,
            const ListingResult& result) {
  const ListingCounts& c = result.counts;
  reports += std::string(name) + ": " + std::to_string(c.lines) + " " +
             std::to_string(c.entries) + " " + std::to_string(c.joined) + " " +
             std::to_string(c.blank) + " " + std::to_string(c.dropped);
  if (result.read_failed) reports += " read_failed";
  if (result.out_of_memory) reports += " out_of_memory";
  reports += "\n";
}

class ReportedDropped final : public DroppedLineObserver {
 public:
  ReportedDropped(std::string& reports, std::string_view name)
      : reports_(reports), name_(name) {}
  void dropped(std::uint64_t physical_line, std::string_view text) override {
    reports_ += name_ + ":" + std::to_string(physical_line) + ": " +
                std::string(text) + "\n";
  }

 private:
  std::string& reports_;
  std::string name_;
};

class MemoryFeed final : public ListingFeed {
 public:
  MemoryFeed(const std::vector<ListingInput>& listings, std::string& reports)
      : listings_(listings), reports_(reports), sources_(listings.size()) {}
  [[nodiscard]] std::size_t count() const override { return listings_.size(); }
  [[nodiscard]] std::string_view name(std::size_t i) const override {
    return listings_[i].name;
  }
  ByteSource* open(std::size_t i) override {
    const ListingInput& listing = listings_[i];
    if (!listing.bytes) return nullptr;
    sources_[i] = std::make_unique<MemorySource>(
        *listing.bytes, listing.chunk, listing.fail_at_end, listing.ahead,
        listing.read_ahead);
    return sources_[i].get();
  }
  [[nodiscard]] bool own_source(std::size_t /*i*/) const override {
    return true;
  }
  void closed(std::size_t i) override { sources_[i].reset(); }
  DroppedLineObserver* dropped(std::size_t i) override {
    if (!observer_ || observed_ != i) {
      observer_ = std::make_unique<ReportedDropped>(reports_, name(i));
      observed_ = i;
    }
    return observer_.get();
  }
  void finished(std::size_t i, const ListingResult* result) override {
    if (result == nullptr) {
      reports_ += listings_[i].name + ": unopened\n";
    } else {
      report(reports_, listings_[i].name, *result);
    }
  }
  void refused(std::size_t i, std::uint64_t taken, std::size_t told,
               const ListingResult* /*whole*/) override {
    reports_ += listings_[i].name + ": refused after " + std::to_string(taken) +
                ", " + std::to_string(told) + " told\n";
  }

 private:
  const std::vector<ListingInput>& listings_;
  std::string& reports_;
  std::vector<std::unique_ptr<MemorySource>> sources_;
  std::unique_ptr<ReportedDropped> observer_;
  std::size_t observed_ = 0;
};

}  // namespace

RunRecord run_in_turn(const std::vector<ListingInput>& listings,
                      const KeywordList& keywords, const RunOptions& options,
                      std::size_t sink_limit) {
  RunRecord record;
  MemorySink sink(sink_limit);
  ConversionRun run(sink, keywords, options);
  if (run.begin() != RunStart::started) {
    record.written = false;
    return record;
  }
  for (const ListingInput& listing : listings) {
    if (!listing.bytes) {
      record.reports += listing.name + ": unopened\n";
      continue;
    }
    MemorySource source(*listing.bytes, listing.chunk, listing.fail_at_end);
    ReportedDropped dropped(record.reports, listing.name);
    const ListingResult result = run.convert(listing.name, source, &dropped);
    report(record.reports, listing.name, result);
    if (result.write_failed) {
      record.written = false;
      break;
    }
  }
  record.output = sink.bytes();
  return record;
}

RunRecord run_side_by_side(const std::vector<ListingInput>& listings,
                           const KeywordList& keywords,
                           const RunOptions& options, TaskRunner& runner,
                           std::size_t threads, std::size_t part_size,
                           std::size_t sink_limit, bool whole_listings,
                           bool takes_part) {
  RunRecord record;
  MemorySink sink(sink_limit, takes_part);
  ConversionRun run(sink, keywords, options);
  if (run.begin() != RunStart::started) {
    record.written = false;
    return record;
  }
  MemoryFeed feed(listings, record.reports);
  record.written =
      run.convert_all(feed, runner, threads, part_size, whole_listings);
  record.output = sink.bytes();
  return record;
}

}  // namespace tolvek::testing
