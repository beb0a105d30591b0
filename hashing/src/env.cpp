/*
 * Writes an environment as its hash message: create gathers the variables by position, then
 * write_fields sends them to a sink that counts sizes or writes bytes.
 */
#include "messages.hpp"
#include "zelkmodel/hashing/hash_model.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"

namespace zelkmodel::hashing {

HashEnv HashEnv::create(const core::Environment& env) {
  HashEnv m;
  const std::span<const core::Variable> records = env.records();
  m.varcount = static_cast<std::uint32_t>(records.size());
  // Positions stand where the serializer writes ids.
  for (std::size_t k = 0; k < records.size(); ++k) {
    m.append(static_cast<core::VarId>(k), records[k]);
  }
  return m;
}

template <class Sink>
void HashEnv::write_fields(Sink& sink) const {
  // Starts at tag 2, so the environment's id never enters the hash.
  sink.uint32_field(2, varcount);
  TypedVariableLists::write_fields(sink);
}

template void HashEnv::write_fields(serializer::SizeCounter&) const;
template void HashEnv::write_fields(serializer::WireWriter&) const;

Bytes HashEnv::encode_to_bytes() const {
  return serializer::encode_message([this](auto& sink) { write_fields(sink); });
}

Bytes encode_hash_env(const core::ArcEnv& env) {
  // The named guard keeps the read lock until the bytes are built.
  const core::ArcEnv::ReadGuard read = env.read();
  return HashEnv::create(*read).encode_to_bytes();
}

}  // namespace zelkmodel::hashing
