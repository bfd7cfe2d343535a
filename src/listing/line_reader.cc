#include "listing/line_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace tolvek {

namespace {

/// The byte in front of the data, so that looking back from a line's first
/// byte reads a byte of the buffer.
constexpr std::size_t kFront = 1;
constexpr std::size_t kBlockSize = PieceReader::kBlockSize;
constexpr std::size_t kBufferSize =
    kFront + kBlockSize + std::max(kStopMaskWidth, kReadPadding);
static_assert(LineReader::kStretch % kStopMaskWidth == 0);
constexpr std::uint64_t kLastBit = std::uint64_t{1} << (kStopMaskWidth - 1);
static_assert(kBlockSize + kReadPadding < 0xFFFFFFFFU);
/// The LFs of one stretch, and the two that each 64 bytes may write ahead.
constexpr std::size_t kLineEndCount = LineReader::kStretch + 2;
/// The exceptions of one stretch, those left from the piece before it (at
/// most a piece: no more is scanned while a piece's worth lies unread), and
/// the mark of their end.
constexpr std::size_t kExceptionCount =
    LineReader::kStretch + kListingPieceSize + 1;

/// A stretch being scanned, and the lists it adds to.
struct Stretch {
  char* data;
  std::size_t from;
  std::size_t stop;
  std::uint32_t* ends;
  std::size_t end_count;
  std::uint32_t* exceptions;
  std::size_t exception_count;
  /// The end of the bytes the scan may rewrite and look at.
  std::size_t writable;
};

/// Scans the stretch 64 bytes at a time with `classify`, a
/// classify_line_bytes64 that says whether bits are counted in one
/// instruction where it runs; `Bounded` when the 64 bytes that reach
/// `writable` may come up (bytes given to the reader), otherwise they never
/// do. Always inlined into each of the scans below, so that each is
/// compiled for its own instructions.
template <bool Bounded, typename Classify>
[[gnu::always_inline]] inline void scan_stretch(Stretch& stretch,
                                                const Classify& classify) {
  char* const data = stretch.data;
  std::uint32_t* const ends = stretch.ends;
  std::uint32_t* const exceptions = stretch.exceptions;
  std::size_t end_count = stretch.end_count;
  std::size_t exception_count = stretch.exception_count;
  const std::size_t stop = stretch.stop;
  const std::size_t writable = stretch.writable;
  // The 64 bytes that reach `writable` (or the byte after them does) are
  // scanned in a copy, with zeros behind them, and only their own bytes are
  // written back.
  std::array<char, kStopMaskWidth + 1> copy{};
  for (std::size_t at = stretch.from; at < stop; at += kStopMaskWidth) {
    char* block = data + at;
    const bool copied = Bounded && at + kStopMaskWidth >= writable;
    const std::size_t own = copied ? writable - at : 0;
    if (copied) [[unlikely]] {
      std::memcpy(copy.data(), block, own);
      std::memset(copy.data() + own, 0, copy.size() - own);
      block = copy.data();
    }
    const LineBytes64 bytes = classify(block);
    if (copied) [[unlikely]] {
      std::memcpy(data + at, copy.data(), own);
    }
    const std::uint64_t valid = stop - at >= kStopMaskWidth
                                    ? ~std::uint64_t{0}
                                    : (std::uint64_t{1} << (stop - at)) - 1;
    std::uint64_t lfs = bytes.line_feeds & valid;
    // The byte right before an LF is left to the step of its line, which
    // looks at it anyway for a CR.
    const std::uint64_t next_lf =
        block[kStopMaskWidth] == '\n' ? std::uint64_t{1} : 0;
    std::uint64_t others =
        bytes.other_controls & ~((lfs >> 1) | (next_lf << 63)) & valid;
    // Two LFs are written whatever the count, so that 64 bytes with up to
    // two lines, as nearly all have (lines of listings are mostly 40 to 90
    // bytes long), cost no branch on how many; a place past the last LF is
    // written as bit 63 and never read. (Four cost more stores than the
    // branch on the third costs.)
    const auto base = static_cast<std::uint32_t>(at);
    std::size_t count = 0;
    if constexpr (Classify::kPopcount) {
      count = static_cast<std::size_t>(std::popcount(lfs));
    }
    for (std::size_t i = 0; i < 2; ++i) {
      ends[end_count + i] =
          base + static_cast<std::uint32_t>(std::countr_zero(lfs | kLastBit));
      if constexpr (!Classify::kPopcount) {
        count += static_cast<std::size_t>(lfs != 0);
      }
      lfs &= lfs - 1;
    }
    for (std::size_t i = 2; lfs != 0; ++i) {
      ends[end_count + i] =
          base + static_cast<std::uint32_t>(std::countr_zero(lfs));
      lfs &= lfs - 1;
      if constexpr (!Classify::kPopcount) ++count;
    }
    end_count += count;
    while (others != 0) {
      exceptions[exception_count++] =
          base + static_cast<std::uint32_t>(std::countr_zero(others));
      others &= others - 1;
    }
  }
  stretch.end_count = end_count;
  stretch.exception_count = exception_count;
}

/// The SSE2 or portable kernel.
struct NarrowClassify {
  /// Whether counting bits is one instruction.
  static constexpr bool kPopcount = false;
  LineBytes64 operator()(char* p) const { return classify_line_bytes64(p); }
};

void scan_narrow(Stretch& stretch, bool bounded) {
  if (bounded) {
    scan_stretch<true>(stretch, NarrowClassify{});
  } else {
    scan_stretch<false>(stretch, NarrowClassify{});
  }
}

#if TOLVEK_X86_AVX2_AVAILABLE
/// The AVX2 kernel, for the scan compiled for it.
struct WideClassify {
  static constexpr bool kPopcount = true;
  __attribute__((target("avx2"))) LineBytes64 operator()(char* p) const {
    return classify_line_bytes64_avx2(p);
  }
};

// Compiled for AVX2 and the bit instructions that come with it, run only
// where the processor has them.
__attribute__((target("avx2,bmi,popcnt"))) void scan_wide(Stretch& stretch,
                                                          bool bounded) {
  if (bounded) {
    scan_stretch<true>(stretch, WideClassify{});
  } else {
    scan_stretch<false>(stretch, WideClassify{});
  }
}

/// The AVX-512 kernel, for the scan compiled for it.
struct WidestClassify {
  static constexpr bool kPopcount = true;
  __attribute__((target("avx512bw"))) LineBytes64 operator()(char* p) const {
    return classify_line_bytes64_avx512(p);
  }
};

// The same for AVX-512: one load, three compares into masks and a store of
// the quotes alone for 64 bytes.
__attribute__((target("avx512bw,bmi,popcnt"))) void scan_widest(
    Stretch& stretch, bool bounded) {
  if (bounded) {
    scan_stretch<true>(stretch, WidestClassify{});
  } else {
    scan_stretch<false>(stretch, WidestClassify{});
  }
}
#endif

}  // namespace

bool LineReader::scan_available(Scan scan) {
  switch (scan) {
    case Scan::narrow:
      return true;
#if TOLVEK_X86_AVX2_AVAILABLE
    case Scan::avx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
             __builtin_cpu_supports("popcnt");
    case Scan::avx512:
      return __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
#else
    case Scan::avx2:
    case Scan::avx512:
      return false;
#endif
  }
  return false;
}

LineReader::Scan LineReader::scan_for(bool wide) {
  if (wide && scan_available(Scan::avx512)) return Scan::avx512;
  if (wide && scan_available(Scan::avx2)) return Scan::avx2;
  return Scan::narrow;
}

LineReader::LineReader(ByteSource& source, Buffers* spare, Scan scan)
    : source_(&source), spare_(spare), scan_(scan) {
  take_buffers(true);
  buffers_.bytes[0] = '\0';
  data_ = buffers_.bytes.data() + kFront;
  // The scan may rewrite the whole buffer.
  writable_ = kBufferSize - kFront;
}

LineReader::LineReader(char* data, std::size_t size, Buffers* spare, Scan scan)
    : source_(nullptr), spare_(spare), scan_(scan) {
  take_buffers(false);
  data_ = data;
  // Lines that end before the last kReadPadding bytes are read where they
  // lie, the rest from the copy.
  end_ = size > kReadPadding ? size - kReadPadding : 0;
  writable_ = end_;
  given_end_ = size;
  state_ = SourceState::ended;
}

void LineReader::take_buffers(bool bytes) {
  if (spare_ != nullptr && (!bytes || spare_->bytes.size() == kBufferSize) &&
      spare_->line_ends.size() == kLineEndCount &&
      spare_->exceptions.size() == kExceptionCount) {
    buffers_ = std::move(*spare_);
  } else {
    if (bytes) buffers_.bytes.resize(kBufferSize);
    buffers_.line_ends.resize(kLineEndCount);
    buffers_.exceptions.resize(kExceptionCount);
  }
  line_ends_ = buffers_.line_ends.data();
  exceptions_ = buffers_.exceptions.data();
  exceptions_[0] = kNoException;
}

LineReader::~LineReader() {
  if (spare_ != nullptr) *spare_ = std::move(buffers_);
}

bool LineReader::next_exact(ReadLine& line) {
  for (;;) {
    if (next_end_ < end_count_) {
      // The next LF is known: a piece up to it, or the first piece of a
      // line longer than a piece.
      const std::size_t size = line_ends_[next_end_] + 1 - begin_;
      if (size > kListingPieceSize) {
        return take_exact(line, kListingPieceSize);
      }
      ++next_end_;
      return take_exact(line, size);
    }
    // Every LF scanned lies before `begin_`: a piece's worth of bytes
    // scanned is a piece without an LF.
    if (scanned_ - begin_ >= kListingPieceSize) {
      return take_exact(line, kListingPieceSize);
    }
    if (scanned_ < end_) {
      scan();
      continue;
    }
    const std::size_t available = end_ - begin_;
    if (state_ == SourceState::ended) {
      if (given_end_ > end_) {
        take_tail();
        continue;
      }
      return available > 0 && take_exact(line, available);
    }
    if (state_ == SourceState::failed) return false;
    refill();
  }
}

bool LineReader::take_exact(ReadLine& line, std::size_t size) {
  char* const start = data_ + begin_;
  std::size_t text = size;
  if (const void* nul = std::memchr(start, '\0', size)) {
    text = static_cast<std::size_t>(static_cast<const char*>(nul) - start);
  }
  const std::string_view normalized = normalize_line(start, text);
  line.current = {PaddedText(normalized), set_read_position(normalized), false};
  line.ends_line = start[size - 1] == '\n';
  begin_ += size;
  while (exceptions_[next_exception_] < begin_) ++next_exception_;
  return true;
}

void LineReader::scan() {
  // The exceptions not yet passed go to the front, before the new ones.
  std::uint32_t* const exceptions = exceptions_;
  std::size_t exception_count = 0;
  while (exceptions[next_exception_ + exception_count] != kNoException) {
    exceptions[exception_count] = exceptions[next_exception_ + exception_count];
    ++exception_count;
  }
  next_exception_ = 0;
  const std::size_t stop = std::min(end_, scanned_ + kStretch);
  Stretch stretch{.data = data_,
                  .from = scanned_,
                  .stop = stop,
                  .ends = buffers_.line_ends.data(),
                  .end_count = 0,
                  .exceptions = exceptions,
                  .exception_count = exception_count,
                  .writable = writable_};
#if TOLVEK_X86_AVX2_AVAILABLE
  // Only given bytes can end where the last 64 bytes reach past them.
  const bool bounded = source_ == nullptr;
  switch (scan_) {
    case Scan::avx512:
      scan_widest(stretch, bounded);
      break;
    case Scan::avx2:
      scan_wide(stretch, bounded);
      break;
    case Scan::narrow:
      scan_narrow(stretch, bounded);
      break;
  }
#else
  scan_narrow(stretch, source_ == nullptr);
#endif
  exceptions[stretch.exception_count] = kNoException;
  scanned_ = stop;
  next_end_ = 0;
  end_count_ = stretch.end_count;
}

void LineReader::refill() {
  refill_buffer(*source_, data_, kBlockSize, begin_, end_, state_);
  // The scan reads the byte after the data, as a byte other than an LF.
  data_[end_] = '\0';
  // The unfinished piece is scanned again with the new bytes: it holds no
  // LF, and its quotes are apostrophes already.
  forget_scan();
}

void LineReader::take_tail() {
  // No piece ends in the bytes scanned from `begin_` on, and fewer than a
  // piece's worth are left in them: with the kReadPadding bytes behind
  // them, they fit in the copy with its padding.
  const std::size_t size = given_end_ - begin_;
  tail_[0] = '\0';
  std::memcpy(tail_.data() + kFront, data_ + begin_, size);
  std::memset(tail_.data() + kFront + size, 0, kReadPadding);
  base_ = begin_;
  data_ = tail_.data() + kFront;
  // The unfinished piece is scanned again in the copy, as after a refill.
  begin_ = 0;
  end_ = size;
  writable_ = size;
  given_end_ = 0;
  forget_scan();
}

void LineReader::forget_scan() {
  scanned_ = 0;
  next_end_ = 0;
  end_count_ = 0;
  next_exception_ = 0;
  exceptions_[0] = kNoException;
}

}  // namespace tolvek
