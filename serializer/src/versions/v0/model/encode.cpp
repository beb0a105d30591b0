/*
 * Fills a model message from a model and encodes it; the environment becomes bytes during filling,
 * while the objective and constraints are written out only when encoding.
 */
#include "zelkmodel/serializer/encode.hpp"

#include "versions/v0/environment.hpp"
#include "versions/v0/model.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"

namespace zelkmodel::serializer::v0 {

Result<SerModel> SerModel::create(const core::Model& model) {
  return filled_or_refused<SerModel>(model);
}

Status SerModel::fill(const core::Model& model) {
  return fill_from(model, [](const core::Environment& env) {
    return SerEnvironment::create(env).encode_to_bytes();
  });
}

Bytes SerModel::encode_to_bytes() const {
  return encode_message([this](auto& sink) { write_fields(sink); });
}

}  // namespace zelkmodel::serializer::v0
