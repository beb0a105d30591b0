#include "messages.hpp"
#include "zelkmodel/hashing/hash_model.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"

namespace zelkmodel::hashing {

HashModel HashModel::create(const core::Model& model) {
  HashModel m;
  m.fill_from(model,
              [](const core::Environment& env) { return HashEnv::create(env).encode_to_bytes(); });
  return m;
}

Bytes encode_hash_model(const core::Model& model) {
  const HashModel m = HashModel::create(model);
  return serializer::encode_message([&](auto& sink) { m.write_fields(sink); });
}

}  // namespace zelkmodel::hashing
