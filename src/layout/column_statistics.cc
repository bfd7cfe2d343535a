#include "layout/column_statistics.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "layout/state_snapshot.h"
#include "scan/byte_scan.h"

namespace tolvek::layout {

namespace {

/// A short last column: a date, a disk, a version.
bool short_segment(const Segment& segment) {
  return segment.furniture && segment.tokens <= 2 && segment.width <= 16;
}

/// Steps the counter of each kind of `kinds` by `delta`: all sixteen lanes
/// at once, a lane whose kind is not there by 0, so that the work does not
/// hang on how many kinds a value has.
void step_kinds(std::array<std::uint16_t, 16>& counts, std::uint16_t kinds,
                int delta) {
#if TOLVEK_SSE2
  const __m128i low_bits = _mm_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128);
  const __m128i high_bits = _mm_slli_epi16(low_bits, 8);
  const __m128i all = _mm_set1_epi16(static_cast<short>(kinds));
  const __m128i by = _mm_set1_epi16(static_cast<short>(delta));
  const auto lanes = [&](__m128i bits) {
    return _mm_and_si128(_mm_cmpeq_epi16(_mm_and_si128(all, bits), bits), by);
  };
  auto* const low = reinterpret_cast<__m128i*>(counts.data());
  auto* const high = reinterpret_cast<__m128i*>(counts.data() + 8);
  _mm_storeu_si128(low, _mm_add_epi16(_mm_loadu_si128(low), lanes(low_bits)));
  _mm_storeu_si128(high,
                   _mm_add_epi16(_mm_loadu_si128(high), lanes(high_bits)));
#else
  for (std::uint32_t bits = kinds; bits != 0; bits &= bits - 1) {
    std::uint16_t& count =
        counts[static_cast<std::size_t>(std::countr_zero(bits))];
    count = static_cast<std::uint16_t>(count + delta);
  }
#endif
}

}  // namespace

std::size_t ColumnHistogram::mode() const {
  if (stale_) {
    // The largest count first, in a loop the compiler can vectorise, then
    // where it is.
    const std::uint16_t* const begin = counts_.data();
    const std::uint16_t* const end = begin + extent_;
    std::uint16_t top = 0;
    for (const std::uint16_t* count = begin; count != end; ++count) {
      top = std::max(top, *count);
    }
    mode_ = static_cast<std::size_t>(std::find(begin, end, top) - begin);
    if (mode_ == extent_) mode_ = 0;
    stale_ = false;
  }
  return mode_;
}

void ColumnHistogram::snapshot(std::string& out) const {
  put_value(out, stale_);
  if (!stale_) put_value(out, mode_);
}

void ColumnStatistics::snapshot(std::string& out) const {
  name_columns_.snapshot(out);
  text_columns_.snapshot(out);
}

std::uint16_t value_digest(const LineShape& line, std::size_t t) {
  const Token& token = line.tokens[t];
  const auto byte = [&line](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(line.text[at]));
  };
  const unsigned size = token.end - token.begin;
  return static_cast<std::uint16_t>(
      (byte(token.begin) * 31U + byte(token.end - 1U)) * 31U +
      byte(token.begin + size / 2) + size * 7919U);
}

std::uint16_t name_digest(const LineShape& line) {
  // The first eight bytes and the last eight, and the size: the text has
  // padding behind it, and the bytes past a short name are masked off.
  const std::size_t begin = line.tokens[line.name_first].begin;
  const std::size_t size = line.tokens[line.name_last].end - begin;
  std::uint64_t head = 0;
  std::memcpy(&head, line.text + begin, sizeof head);
  if (size < sizeof head) head &= (std::uint64_t{1} << (8 * size)) - 1U;
  std::uint64_t tail = 0;
  if (size > sizeof head) {
    std::memcpy(&tail, line.text + begin + size - sizeof tail, sizeof tail);
  }
  std::uint64_t hash =
      (head * 0x9E3779B97F4A7C15ULL) ^ ((tail + size) * 0xC2B2AE3D27D4EB4FULL);
  hash ^= hash >> 32U;
  return static_cast<std::uint16_t>(hash ^ (hash >> 16U));
}

std::uint16_t index_digest(const LineShape& line) {
  // An index and its hyphen are at most eight bytes; the text has padding
  // behind it.
  const std::size_t size = line.index_prefix;
  std::uint64_t bytes = 0;
  std::memcpy(&bytes, line.text + line.tokens[line.name_first].begin,
              sizeof bytes);
  if (size < sizeof bytes) bytes &= (std::uint64_t{1} << (8 * size)) - 1U;
  const std::uint64_t hash = bytes * 0x9E3779B97F4A7C15ULL;
  return static_cast<std::uint16_t>((hash >> 48U) | 1U);
}

void vote_of(const LineShape& line, LineVote& vote) {
  // Filled field by field where it is kept: a vote built aside and copied
  // in whole is read back in wide loads from its narrow stores, which
  // stalls.
  vote = LineVote{};
  vote.text_line = !line.blank && !line.rule && !line.binary && !line.cut;
  vote.indent = static_cast<std::uint16_t>(
      std::min<std::size_t>(line.indent, kColumns - 1));
  constexpr std::size_t kParagraphWidth = 60;
  vote.long_line = line.length >= line.indent + kParagraphWidth;
  if (!line.is_candidate_heading_free()) return;
  vote.counted = true;
  vote.dotted = line.name_kind != NameKind::word;
  vote.capital_word =
      line.name_kind == NameKind::word && line.word_case == WordCase::upper;
  vote.single_space = line.gap_after_name == 1;
  vote.index_prefix = line.index_prefix;
  if (line.index_prefix > 0) vote.index_value = index_digest(line);
  if (line.name_first > 0) {
    vote.hex_prefix = vote.checksum_prefix = true;
    for (std::size_t t = 0; t < line.name_first; ++t) {
      vote.hex_prefix = vote.hex_prefix && hex_token(line.tokens[t]);
      vote.checksum_prefix =
          vote.checksum_prefix && checksum_token(line.tokens[t]);
    }
  }
  vote.name_column = static_cast<std::uint16_t>(
      std::min<std::size_t>(line.name_column(), kColumns - 1));
  vote.name_value = name_digest(line);
  vote.text_column = static_cast<std::uint16_t>(
      std::min<std::size_t>(line.greedy_text_column, kColumns - 1));
  vote.places = line.run_length;
  for (std::size_t k = 0; k < line.run_length; ++k) {
    std::uint32_t kinds = line.tokens[line.name_last + 1U + k].kinds;
    // Dashes for a missing value fill a place without showing its kind.
    if ((kinds & kPlaceholder) != 0) kinds = 0;
    // A folder stands next to the name it holds; further on, a word with a
    // slash is text (SIG/M).
    if (k > 0) kinds &= ~kFolder;
    vote.place_kinds[k] = static_cast<std::uint16_t>(kinds & kFurniture);
    vote.place_values[k] = value_digest(line, line.name_last + 1U + k);
  }
  // The last two short segments after the text start: columns that close
  // the lines, such as a date or a disk.
  if (line.greedy_text_column > 0) {
    for (std::size_t s = line.tail_count; s-- > 0 && vote.trailing_count < 2;) {
      const Segment& segment = line.tail[s];
      if (segment.begin <= line.greedy_text_column || !short_segment(segment)) {
        break;
      }
      vote.trailing_end[vote.trailing_count] = static_cast<std::uint16_t>(
          std::min<std::size_t>(segment.begin + segment.width, kColumns - 1));
      vote.trailing[vote.trailing_count++] = static_cast<std::uint16_t>(
          std::min<std::size_t>(segment.begin, kColumns - 1));
    }
  }
}

template <int kDelta>
void ColumnStatistics::update(const LineVote& vote) {
  static_assert(kDelta == 1 || kDelta == -1);
  constexpr int delta = kDelta;
  const auto step = [](std::uint16_t& counter) {
    counter = static_cast<std::uint16_t>(counter + delta);
  };
  if (vote.text_line) {
    const std::uint32_t one = vote.long_line ? 0x10001U : 1U;
    std::uint32_t& starts = line_starts_[vote.indent];
    starts = delta > 0 ? starts + one : starts - one;
  }
  if (!vote.counted) return;
  candidates_ += delta;
  step(names_[name_lot(vote.name_value)]);
  if (vote.dotted) dotted_ += delta;
  if (vote.capital_word) capital_words_ += delta;
  if (vote.single_space) single_space_ += delta;
  if (vote.index_prefix > 0) index_prefixed_ += delta;
  if (vote.hex_prefix) {
    hex_prefixed_ += delta;
    if (vote.checksum_prefix) checksum_prefixed_ += delta;
  }
  if constexpr (delta > 0) {
    name_columns_.add(vote.name_column);
    if (vote.text_column > 0) text_columns_.add(vote.text_column);
  } else {
    name_columns_.remove(vote.name_column);
    if (vote.text_column > 0) text_columns_.remove(vote.text_column);
  }
  for (std::size_t k = 0; k < vote.places; ++k) {
    step_kinds(slots_[k], vote.place_kinds[k], delta);
  }
  for (std::size_t s = 0; s < vote.trailing_count; ++s) {
    step(trailing_[vote.trailing[s]]);
    step(trailing_ends_[vote.trailing_end[s]]);
  }
  trailing_votes_ += delta * vote.trailing_count;
}

template void ColumnStatistics::update<1>(const LineVote& vote);
template void ColumnStatistics::update<-1>(const LineVote& vote);

namespace {

/// The largest count of one place.
int largest_count(const std::array<std::uint16_t, 16>& counts) {
#if TOLVEK_SSE2
  const __m128i low =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts.data()));
  const __m128i high =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts.data() + 8));
  __m128i top = _mm_max_epi16(low, high);
  top = _mm_max_epi16(top, _mm_shuffle_epi32(top, 0x4E));
  top = _mm_max_epi16(top, _mm_shuffle_epi32(top, 0xB1));
  top = _mm_max_epi16(top, _mm_shufflelo_epi16(top, 0xB1));
  return _mm_extract_epi16(top, 0);
#else
  int top = 0;
  for (const std::uint16_t count : counts) {
    top = std::max(top, static_cast<int>(count));
  }
  return top;
#endif
}

/// The kinds of one place whose counts are at least `least` (at least 1).
std::uint32_t kinds_counted(const std::array<std::uint16_t, 16>& counts,
                            int least) {
#if TOLVEK_SSE2
  const __m128i low =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts.data()));
  const __m128i high =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts.data() + 8));
  const __m128i floor = _mm_set1_epi16(static_cast<short>(least - 1));
  const __m128i kept = _mm_packs_epi16(_mm_cmpgt_epi16(low, floor),
                                       _mm_cmpgt_epi16(high, floor));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(kept));
#else
  std::uint32_t kinds = 0;
  for (std::size_t bit = 0; bit < counts.size(); ++bit) {
    if (counts[bit] >= least) kinds |= 1U << bit;
  }
  return kinds;
#endif
}

}  // namespace

void ColumnStatistics::infer(InferredLayout& layout, bool columns) const {
  layout = InferredLayout{};
  layout.candidates = candidates_;
  layout.dotted = dotted_;
  layout.capital_words = capital_words_;
  if (candidates_ == 0) return;
  const int qualifying = share(35, 2);
  const int most = share(50, 2);
  bool expected = true;
  int before = 0;
  for (std::size_t k = 0; k < kMaxRun; ++k) {
    const int top = largest_count(slots_[k]);
    // A column is one most lines that have the column before it have too:
    // a value that only some lines carry after the others' furniture
    // ([0] before a description) is text.
    if (top < qualifying || (k > 0 && top * 10 < before * 6)) break;
    before = top;
    // Its kinds: those at least `qualifying` and three fifths of its
    // commonest have (told only of a place that is a column).
    layout.slot_kinds[k] =
        kinds_counted(slots_[k], std::max(qualifying, (top * 6 + 9) / 10));
    layout.slots = static_cast<int>(k) + 1;
    if (expected && top >= most) {
      layout.expected_furniture = static_cast<int>(k) + 1;
    } else {
      expected = false;
    }
  }
  layout.single_space = single_space_ * 2 >= candidates_;
  // A date after a date, or a size and a date again after a size and a
  // date: a line of another listing copied in as the description, which
  // is text.
  bool dated = false;
  for (int k = 1; k < layout.slots; ++k) {
    const auto at = [&layout](int slot) {
      return layout.slot_kinds[static_cast<std::size_t>(slot)];
    };
    // Whether a place before this one is a date.
    dated = dated || (at(k - 1) & kDate) != 0;
    const bool again = k >= 2 && k + 1 < layout.slots && (at(0) & at(k)) != 0 &&
                       (at(1) & at(k + 1)) != 0;
    if (dated && ((at(k) & kDate) != 0 || again)) {
      layout.slots = k;
      layout.expected_furniture = std::min(layout.expected_furniture, k);
      break;
    }
  }
  if (columns) infer_columns(layout);
}

void ColumnStatistics::infer_columns(InferredLayout& layout) const {
  if (layout.columns_known) return;
  layout.columns_known = true;
  if (candidates_ == 0) return;
  const std::size_t names = name_columns_.mode();
  layout.name_column = static_cast<int>(names);
  layout.name_column_count = name_columns_.at(names);
  const std::size_t text = text_columns_.mode();
  if (text_columns_.at(text) > 0) {
    layout.text_column = static_cast<int>(text);
    layout.aligned =
        text_columns_.at(text) >= share(35, 2) && !layout.single_space;
  }
}

}  // namespace tolvek::layout
