// Deterministic synthetic file listings and keyword files for measuring the
// converter. The same seed gives the same bytes on every host and compiler:
// the random numbers come from a fixed integer recipe, not from <random>'s
// distributions, whose results differ between standard libraries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvek::bench {

/// A small pseudo-random generator (splitmix64) whose sequence is fixed by
/// its seed alone.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}

  /// The next 64 random bits.
  std::uint64_t next();
  /// A number in [0, bound); `bound` must not be 0.
  std::uint64_t below(std::uint64_t bound) { return next() % bound; }
  /// A number in [low, high].
  int between(int low, int high) {
    return low +
           static_cast<int>(below(static_cast<std::uint64_t>(high - low) + 1));
  }
  /// True `percent` times in a hundred.
  bool chance(int percent) {
    return below(100) < static_cast<unsigned>(percent);
  }

 private:
  std::uint64_t state_;
};

/// What kind of listing to write.
struct ListingOptions {
  /// Adds a "DwnLds: ... |" header at the top of every area and puts a
  /// vertical bar before each description, so that the converter runs in
  /// separator mode. Off in the usual mix.
  bool separator_headers = false;
};

/// Writes one line after another, each ending in CR LF: areas of entries in
/// one of several column layouts (8.3 and long names, sizes, dash and slash
/// dates, bracketed download counters), each area under a few header lines
/// (title, path, column names, rule), with continuation lines indented to
/// the description, box-marker continuation lines and blank lines between.
class ListingGenerator {
 public:
  explicit ListingGenerator(std::uint64_t seed, ListingOptions options = {});

  /// Appends the next line, with its CR LF, to `out`.
  void next_line(std::string& out);

 private:
  /// Column layouts of entry lines, each as some file-area program writes it.
  enum class Layout {
    size_dash_date,   // NAME.EXT     12345  03-11-93  description
    size_slash_date,  // NAME.EXT     12345  03/11/93  description
    counter_only,     // NAME.EXT      [12]  description
    size_counter,     // NAME.EXT     12345 [3]  description
    slash_date_only,  // NAME.EXT      04/28/93 description
    long_names,       // Font_3_12.lha    502K description
  };
  static constexpr int kLayoutCount = 6;

  void start_area();
  void entry_line(std::string& out);
  void continuation_line(std::string& out);
  void file_name(std::string& out);
  void date(std::string& out, char separator);
  void words(std::string& out, std::size_t length);
  std::size_t word_rank();
  std::string_view word();
  std::string_view content_word();  // no glue word, begins with a letter
  std::string_view letter_word();   // a word that begins with a letter

  Random random_;
  ListingOptions options_;
  std::vector<std::uint32_t> cumulative_weights_;
  std::vector<std::string> pending_header_;  // header lines of this area
  std::size_t header_next_ = 0;              // the next of them to write
  Layout layout_ = Layout::size_dash_date;
  int entries_left_ = 0;                // entries still to write in this area
  int continuations_left_ = 0;          // continuation lines due for this entry
  std::size_t description_offset_ = 0;  // byte where descriptions begin
  bool lower_case_names_ = false;
  bool box_continuations_ = false;  // continuations open with a box marker
};

/// A listing of at least `size` bytes that ends at a line end.
std::string generate_listing(std::uint64_t seed, std::size_t size,
                             ListingOptions options = {});

/// `count` distinct keywords drawn from the vocabulary, upper-cased: nine in
/// ten are rare (the least frequent words and two-word phrases, which seldom
/// occur, so that a record is searched through to its end for each of them),
/// and the last tenth are frequent words, so that some records still match.
std::vector<std::string> generate_keywords(std::uint64_t seed,
                                           std::size_t count);

/// Parses a count such as `4096`, `16M` or `1G` (K, M and G are binary
/// multiples); false when `text` is not one.
bool parse_size(std::string_view text, std::uint64_t& size);

}  // namespace tolvek::bench
