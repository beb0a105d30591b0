/*
 * Turns the message into wire bytes. A single template lists the fields, and it is instantiated
 * for both `SizeCounter` and `WireWriter`, so counting and writing cannot disagree on fields or
 * their order.
 */
#include "versions/v0/solution.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"

namespace zelkmodel::serializer::v0 {
namespace {

template <class Sink>
void write_rows(Sink& sink, std::uint32_t field, const std::vector<OptBoolVec>& rows) {
  for (const OptBoolVec& row : rows) {
    sink.nested(field, [&](auto& inner) {
      // The inner message gets no field 1, which on reading leaves `vector` unset.
      if (!row.vector) return;
      inner.nested(1, [&](auto& values) { values.packed_varints(1, row.vector->values); });
    });
  }
}

}  // namespace

template <class Sink>
void SerSolution::write_fields(Sink& sink) const {
  sink.uint64_field(1, num_samples);
  sink.uint32_field(2, sample_len);
  sink.bytes_field(3, sample_types);
  sink.bytes_field(4, bins);
  sink.packed_varints(5, spins);
  sink.packed_varints(6, ints);
  sink.packed_doubles(7, reals);
  sink.packed_varints(8, counts);
  sink.packed_doubles(9, obj_values);
  sink.packed_varints(10, has_obj_value);
  sink.packed_doubles(11, raw_energies);
  sink.packed_varints(12, has_raw_energy);
  sink.optional_uint64(13, best_sample_idx);
  // These bytes are an encoded timing already and go in as they are.
  if (timing) sink.optional_bytes(14, ByteView(*timing));
  sink.repeated_strings(15, variable_names);
  write_rows(sink, 16, constraints);
  write_rows(sink, 17, variable_bounds);
  if (sense) sink.optional_string(18, *sense);
}

// The template's body is visible only here, so a further sink type needs its own line.
template void SerSolution::write_fields(SizeCounter&) const;
template void SerSolution::write_fields(WireWriter&) const;

Bytes SerSolution::encode_to_bytes() const {
  return encode_message([this](auto& sink) { write_fields(sink); });
}

}  // namespace zelkmodel::serializer::v0
