#include "zelkmodel/serializer/encode.hpp"

#include "versions/v0/constraint.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"

namespace zelkmodel::serializer::v0 {

Result<SerConstraintCollection> SerConstraintCollection::create(
    const core::ConstraintCollection& collection) {
  return filled_or_refused<SerConstraintCollection>(collection);
}

Status SerConstraintCollection::fill(const core::ConstraintCollection& collection) {
  // The key: it names the entry the reader rebuilds. A constraint stored under another key
  // than its own name would otherwise come back under its name, and two entries could
  // collapse into one.
  return append_all(collection, [](const auto& entry) -> std::string_view { return entry.first; });
}

Bytes SerConstraintCollection::encode_to_bytes() const {
  return encode_message([this](auto& sink) { write_fields(sink); });
}

}  // namespace zelkmodel::serializer::v0
