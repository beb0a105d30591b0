/*
 * Collects a constraint collection into a HashConstr and passes the result on to the shared
 * encoder.
 */
#include <utility>

#include "messages.hpp"
#include "zelkmodel/hashing/hash_model.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"

namespace zelkmodel::hashing {

Result<HashConstr> HashConstr::create(const core::ConstraintCollection& collection) {
  HashConstr m;
  // Each constraint goes in under the name stored in its value, not under its key.
  if (Status s = m.append_all(
          collection, [](const auto& entry) -> std::string_view { return entry.second.name; });
      !s) {
    return std::unexpected(std::move(s.error()));
  }
  return m;
}

Result<Bytes> encode_hash_constr(const core::ConstraintCollection& collection) {
  return encode_hash_message(HashConstr::create(collection));
}

}  // namespace zelkmodel::hashing
