#include "keywords/keyword_index.h"

#include <algorithm>

#include "scan/text_bytes.h"

namespace tolvek {

namespace {

/// A keyword with a lower-case letter can never occur in an upper-cased
/// text.
bool can_occur(std::string_view keyword) {
  return std::none_of(keyword.begin(), keyword.end(),
                      [](char byte) { return byte >= 'a' && byte <= 'z'; });
}

/// Where a column of `table` starts. The compiler is kept from folding the
/// column into the state's index, so that a step's load takes the state, the
/// previous load's result, as its index with no add in between: one cycle
/// less on the chain of loads that bounds the scan.
inline const std::uint16_t* column_start(const std::uint16_t* table,
                                         std::uint32_t column) {
  const std::uint16_t* start = table + column;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  asm("" : "+r"(start));
#endif
  return start;
}

}  // namespace

KeywordIndex::KeywordIndex(const KeywordList& keywords, std::size_t table_limit,
                           bool prefilter)
    : keywords_(keywords) {
  build(keywords, table_limit);
  if (prefilter) prefilter_.build(keywords);
}

void KeywordIndex::build(const KeywordList& keywords, std::size_t table_limit) {
  // Byte classes from the bytes the keywords use.
  std::array<bool, 256> used{};
  for (const std::string& keyword : keywords) {
    if (!can_occur(keyword)) continue;
    for (const char byte : keyword)
      used[static_cast<unsigned char>(byte)] = true;
  }
  std::array<std::uint16_t, 256> class_of_byte{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    if (used[byte])
      class_of_byte[byte] = static_cast<std::uint16_t>(classes_++);
  }
  for (std::size_t byte = 0; byte < 256; ++byte) {
    class_of_[byte] = class_of_byte[static_cast<unsigned char>(
        to_upper_ascii(static_cast<char>(byte)))];
  }

  // The trie, with the earliest keyword ending at each state.
  first_child_.push_back(0);
  next_sibling_.push_back(0);
  via_class_.push_back(0);
  earliest_.push_back(kNoKeyword);
  root_.assign(classes_, 0);
  for (std::size_t i = 0; i < keywords.size(); ++i) {
    const std::string& keyword = keywords[i];
    if (!can_occur(keyword)) continue;
    if (keyword.empty()) {
      empty_keyword_ = std::min(empty_keyword_, i);
      continue;
    }
    longest_ = std::max(longest_, keyword.size());
    State state = 0;
    for (const char byte : keyword) {
      const std::uint16_t cls = class_of_byte[static_cast<unsigned char>(byte)];
      State child = state == 0 ? root_[cls] : first_child_[state];
      if (state != 0) {
        while (child != 0 && via_class_[child] != cls)
          child = next_sibling_[child];
      }
      if (child == 0) {
        child = static_cast<State>(first_child_.size());
        first_child_.push_back(0);
        via_class_.push_back(cls);
        earliest_.push_back(kNoKeyword);
        if (state == 0) {
          root_[cls] = child;
          next_sibling_.push_back(0);
        } else {
          next_sibling_.push_back(first_child_[state]);
          first_child_[state] = child;
        }
      }
      state = child;
    }
    earliest_[state] = std::min(earliest_[state], i);
  }

  // Failure links in breadth-first order, so that a state's link is done
  // before its children need it; the earliest keyword of a state takes in
  // that of its link, which names the keywords that end there as suffixes.
  const std::size_t states = first_child_.size();
  failure_.assign(states, 0);
  std::vector<State> order;
  order.reserve(states);
  for (std::size_t cls = 0; cls < classes_; ++cls) {
    if (root_[cls] != 0) order.push_back(root_[cls]);
  }
  const auto step = [this](State state, std::uint16_t cls) -> State {
    for (;;) {
      if (state == 0) return root_[cls];
      for (State child = first_child_[state]; child != 0;
           child = next_sibling_[child]) {
        if (via_class_[child] == cls) return child;
      }
      state = failure_[state];
    }
  };
  for (std::size_t next = 0; next < order.size(); ++next) {
    const State state = order[next];
    for (State child = first_child_[state]; child != 0;
         child = next_sibling_[child]) {
      failure_[child] = step(failure_[state], via_class_[child]);
      earliest_[child] = std::min(earliest_[child], earliest_[failure_[child]]);
      order.push_back(child);
    }
  }

  // The complete table: one row per state. Each entry gives, for one
  // class, the offset of the next state's row in its low bits and the
  // earliest keyword that ends in that state (or all ones) in its high
  // bits, so that a scan reads one entry per byte and keeps the smallest.
  // Up to 65536 states the compact table takes its place: half the memory
  // of 32-bit entries, a quarter of 64-bit ones.
  const std::size_t width = classes_;
  const std::size_t entries = states * width;
  if (states <= kCompactStates && entries <= table_limit) {
    fill_compact(order);
    return;
  }
  if (entries <= std::min(table_limit, std::size_t{UINT32_MAX}) &&
      keywords.size() < UINT32_MAX) {
    row_bits_ = 32;
    fill_table(table_, order);
  }
}

template <typename T>
void KeywordIndex::fill_table(std::vector<T>& table,
                              const std::vector<State>& order) {
  const std::size_t width = classes_;
  const T none = static_cast<T>(~T{0}) >> row_bits_;
  table.assign(first_child_.size() * width, 0);
  const auto entry_for = [this, width, none](State target) {
    const T keyword = earliest_[target] == kNoKeyword
                          ? none
                          : static_cast<T>(earliest_[target]);
    return static_cast<T>((keyword << row_bits_) |
                          static_cast<T>(target * width));
  };
  for (std::size_t cls = 0; cls < classes_; ++cls) {
    table[cls] = entry_for(root_[cls]);
  }
  for (const State state : order) {
    T* const row = &table[state * width];
    const T* const link_row = &table[failure_[state] * width];
    std::copy(link_row, link_row + width, row);
    for (State child = first_child_[state]; child != 0;
         child = next_sibling_[child]) {
      row[via_class_[child]] = entry_for(child);
    }
  }
}

void KeywordIndex::fill_compact(const std::vector<State>& order) {
  const std::size_t states = first_child_.size();
  // The states where a keyword ends first, in the order of their earliest
  // keyword, then the others breadth first, so that the states near the
  // root, which a text visits most, lie close together in each column (7 %
  // less time with a thousand keywords than in the order the trie was
  // built).
  std::vector<State> numbered;
  numbered.reserve(states);
  for (State state = 0; state < states; ++state) {
    if (earliest_[state] != kNoKeyword) numbered.push_back(state);
  }
  std::stable_sort(numbered.begin(), numbered.end(), [this](State a, State b) {
    return earliest_[a] < earliest_[b];
  });
  const std::size_t ending = numbered.size();
  numbered.push_back(0);
  for (const State state : order) {
    if (earliest_[state] == kNoKeyword) numbered.push_back(state);
  }
  std::vector<std::uint16_t> number(states);
  for (std::size_t i = 0; i < states; ++i)
    number[numbered[i]] = static_cast<std::uint16_t>(i);
  keyword_of_state_.resize(ending);
  for (std::size_t i = 0; i < ending; ++i)
    keyword_of_state_[i] = earliest_[numbered[i]];

  compact_.assign(states * classes_, 0);
  const auto entry = [this, states, &number](std::size_t cls,
                                             State state) -> std::uint16_t& {
    return compact_[cls * states + number[state]];
  };
  for (std::size_t cls = 0; cls < classes_; ++cls)
    entry(cls, 0) = number[root_[cls]];
  for (const State state : order) {
    for (std::size_t cls = 0; cls < classes_; ++cls)
      entry(cls, state) = entry(cls, failure_[state]);
    for (State child = first_child_[state]; child != 0;
         child = next_sibling_[child]) {
      entry(via_class_[child], state) = number[child];
    }
  }
  for (std::size_t byte = 0; byte < 256; ++byte)
    column_of_[byte] = static_cast<std::uint32_t>(class_of_[byte] * states);
  compact_start_ = number[0];
}

std::size_t KeywordIndex::scan_compact_parts(const unsigned char* begin,
                                             std::size_t size) const {
  // A step waits for the load of the step before, so the text is cut into
  // four parts read side by side, their loads overlapping. Each part runs
  // on over the first longest_ - 1 bytes of the next, so that it sees whole
  // every occurrence that starts in it; each starts afresh and sees every
  // occurrence that starts in it. The last part runs on to the end of the
  // text. The parts are written out one by one rather than as a loop over
  // them, so that their loads overlap whatever the compiler unrolls.
  const std::uint16_t* const table = compact_.data();
  const std::uint32_t* const column_of = column_of_.data();
  const std::size_t part = (size - longest_ + 1) / 4;
  const std::size_t steps = part + longest_ - 1;
  const unsigned char* const begin1 = begin + part;
  const unsigned char* const begin2 = begin1 + part;
  const unsigned char* const begin3 = begin2 + part;
  std::size_t state0 = compact_start_;
  std::size_t state1 = state0;
  std::size_t state2 = state0;
  std::size_t state3 = state0;
  std::size_t smallest = SIZE_MAX;
  const auto step = [table, column_of](std::size_t state, unsigned char byte) {
    return static_cast<std::size_t>(
        column_start(table, column_of[byte])[state]);
  };
  for (std::size_t i = 0; i < steps; ++i) {
    state0 = step(state0, begin[i]);
    state1 = step(state1, begin1[i]);
    state2 = step(state2, begin2[i]);
    state3 = step(state3, begin3[i]);
    smallest = std::min(
        smallest, std::min(std::min(state0, state1), std::min(state2, state3)));
  }
  for (const unsigned char* p = begin3 + steps; p < begin + size; ++p) {
    state3 = step(state3, *p);
    smallest = std::min(smallest, state3);
  }
  return smallest;
}

std::size_t KeywordIndex::scan_compact(std::string_view text) const {
  const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t smallest = SIZE_MAX;
  // Four parts as soon as the text holds them: the loads of four chains
  // overlap, which saves more than reading the parts' overlaps costs.
  if (text.size() >= longest_ - 1 + 4) {
    smallest = scan_compact_parts(begin, text.size());
  } else {
    std::size_t state = compact_start_;
    for (const unsigned char* p = begin; p != begin + text.size(); ++p) {
      state = column_start(compact_.data(), column_of_[*p])[state];
      smallest = std::min(smallest, state);
    }
  }
  return smallest < keyword_of_state_.size() ? keyword_of_state_[smallest]
                                             : kNoKeyword;
}

std::size_t KeywordIndex::first_match_from(PaddedText text,
                                           std::size_t split) const {
  if (longest_ == 0) return empty_keyword_;
  // An empty keyword occurs from `split` on whatever follows.
  if (empty_keyword_ != kNoKeyword) return first_match(text.substr(split));
  // The prefilter tells the occurrences before `split` from the others in
  // one pass.
  if (prefilter_.usable()) return prefilter_.first_match(text, split);
  const std::size_t found = first_match(text.substr(split));
  if (found != kNoKeyword) return found;
  // Nothing occurs from `split` on, so whatever occurs in the text starts
  // before it and ends within the longest keyword after it.
  return first_match(text.substr(0, split + longest_ - 1));
}

std::size_t KeywordIndex::first_match(PaddedText text) const {
  if (longest_ == 0) return empty_keyword_;
  if (prefilter_.usable()) {
    return std::min(empty_keyword_, prefilter_.first_match(text));
  }
  std::size_t found = kNoKeyword;
  if (!compact_.empty()) {
    found = scan_compact(text.view());
  } else if (!table_.empty()) {
    found = scan_table(table_.data(), text.view());
  } else {
    found = scan_links(text.view());
  }
  return std::min(empty_keyword_, found);
}

template <std::size_t kChains, typename T>
T KeywordIndex::scan_side_by_side(const T* table, const unsigned char* begin,
                                  const unsigned char* end) const {
  // A scan is bound by the latency of one table load per byte, so a long
  // text is cut into kChains parts that are scanned side by side, their
  // loads overlapping. Each part runs on over the first longest_ - 1 bytes
  // of the next, so that it sees whole every occurrence that starts in it;
  // each starts afresh and sees every occurrence that starts in it. The last
  // part runs on to the end of the text. The text must hold at least
  // longest_ - 1 + kChains bytes.
  // The chains are written out one by one rather than as a loop over them,
  // so that their loads overlap whatever the compiler unrolls (at -O2 as at
  // -O3).
  static_assert(kChains == 2 || kChains == 4);
  const std::uint16_t* const class_of = class_of_.data();
  const T row_mask = static_cast<T>((std::uint64_t{1} << row_bits_) - 1);
  const auto step = [table, class_of, row_mask](State& row, T& smallest,
                                                unsigned char byte) {
    const T entry = table[row + class_of[byte]];
    // A 64-bit entry keeps the row in its low half, which costs no mask.
    row = sizeof(T) == 8 ? static_cast<State>(entry)
                         : static_cast<State>(entry & row_mask);
    smallest = std::min(smallest, entry);
  };
  const auto size = static_cast<std::size_t>(end - begin);
  const std::size_t part = (size - longest_ + 1) / kChains;
  const std::size_t steps = part + longest_ - 1;
  State row0 = 0;
  State row1 = 0;
  State row2 = 0;
  State row3 = 0;
  T smallest0 = static_cast<T>(~T{0});
  T smallest1 = smallest0;
  T smallest2 = smallest0;
  T smallest3 = smallest0;
  const unsigned char* const begin1 = begin + part;
  const unsigned char* const begin2 = kChains == 4 ? begin + 2 * part : begin;
  const unsigned char* const begin3 = kChains == 4 ? begin + 3 * part : begin;
  for (std::size_t i = 0; i < steps; ++i) {
    step(row0, smallest0, begin[i]);
    step(row1, smallest1, begin1[i]);
    if constexpr (kChains == 4) {
      step(row2, smallest2, begin2[i]);
      step(row3, smallest3, begin3[i]);
    }
  }
  // The last part runs on to the end of the text.
  State& last_row = kChains == 4 ? row3 : row1;
  T& last = kChains == 4 ? smallest3 : smallest1;
  for (const unsigned char* p = begin + (kChains - 1) * part + steps; p < end;
       ++p) {
    step(last_row, last, *p);
  }
  return std::min({smallest0, smallest1, smallest2, smallest3});
}

template <typename T>
std::size_t KeywordIndex::scan_table(const T* table,
                                     std::string_view text) const {
  const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = begin + text.size();
  // The smallest entry met has the earliest keyword in its high bits.
  T smallest = static_cast<T>(~T{0});
  if (text.size() >= 4 * longest_ + 16) {
    smallest = scan_side_by_side<4>(table, begin, end);
  } else if (text.size() >= 2 * longest_ + 8) {
    smallest = scan_side_by_side<2>(table, begin, end);
  } else {
    const T row_mask = static_cast<T>((std::uint64_t{1} << row_bits_) - 1);
    State row = 0;
    for (const unsigned char* p = begin; p != end; ++p) {
      const T entry = table[row + class_of_[*p]];
      row = sizeof(T) == 8 ? static_cast<State>(entry)
                           : static_cast<State>(entry & row_mask);
      smallest = std::min(smallest, entry);
    }
  }
  const T keyword = smallest >> row_bits_;
  const T none = static_cast<T>(~T{0}) >> row_bits_;
  return keyword == none ? kNoKeyword : static_cast<std::size_t>(keyword);
}

std::size_t KeywordIndex::scan_links(std::string_view text) const {
  std::size_t found = kNoKeyword;
  State state = 0;
  for (const char byte : text) {
    const std::uint16_t cls = class_of_[static_cast<unsigned char>(byte)];
    for (;;) {
      if (state == 0) {
        state = root_[cls];
        break;
      }
      State child = first_child_[state];
      while (child != 0 && via_class_[child] != cls)
        child = next_sibling_[child];
      if (child != 0) {
        state = child;
        break;
      }
      state = failure_[state];
    }
    found = std::min(found, earliest_[state]);
  }
  return found;
}

}  // namespace tolvek
