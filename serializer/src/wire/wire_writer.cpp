#include "zelkmodel/serializer/wire_writer.hpp"

#include <algorithm>

#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::serializer {

void WireWriter::finish() const {
  if (pos_ != stop_ || next_length_ != lengths_.size()) passes_differ();
}

void WireWriter::make_room(std::size_t n) {
  const auto left = static_cast<std::size_t>(stop_ - pos_);
  if (left < n) passes_differ();
  poll_writing(poll_, kPollBytes / 8);
  end_ = pos_ + std::min(left, std::max(n, kPollBytes));
}

void WireWriter::passes_differ() {
  error::internal_fault("message writer wrote differently than it counted");
}

}  // namespace zelkmodel::serializer
