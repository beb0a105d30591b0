#include "versions/v0/environment.hpp"
#include "versions/v0/model.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"

namespace zelkmodel::serializer::v0 {

SerModel SerModel::create(const core::Model& model) {
  SerModel m;
  m.fill(model);
  return m;
}

void SerModel::fill(const core::Model& model) {
  objective.fill(model.objective);
  constraints.fill(model.constraints);
  {
    const core::ArcEnv::ReadGuard env = model.env().read();
    environment = SerEnvironment::create(*env).encode_to_bytes();
  }
  name = model.name;
  sense = types::text(model.sense);
}

template <class Sink>
void SerModel::write_fields(Sink& sink) const {
  sink.nested(
      1, [this](auto& inner) { objective.write_fields(inner); }, Presence::WhenNotEmpty);
  sink.nested(
      2, [this](auto& inner) { constraints.write_fields(inner); }, Presence::WhenNotEmpty);
  sink.bytes_field(3, environment);
  sink.string_field(4, name);
  sink.string_field(5, sense);
}

template void SerModel::write_fields(SizeCounter&) const;
template void SerModel::write_fields(WireWriter&) const;

Bytes SerModel::encode_to_bytes() const {
  return encode_message([this](auto& sink) { write_fields(sink); });
}

}  // namespace zelkmodel::serializer::v0
