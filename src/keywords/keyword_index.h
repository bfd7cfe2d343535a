// An index over the keyword list that finds, in one pass over a text, the
// earliest keyword in list order that occurs anywhere in the upper-cased
// text: what trying every keyword in turn would find, at a cost that does
// not grow with the number of keywords.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "keywords/keyword_list.h"
#include "keywords/keyword_prefilter.h"
#include "scan/padded_text.h"

namespace tolvek {

class KeywordIndex {
 public:
  /// Returned when no keyword occurs.
  static constexpr std::size_t kNoKeyword = SIZE_MAX;

  /// Largest complete transition table built, in entries (16 MiB).
  static constexpr std::size_t kDefaultTableLimit = std::size_t{2} << 20;

  /// Most states of the compact table, whose entries are 16 bits wide.
  static constexpr std::size_t kCompactStates = std::size_t{1} << 16;

  /// Builds the index once; `keywords` must outlive it. Above `table_limit`
  /// table entries the index scans through failure links instead, slower
  /// but in memory proportional to the keywords' length. With `prefilter`,
  /// a list of up to KeywordPrefilter::kMaxKeywords keywords is searched by
  /// the SIMD prefilter where the processor runs it (never in the portable
  /// build).
  explicit KeywordIndex(const KeywordList& keywords,
                        std::size_t table_limit = kDefaultTableLimit,
                        bool prefilter = true);
  /// The index keeps a reference to its keywords, which a temporary list
  /// would not outlive.
  explicit KeywordIndex(KeywordList&& keywords,
                        std::size_t table_limit = kDefaultTableLimit,
                        bool prefilter = true) = delete;

  /// Position in the list of the first keyword that occurs in `text`
  /// upper-cased (a-z to A-Z only), or kNoKeyword. The prefilter reads the
  /// text past its end.
  [[nodiscard]] std::size_t first_match(PaddedText text) const;

  /// Position in the list of the first keyword that occurs in `text`
  /// upper-cased from `split` on; when none does, of the first that occurs
  /// anywhere in `text`, or kNoKeyword.
  [[nodiscard]] std::size_t first_match_from(PaddedText text,
                                             std::size_t split) const;

  /// Length of the longest keyword that can occur in an upper-cased text.
  [[nodiscard]] std::size_t longest_keyword() const { return longest_; }

  [[nodiscard]] const KeywordList& keywords() const { return keywords_; }

  /// Whether texts are searched by the SIMD prefilter.
  [[nodiscard]] bool prefiltered() const { return prefilter_.usable(); }

 private:
  using State = std::uint32_t;

  /// The earliest keyword in `text` through the complete table of entries
  /// of type T, or kNoKeyword.
  template <typename T>
  [[nodiscard]] std::size_t scan_table(const T* table,
                                       std::string_view text) const;
  /// The smallest entry met reading [begin, end) in kChains parts side by
  /// side; the text holds at least 2 * longest_ + kChains bytes.
  template <std::size_t kChains, typename T>
  [[nodiscard]] T scan_side_by_side(const T* table, const unsigned char* begin,
                                    const unsigned char* end) const;
  /// The earliest keyword in `text` through the compact table, or
  /// kNoKeyword.
  [[nodiscard]] std::size_t scan_compact(std::string_view text) const;
  /// The smallest state met reading the `size` bytes at `begin` through the
  /// compact table in four parts side by side; `size` is at least
  /// longest_ - 1 + 4.
  [[gnu::noinline]] [[nodiscard]] std::size_t scan_compact_parts(
      const unsigned char* begin, std::size_t size) const;
  /// Fills the compact table from the trie, whose states `order` lists
  /// breadth first.
  void fill_compact(const std::vector<State>& order);
  /// The earliest keyword in `text` through the trie and its failure links,
  /// or kNoKeyword.
  [[nodiscard]] std::size_t scan_links(std::string_view text) const;
  /// Fills `table` from the trie, whose states `order` lists breadth first.
  template <typename T>
  void fill_table(std::vector<T>& table, const std::vector<State>& order);
  /// Builds the trie, its failure links and, within `table_limit` entries,
  /// the table.
  void build(const KeywordList& keywords, std::size_t table_limit);

  const KeywordList& keywords_;
  /// The first empty keyword, which occurs in every text, or kNoKeyword.
  std::size_t empty_keyword_ = kNoKeyword;
  std::size_t longest_ = 0;

  /// Byte classes: every byte of a text is mapped through its upper-cased
  /// form to the class of that byte in the keywords, 0 when it occurs in no
  /// keyword.
  std::array<std::uint16_t, 256> class_of_{};
  std::size_t classes_ = 1;

  // The keyword trie: per state its first child and next sibling, the class
  // of the byte that leads to it, its failure link, and the earliest keyword
  // that ends there, itself or through its failure links.
  std::vector<State> first_child_;
  std::vector<State> next_sibling_;
  std::vector<std::uint16_t> via_class_;
  std::vector<State> failure_;
  std::vector<std::size_t> earliest_;
  /// Root transitions, by class.
  std::vector<State> root_;
  /// Complete transition table, a row per state, when it fits in memory;
  /// otherwise scanning follows the trie and its failure links. An entry
  /// holds the offset of the next state's row in its low row_bits_ bits and
  /// the earliest keyword that ends in that state (all ones for none) in the
  /// bits above. Used only where the compact table cannot be.
  std::vector<std::uint64_t> table_;
  unsigned row_bits_ = 32;
  /// The compact table: 16-bit state numbers, one column per byte class
  /// (the entries of one class for every state side by side), so that a
  /// step is one load from the byte's column. The states are numbered so that
  /// those where a keyword ends come first, in the order of their earliest
  /// keyword: the smallest number met names the earliest keyword that occurs.
  std::vector<std::uint16_t> compact_;
  /// Per byte of a text, where its class's column starts.
  std::array<std::uint32_t, 256> column_of_{};
  /// The earliest keyword of each state numbered below its size.
  std::vector<std::size_t> keyword_of_state_;
  std::size_t compact_start_ = 0;
  /// For a few keywords, searched instead of the table.
  KeywordPrefilter prefilter_;
};

}  // namespace tolvek
