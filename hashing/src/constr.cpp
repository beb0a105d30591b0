#include "messages.hpp"
#include "zelkmodel/hashing/hash_model.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"

namespace zelkmodel::hashing {

HashConstr HashConstr::create(const core::ConstraintCollection& collection) {
  HashConstr m;
  m.append_all(collection, [](const auto& entry) -> std::string_view { return entry.second.name; });
  return m;
}

Bytes encode_hash_constr(const core::ConstraintCollection& collection) {
  const HashConstr m = HashConstr::create(collection);
  return serializer::encode_message([&](auto& sink) { m.write_fields(sink); });
}

}  // namespace zelkmodel::hashing
