/*
 * Gathers a message's bytes in a window and passes them to a drain, holding the writing pass to
 * the size counted beforehand. Bytes enter the drained total before the drain gets them, so an
 * overrun is caught before it is written out. `finish` has to come last: it empties the window and
 * then compares the totals.
 */
#include "zelkmodel/serializer/wire_writer.hpp"

#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::serializer {

void WireWriter::finish() {
  if (drain_ != nullptr) drain_window();
  if (position() != size_ || next_length_ != lengths_.size()) passes_differ();
}

void WireWriter::room(std::size_t n) {
  if (static_cast<std::size_t>(end_ - pos_) >= n) return;
  if (drain_ == nullptr) passes_differ();
  drain_window();
}

void WireWriter::count_drained(std::uint64_t n) {
  drained_ += n;
  // Past the counted size the passes differ: no need to write on to find out.
  if (drained_ > size_) passes_differ();
}

void WireWriter::drain_window() {
  const auto used = static_cast<std::size_t>(pos_ - begin_);
  if (used == 0) return;
  count_drained(used);
  pos_ = begin_;
  drain_->write(ByteView(begin_, used));
}

void WireWriter::drain_bytes(ByteView v) {
  drain_window();
  if (v.size() >= static_cast<std::size_t>(end_ - begin_)) {
    count_drained(v.size());
    drain_->write(v);
    return;
  }
  std::memcpy(pos_, v.data(), v.size());
  pos_ += v.size();
}

void WireWriter::drain_zeros(std::uint64_t n) {
  drain_window();
  // Relies on the emptied window having space for `kDrainedZeros - 1` bytes, as nothing here
  // checks it.
  if (n < kDrainedZeros) {
    std::memset(pos_, 0, n);
    pos_ += n;
    return;
  }
  count_drained(n);
  drain_->zeros(n);
}

void WireWriter::passes_differ() {
  error::internal_fault("message writer wrote differently than it counted");
}

}  // namespace zelkmodel::serializer
