#include "listing/output_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tolvek {

OutputBuffer::OutputBuffer(ByteSink& sink, std::size_t capacity, Bytes* spare)
    : sink_(sink),
      spare_(spare),
      initial_capacity_(std::max<std::size_t>(capacity, 1)),
      capacity_(initial_capacity_) {
  if (spare_ != nullptr) reserve_ = spare_->reserve;
  if (spare_ != nullptr && spare_->bytes && spare_->capacity == capacity_) {
    buffer_ = std::move(spare_->bytes);
    held_ = spare_->held;
    // The held bytes are this buffer's to write now.
    spare_->held = 0;
    spare_->earlier = 0;
  } else {
    buffer_.reset(allocate(reserve_ + capacity_ + kSlack));
  }
  start_ = buffer_.get() + held_;
}

OutputBuffer::~OutputBuffer() {
  // A buffer that grew has written what it held before it did.
  if (spare_ != nullptr && capacity_ == initial_capacity_) {
    spare_->bytes = std::move(buffer_);
    spare_->capacity = capacity_;
    spare_->held = kept_ ? held_ + committed_ : held_;
    spare_->earlier = held_;
  }
}

bool OutputBuffer::flush() {
  if (held_ > 0) write_held();
  write(start_, committed_);
  std::memmove(buffer_.get(), start_ + committed_, end_ - committed_);
  end_ -= committed_;
  committed_ = 0;
  return !failed_;
}

bool OutputBuffer::finish() {
  end_ = committed_;
  if (reserve_ == 0 || reserve_ < committed_ || failed_ ||
      capacity_ != initial_capacity_) {
    return flush();
  }
  // Past the reserve, the bytes held before go out and this buffer's stay.
  if (held_ + committed_ > reserve_) write_held();
  kept_ = !failed_;
  return kept_;
}

void OutputBuffer::write_held() {
  // On their own, so that a refusal tells whose bytes it met.
  write(buffer_.get(), held_);
  earlier_failed_ = failed_;
  std::memmove(buffer_.get(), start_, end_);
  held_ = 0;
  start_ = buffer_.get();
}

void OutputBuffer::make_room(std::size_t size) {
  flush();
  if (capacity_ - end_ >= size) return;
  // A line longer than the buffer: the buffer grows to hold it whole.
  const std::size_t needed = end_ + size;
  const std::size_t capacity = std::max(needed, 2 * capacity_);
  std::unique_ptr<char, FreeBytes> grown(allocate(capacity + kSlack));
  std::memcpy(grown.get(), buffer_.get(), end_);
  buffer_ = std::move(grown);
  start_ = buffer_.get();
  reserve_ = 0;
  capacity_ = capacity;
}

void OutputBuffer::FreeBytes::operator()(char* bytes) const {
  std::free(bytes);
}

char* OutputBuffer::allocate(std::size_t size) {
  void* const bytes = std::calloc(size, 1);
  if (bytes == nullptr) throw std::bad_alloc();
  return static_cast<char*>(bytes);
}

void OutputBuffer::write(const char* bytes, std::size_t size) {
  if (!failed_ && size > 0) failed_ = !sink_.write(bytes, size);
}

}  // namespace tolvek
