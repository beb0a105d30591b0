#include "zelkmodel/serializer/wire_writer.hpp"

#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::serializer {

void WireWriter::finish() const {
  if (pos_ != end_ || next_length_ != lengths_.size()) passes_differ();
}

void WireWriter::passes_differ() {
  error::internal_fault("message writer wrote differently than it counted");
}

}  // namespace zelkmodel::serializer
