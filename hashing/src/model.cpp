#include "hashing_sink.hpp"
#include "messages.hpp"
#include "zelkmodel/hashing/hash_model.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"

namespace zelkmodel::hashing {

HashModel HashModel::create(const core::Model& model) {
  return HashModel{.objective = HashExpr::create(model.objective),
                   .constraints = HashConstr::create(model.constraints),
                   .environment = encode_hash_env(model.env()),
                   .name = model.name,
                   .sense = types::text(model.sense)};
}

template <class Sink>
void HashModel::write_fields(Sink& sink) const {
  using serializer::Presence;
  sink.nested(
      1, [this](auto& inner) { objective.write_fields(inner); }, Presence::WhenNotEmpty);
  sink.nested(
      2, [this](auto& inner) { constraints.write_fields(inner); }, Presence::WhenNotEmpty);
  sink.bytes_field(3, environment);
  sink.string_field(4, name);
  sink.string_field(5, sense);
}

template void HashModel::write_fields(serializer::SizeCounter&) const;
template void HashModel::write_fields(serializer::WireWriter&) const;
template void HashModel::write_fields(HashingSink&) const;

Bytes encode_hash_model(const core::Model& model) {
  const HashModel m = HashModel::create(model);
  return serializer::encode_message([&](auto& sink) { m.write_fields(sink); });
}

}  // namespace zelkmodel::hashing
