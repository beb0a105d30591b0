#include "messages.hpp"
#include "zelkmodel/hashing/hash_model.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"

namespace zelkmodel::hashing {
namespace {

void append_bounds(const core::Bounds& bounds, std::vector<bool>& bounded_lower,
                   std::vector<bool>& bounded_upper, std::vector<double>& lower,
                   std::vector<double>& upper) {
  bounded_lower.push_back(bounds.lower.is_bounded());
  if (bounds.lower.is_bounded()) lower.push_back(bounds.lower.value());
  bounded_upper.push_back(bounds.upper.is_bounded());
  if (bounds.upper.is_bounded()) upper.push_back(bounds.upper.value());
}

}  // namespace

HashEnv HashEnv::create(const core::Environment& env) {
  HashEnv m;
  const std::span<const core::Variable> records = env.records();
  m.varcount = static_cast<std::uint32_t>(records.size());
  for (std::size_t k = 0; k < records.size(); ++k) {
    const auto position = static_cast<std::uint32_t>(k);
    const core::Variable& v = records[k];
    switch (v.vtype) {
      case core::Vtype::Binary:
        m.binary.push_back(position);
        m.binary_names.push_back(v.name.view());
        break;
      case core::Vtype::InvertedBinary:
        break;
      case core::Vtype::Spin:
        m.spin.push_back(position);
        m.spin_names.push_back(v.name.view());
        break;
      case core::Vtype::Integer:
        m.integer.push_back(position);
        m.integer_names.push_back(v.name.view());
        append_bounds(v.bounds, m.integer_bounds_bounded_lower, m.integer_bounds_bounded_upper,
                      m.integer_bounds_lower, m.integer_bounds_upper);
        break;
      case core::Vtype::Real:
        m.real.push_back(position);
        m.real_names.push_back(v.name.view());
        append_bounds(v.bounds, m.real_bounds_bounded_lower, m.real_bounds_bounded_upper,
                      m.real_bounds_lower, m.real_bounds_upper);
        break;
    }
  }
  return m;
}

template <class Sink>
void HashEnv::write_fields(Sink& sink) const {
  sink.uint32_field(2, varcount);
  sink.packed_varints(3, binary);
  sink.packed_varints(4, spin);
  sink.packed_varints(5, integer);
  sink.packed_varints(6, real);
  sink.repeated_strings(7, binary_names);
  sink.repeated_strings(8, spin_names);
  sink.repeated_strings(9, integer_names);
  sink.repeated_strings(10, real_names);
  sink.packed_varints(11, integer_bounds_bounded_lower);
  sink.packed_varints(12, integer_bounds_bounded_upper);
  sink.packed_doubles(13, integer_bounds_lower);
  sink.packed_doubles(14, integer_bounds_upper);
  sink.packed_varints(15, real_bounds_bounded_lower);
  sink.packed_varints(16, real_bounds_bounded_upper);
  sink.packed_doubles(17, real_bounds_lower);
  sink.packed_doubles(18, real_bounds_upper);
}

template void HashEnv::write_fields(serializer::SizeCounter&) const;
template void HashEnv::write_fields(serializer::WireWriter&) const;

Bytes encode_hash_env(const core::ArcEnv& env) {
  const core::ArcEnv::ReadGuard read = env.read();
  const HashEnv m = HashEnv::create(*read);
  return serializer::encode_message([&](auto& sink) { m.write_fields(sink); });
}

}  // namespace zelkmodel::hashing
