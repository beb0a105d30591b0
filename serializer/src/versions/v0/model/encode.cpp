#include "zelkmodel/serializer/encode.hpp"

#include "versions/v0/environment.hpp"
#include "versions/v0/model.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"

namespace zelkmodel::serializer::v0 {

SerModel SerModel::create(const core::Model& model) { return filled<SerModel>(model); }

void SerModel::fill(const core::Model& model) {
  fill_from(model, [](const core::Environment& env) {
    return SerEnvironment::create(env).encode_to_bytes();
  });
}

Bytes SerModel::encode_to_bytes() const {
  return encode_message([this](auto& sink) { write_fields(sink); });
}

}  // namespace zelkmodel::serializer::v0
