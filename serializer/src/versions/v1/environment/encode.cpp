/*
 * Copies an environment into parallel lists and writes them by tag. `fill` walks ids and records
 * in step and must run on an empty message, since it only appends; `write_fields` then serves both
 * sinks that `encode_message` may pass.
 */
#include "versions/v1/environment.hpp"

#include "zelkmodel/serializer/wire_writer.hpp"

namespace zelkmodel::serializer::v1 {

SerEnvironment SerEnvironment::create(const core::Environment& env) {
  SerEnvironment m;
  m.fill(env);
  return m;
}

void SerEnvironment::fill(const core::Environment& env) {
  const std::span<const core::VarId> ids = env.ids();
  const std::span<const core::Variable> records = env.records();
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const core::Variable& v = records[k];
    if (v.vtype == core::Vtype::Binary) {
      // One flag per Binary variable, but an id in `inverted_binary` only where the flag is true:
      // three binaries whose second has twin 7 give flags 0, 1, 0 and ids [7].
      binary_is_inverted.push_back(v.inverted.has_value());
      if (v.inverted) inverted_binary.push_back(*v.inverted);
    }
    append(ids[k], v);  // twins are skipped: their binary variable carries them
  }
  varcount = static_cast<std::uint32_t>(env.size());
  next_idx = env.next_id();
}

template <class Sink>
void SerEnvironment::write_fields(Sink& sink) const {
  sink.uint32_field(2, varcount);
  TypedVariableLists::write_fields(sink);
  sink.optional_uint32(20, next_idx);
  sink.packed_varints(21, inverted_binary);
  sink.packed_varints(23, binary_is_inverted);
}

template void SerEnvironment::write_fields(SizeCounter&) const;
template void SerEnvironment::write_fields(WireWriter&) const;

Bytes SerEnvironment::encode_to_bytes() const {
  return encode_message([this](auto& sink) { write_fields(sink); });
}

}  // namespace zelkmodel::serializer::v1
