#include "layout/column_statistics.h"

#include <algorithm>

namespace tolvek::layout {

namespace {

/// A short last column: a date, a disk, a version.
bool short_segment(const Segment& segment) {
  return segment.furniture && segment.tokens <= 2 && segment.width <= 16;
}

}  // namespace

void ColumnStatistics::update(const LineShape& line, int delta) {
  if (!line.is_candidate()) return;
  const auto step = [delta](std::uint16_t& counter) {
    counter = static_cast<std::uint16_t>(counter + delta);
  };
  candidates_ += delta;
  if (line.name_kind != NameKind::word) dotted_ += delta;
  if (line.gap_after_name == 1) single_space_ += delta;
  step(name_columns_[clamp(line.name_column())]);
  if (line.greedy_text_column > 0) {
    step(text_columns_[clamp(line.greedy_text_column)]);
  }
  for (std::size_t k = 0; k < line.run_length; ++k) {
    std::uint32_t kinds = line.tokens[line.name_last + 1U + k].kinds;
    if ((kinds & kPlaceholder) != 0) continue;
    // A folder stands next to the name it holds; further on, a word with a
    // slash is text (SIG/M).
    if (k > 0) kinds &= ~kFolder;
    for (std::size_t bit = 0; bit < kKindBits; ++bit) {
      if ((kinds & (1U << bit)) != 0) step(slots_[k][bit]);
    }
  }
  // The last two short segments after the text start: columns that close
  // the lines, such as a date or a disk.
  if (line.greedy_text_column > 0) {
    std::size_t counted = 0;
    for (std::size_t s = line.tail_count; s-- > 0 && counted < 2;) {
      const Segment& segment = line.tail[s];
      if (segment.begin <= line.greedy_text_column ||
          !short_segment(segment)) {
        break;
      }
      step(trailing_[clamp(segment.begin)]);
      ++counted;
    }
  }
}

InferredLayout ColumnStatistics::infer() const {
  InferredLayout layout;
  layout.candidates = candidates_;
  layout.dotted = dotted_;
  if (candidates_ == 0) return layout;
  const int qualifying = share(35, 100, 2);
  const int most = share(50, 100, 2);
  bool expected = true;
  int before = 0;
  for (std::size_t k = 0; k < kMaxRun; ++k) {
    const auto& counts = slots_[k];
    const int top = *std::max_element(counts.begin(), counts.end());
    // A column is one most lines that have the column before it have too:
    // a value that only some lines carry after the others' furniture
    // ([0] before a description) is text.
    if (top < qualifying || (k > 0 && top * 10 < before * 6)) break;
    before = top;
    std::uint32_t kinds = 0;
    for (std::size_t bit = 0; bit < kKindBits; ++bit) {
      if (counts[bit] >= qualifying && counts[bit] * 10 >= top * 6) {
        kinds |= 1U << bit;
      }
    }
    layout.slot_kinds[k] = kinds;
    layout.slots = static_cast<int>(k) + 1;
    if (expected && top >= most) {
      layout.expected_furniture = static_cast<int>(k) + 1;
    } else {
      expected = false;
    }
  }
  layout.single_space = single_space_ * 2 >= candidates_;
  const auto names =
      std::max_element(name_columns_.begin(), name_columns_.end());
  layout.name_column = static_cast<int>(names - name_columns_.begin());
  layout.name_column_count = *names;
  // A date after a date, or a size and a date again after a size and a
  // date: a line of another listing copied in as the description, which
  // is text.
  for (int k = 1; k < layout.slots; ++k) {
    const auto at = [&layout](int slot) {
      return layout.slot_kinds[static_cast<std::size_t>(slot)];
    };
    bool dated = false;
    for (int j = 0; j < k; ++j) dated = dated || (at(j) & kDate) != 0;
    const bool again = k >= 2 && k + 1 < layout.slots &&
                       (at(0) & at(k)) != 0 && (at(1) & at(k + 1)) != 0;
    if (dated && ((at(k) & kDate) != 0 || again)) {
      layout.slots = k;
      layout.expected_furniture = std::min(layout.expected_furniture, k);
      break;
    }
  }
  const auto best =
      std::max_element(text_columns_.begin(), text_columns_.end());
  if (*best > 0) {
    layout.text_column = static_cast<int>(best - text_columns_.begin());
    layout.aligned = *best >= share(35, 100, 2) && !layout.single_space;
  }
  return layout;
}

}  // namespace tolvek::layout
