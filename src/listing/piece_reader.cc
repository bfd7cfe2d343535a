#include "listing/piece_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "scan/byte_scan.h"

namespace tolvek {

namespace {

constexpr std::size_t kBufferSize =
    PieceReader::kBlockSize + std::max(kStopMaskWidth, kReadPadding);
constexpr std::size_t kMaskCount = PieceReader::kBlockSize / kStopMaskWidth + 5;

}  // namespace

PieceReader::PieceReader(ByteSource& source, Buffers* spare)
    : source_(source), spare_(spare) {
  if (spare_ != nullptr && spare_->bytes.size() == kBufferSize &&
      spare_->masks.size() == kMaskCount) {
    buffer_ = std::move(spare_->bytes);
    masks_ = std::move(spare_->masks);
  } else {
    buffer_.resize(kBufferSize);
    masks_.resize(kMaskCount);
  }
}

PieceReader::~PieceReader() {
  if (spare_ != nullptr) {
    spare_->bytes = std::move(buffer_);
    spare_->masks = std::move(masks_);
  }
}

std::size_t next_stop_far(const std::uint64_t* masks, std::size_t from,
                          std::size_t limit) {
  std::size_t word = from / kStopMaskWidth;
  std::uint64_t bits = masks[word] >> (from % kStopMaskWidth)
                                          << (from % kStopMaskWidth);
  while (bits == 0) {
    ++word;
    if (word * kStopMaskWidth >= limit) return limit;
    bits = masks[word];
  }
  return std::min(limit, word * kStopMaskWidth +
                             static_cast<std::size_t>(std::countr_zero(bits)));
}

bool PieceReader::take(Piece& piece, std::size_t size, bool plain,
                       std::size_t text, bool quotes, std::size_t first_quote) {
  piece = {buffer_.data() + begin_, size, plain, text, quotes, first_quote};
  begin_ += size;
  return true;
}

void refill_buffer(ByteSource& source, char* buffer, std::size_t block,
                   std::size_t& begin, std::size_t& end, SourceState& state) {
  const std::size_t available = end - begin;
  if (begin > 0) {
    std::memmove(buffer, buffer + begin, available);
    begin = 0;
    end = available;
  }
  const ReadResult result = source.read(buffer + end, block - end);
  switch (result.status) {
    case ReadResult::Status::data:
      end += result.count;
      break;
    case ReadResult::Status::end:
      state = SourceState::ended;
      break;
    case ReadResult::Status::error:
      state = SourceState::failed;
      break;
  }
}

/// Moves the unfinished piece to the front and reads behind it.
void PieceReader::refill() {
  refill_buffer(source_, buffer_.data(), kBlockSize, begin_, end_, state_);
  // The masks of the data, one pass for the whole buffer. Bytes past the
  // data may count as stops: every stop is cut at the end of the data.
  const std::size_t words = (end_ + kStopMaskWidth - 1) / kStopMaskWidth;
  for (std::size_t word = 0; word < words; ++word) {
    masks_[word] =
        control_or_quote_mask(buffer_.data() + word * kStopMaskWidth);
  }
  // A stop is looked for in at most the two entries after the one of the
  // last byte of data, and every stop is cut at the end of the data: those
  // two are cleared, so that what an earlier listing left in the rest never
  // counts, and the rest is left as it is.
  std::fill_n(masks_.begin() + static_cast<std::ptrdiff_t>(words), 2,
              std::uint64_t{0});
}

}  // namespace tolvek
