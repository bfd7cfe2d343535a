#include "piece_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "byte_scan.h"

namespace tolvek {

PieceReader::PieceReader(ByteSource& source)
    : source_(source),
      buffer_(kBlockSize + std::max(kMaskWidth, kPieceReadPadding)) {}

/// Offset of the first control byte or double quote at or after `from`,
/// or `limit` when there is none before it. The buffer is scanned 64 bytes
/// at a time into a bit mask, kept between calls, so that each byte is
/// looked at once however short the lines are. The buffer holds one mask
/// width more than a block, so that the scan may read past the data.
std::size_t PieceReader::next_stop(std::size_t from, std::size_t limit) {
  if (!mask_valid_ || from < mask_base_ || from >= mask_base_ + kMaskWidth) {
    mask_base_ = from - from % kMaskWidth;
    mask_ = control_or_quote_mask(buffer_.data() + mask_base_);
    mask_valid_ = true;
  }
  std::uint64_t bits = mask_ & (~std::uint64_t{0} << (from - mask_base_));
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
                       std::size_t text, bool quotes, std::size_t first_quote) {
  piece = {buffer_.data() + begin_, size, plain, text, quotes, first_quote};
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
