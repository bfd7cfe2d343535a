#include "keyword_index.h"

#include <algorithm>

#include "text_bytes.h"

namespace tolvek {

namespace {

/// A keyword with a lower-case letter can never occur in an upper-cased
/// text.
bool can_occur(std::string_view keyword) {
  return std::none_of(keyword.begin(), keyword.end(),
                      [](char byte) { return byte >= 'a' && byte <= 'z'; });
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
  // class, the offset of the next state's row in its low half and the
  // earliest keyword that ends in that state (or all ones) in its high
  // half, so that a scan reads one entry per byte and keeps the smallest.
  const std::size_t width = classes_;
  if (states * width > std::min(table_limit, std::size_t{UINT32_MAX}) ||
      keywords.size() >= kNoTableKeyword) {
    return;
  }
  table_.assign(states * width, 0);
  const auto entry_for = [this, width](State target) {
    const Entry keyword = earliest_[target] == kNoKeyword
                              ? kNoTableKeyword
                              : static_cast<Entry>(earliest_[target]);
    return (keyword << 32) | static_cast<Entry>(target * width);
  };
  for (std::size_t cls = 0; cls < classes_; ++cls) {
    table_[cls] = entry_for(root_[cls]);
  }
  for (const State state : order) {
    Entry* const row = &table_[state * width];
    const Entry* const link_row = &table_[failure_[state] * width];
    std::copy(link_row, link_row + width, row);
    for (State child = first_child_[state]; child != 0;
         child = next_sibling_[child]) {
      row[via_class_[child]] = entry_for(child);
    }
  }
}

std::size_t KeywordIndex::first_match(std::string_view text) const {
  if (longest_ == 0) return empty_keyword_;
  if (prefilter_.usable()) {
    return std::min(empty_keyword_, prefilter_.first_match(text));
  }
  return std::min(empty_keyword_,
                  table_.empty() ? scan_links(text) : scan_table(text));
}

template <std::size_t kChains>
KeywordIndex::Entry KeywordIndex::scan_side_by_side(
    const unsigned char* begin, const unsigned char* end) const {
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
  const Entry* const table = table_.data();
  const std::uint16_t* const class_of = class_of_.data();
  const auto step = [table, class_of](State& row, Entry& smallest,
                                      unsigned char byte) {
    const Entry entry = table[row + class_of[byte]];
    row = static_cast<State>(entry);
    smallest = std::min(smallest, entry);
  };
  const auto size = static_cast<std::size_t>(end - begin);
  const std::size_t part = (size - longest_ + 1) / kChains;
  const std::size_t steps = part + longest_ - 1;
  State row0 = 0;
  State row1 = 0;
  State row2 = 0;
  State row3 = 0;
  Entry smallest0 = ~Entry{0};
  Entry smallest1 = ~Entry{0};
  Entry smallest2 = ~Entry{0};
  Entry smallest3 = ~Entry{0};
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
  Entry& last = kChains == 4 ? smallest3 : smallest1;
  for (const unsigned char* p = begin + (kChains - 1) * part + steps; p < end;
       ++p) {
    step(last_row, last, *p);
  }
  return std::min({smallest0, smallest1, smallest2, smallest3});
}

std::size_t KeywordIndex::scan_table(std::string_view text) const {
  const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = begin + text.size();
  // The smallest entry met has the earliest keyword in its high half.
  Entry smallest = ~Entry{0};
  if (text.size() >= 4 * longest_ + 16) {
    smallest = scan_side_by_side<4>(begin, end);
  } else if (text.size() >= 2 * longest_ + 8) {
    smallest = scan_side_by_side<2>(begin, end);
  } else {
    State row = 0;
    for (const unsigned char* p = begin; p != end; ++p) {
      const Entry entry = table_[row + class_of_[*p]];
      row = static_cast<State>(entry);
      smallest = std::min(smallest, entry);
    }
  }
  const Entry keyword = smallest >> 32;
  return keyword == kNoTableKeyword ? kNoKeyword
                                    : static_cast<std::size_t>(keyword);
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
