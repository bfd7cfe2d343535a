#include "piece_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "byte_scan.h"

namespace tolvek {

PieceReader::PieceReader(ByteSource& source)
    : source_(source),
      buffer_(kBlockSize + std::max(kMaskWidth, kPieceReadPadding)) {}

bool PieceReader::next(Piece& piece) {
  for (;;) {
    char* const start = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const std::size_t window = std::min(available, kListingPieceSize);
    const char* const stop = buffer_.data() + next_stop(begin_ + window);
    const auto text = static_cast<std::size_t>(stop - start);
    if (text == window) {
      if (window == kListingPieceSize) return take(piece, window, true, text);
    } else if (*stop == '\n') {
      return take(piece, text + 1, true, text);
    } else if (*stop == '\r' && text + 1 < window && stop[1] == '\n') {
      return take(piece, text + 2, true, text);
    } else if (const void* lf = std::memchr(stop, '\n', window - text)) {
      return take(
          piece,
          static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1,
          false, 0);
    } else if (window == kListingPieceSize) {
      return take(piece, window, false, 0);
    }
    if (state_ == State::ended) {
      return available > 0 && take(piece, available, false, 0);
    }
    if (state_ == State::failed) return false;
    refill();
  }
}

/// Offset of the first control byte or double quote at or after begin_,
/// or `limit` when there is none before it. The buffer is scanned 64 bytes
/// at a time into a bit mask, kept between calls, so that each byte is
/// looked at once however short the lines are. The buffer holds one mask
/// width more than a block, so that the scan may read past the data.
std::size_t PieceReader::next_stop(std::size_t limit) {
  if (!mask_valid_ || begin_ < mask_base_ ||
      begin_ >= mask_base_ + kMaskWidth) {
    mask_base_ = begin_ - begin_ % kMaskWidth;
    mask_ = control_or_quote_mask(buffer_.data() + mask_base_);
    mask_valid_ = true;
  }
  std::uint64_t bits = mask_ & (~std::uint64_t{0} << (begin_ - mask_base_));
  while (bits == 0) {
    if (mask_base_ + kMaskWidth >= limit) return limit;
    mask_base_ += kMaskWidth;
    mask_ = control_or_quote_mask(buffer_.data() + mask_base_);
    bits = mask_;
  }
  return std::min(
      limit, mask_base_ + static_cast<std::size_t>(std::countr_zero(bits)));
}

bool PieceReader::take(Piece& piece, std::size_t size, bool plain,
                       std::size_t text) {
  piece = {buffer_.data() + begin_, size, plain, text};
  begin_ += size;
  return true;
}

/// Moves the unfinished piece to the front and reads behind it.
void PieceReader::refill() {
  const std::size_t available = end_ - begin_;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, available);
    begin_ = 0;
    end_ = available;
  }
  mask_valid_ = false;
  const ReadResult result =
      source_.read(buffer_.data() + end_, kBlockSize - end_);
  switch (result.status) {
    case ReadResult::Status::data:
      end_ += result.count;
      break;
    case ReadResult::Status::end:
      state_ = State::ended;
      break;
    case ReadResult::Status::error:
      state_ = State::failed;
      break;
  }
}

}  // namespace tolvek
