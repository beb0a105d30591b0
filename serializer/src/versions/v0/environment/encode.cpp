/*
 * Fills a version 0 environment message from an environment in one walk over its ids, then writes
 * it in rising tag order. Twins go to their own lists and other variables to the typed ones. The
 * message keeps views of names, so the environment must outlive it unchanged.
 */
#include "versions/v0/environment.hpp"

#include <algorithm>

#include "zelkmodel/serializer/wire_writer.hpp"

namespace zelkmodel::serializer::v0 {

SerEnvironment SerEnvironment::create(const core::Environment& env) {
  SerEnvironment m;
  m.fill(env);
  return m;
}

void SerEnvironment::fill(const core::Environment& env) {
  const std::span<const core::VarId> ids = env.ids();
  const std::span<const core::Variable> records = env.records();
  std::uint64_t previous = 0;
  std::uint64_t largest = 0;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const std::uint64_t id = ids[k];
    // Relies on ascending ids. Starting from `previous` 0 leaves id 0 out of the gaps: ids 2 and 5
    // give ghosts 1, 3 and 4, and a `variables_len` of 6.
    for (std::uint64_t g = previous + 1; g < id; ++g) {
      ghosts.push_back(static_cast<std::uint32_t>(g));
    }
    previous = id;
    largest = std::max(largest, id);
    const core::Variable& v = records[k];
    if (v.vtype == core::Vtype::InvertedBinary) {
      inverted_binary.push_back(ids[k]);
      inverted_binary_names.push_back(v.name.view());
    } else {
      append(ids[k], v);
    }
  }
  variables_len = ids.empty() ? 1 : largest + 1;
  varcount = static_cast<std::uint32_t>(env.size());
}

template <class Sink>
void SerEnvironment::write_fields(Sink& sink) const {
  sink.uint32_field(2, varcount);
  TypedVariableLists::write_fields(sink);
  sink.uint64_field(19, variables_len);
  sink.packed_varints(20, ghosts);
  sink.packed_varints(21, inverted_binary);
  sink.repeated_strings(22, inverted_binary_names);
}

template void SerEnvironment::write_fields(SizeCounter&) const;
template void SerEnvironment::write_fields(WireWriter&) const;

Bytes SerEnvironment::encode_to_bytes() const {
  return encode_message([this](auto& sink) { write_fields(sink); });
}

}  // namespace zelkmodel::serializer::v0
