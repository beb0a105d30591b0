/*
 * Builds the hash message of a model and encodes it into one buffer, or passes on the refusal of
 * the build.
 */
#include <utility>

#include "messages.hpp"
#include "zelkmodel/hashing/hash_model.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"

namespace zelkmodel::hashing {

Result<HashModel> HashModel::create(const core::Model& model) {
  HashModel m;
  // The environment is encoded inside the callback, as `HashEnv` holds views of its names.
  if (Status s = m.fill_from(
          model,
          [](const core::Environment& env) { return HashEnv::create(env).encode_to_bytes(); });
      !s) {
    return std::unexpected(std::move(s.error()));
  }
  return m;
}

Result<Bytes> encode_hash_model(const core::Model& model) {
  return encode_hash_message(HashModel::create(model));
}

}  // namespace zelkmodel::hashing
