#include "versions/v1/environment.hpp"

#include "zelkmodel/serializer/wire_reader.hpp"

namespace zelkmodel::serializer::v1 {
namespace {

using core::Variable;
using core::Vtype;

// Each Binary variable, preceded by its twin when flagged.
Status add_binaries(const SerEnvironment& m, internal::Records& records) {
  if (Status s = m.check_binary_names(); !s) return s;
  const bool with_twins = !m.binary_is_inverted.empty();
  if (with_twins && m.binary_is_inverted.size() < m.binary.size()) {
    return fail(ErrorKind::Decoding, "binary_is_inverted is shorter than binary");
  }
  std::size_t next_twin = 0;
  for (std::size_t j = 0; j < m.binary.size(); ++j) {
    Result<Variable> binary = Variable::create(m.binary_names[j], Vtype::Binary, std::nullopt);
    if (!binary) return std::unexpected(std::move(binary.error()));
    if (with_twins && m.binary_is_inverted[j]) {
      if (next_twin == m.inverted_binary.size()) {
        return fail(ErrorKind::Decoding,
                    "inverted_binary is shorter than the true flags of binary_is_inverted");
      }
      const core::VarId twin_id = m.inverted_binary[next_twin++];
      Result<Variable> twin =
          Variable::create(binary->name.inverted().view(), Vtype::InvertedBinary, std::nullopt);
      if (!twin) return std::unexpected(std::move(twin.error()));
      binary->inverted = twin_id;
      twin->inverted = m.binary[j];
      records.emplace_back(twin_id, std::move(*twin));
    }
    records.emplace_back(m.binary[j], std::move(*binary));
  }
  return {};
}

}  // namespace

Result<SerEnvironment> SerEnvironment::parse(ByteView bytes, EndWatch* watch) {
  SerEnvironment m;
  WireReader r(bytes, "SerEnvironment", watch);
  while (r.next()) {
    if (m.read_field(r)) continue;
    switch (r.field()) {
      case 2:
        r.read("varcount", m.varcount);
        break;
      case 20:
        r.read("next_idx", m.next_idx);
        break;
      case 21:
        r.read("inverted_binary", m.inverted_binary);
        break;
      case 23:
        r.read("binary_is_inverted", m.binary_is_inverted);
        break;
      default:
        break;
    }
  }
  if (r.failed()) return std::unexpected(r.error().to_error());
  return m;
}

Result<core::Environment> SerEnvironment::extract() const {
  // varcount is untrusted; the lists bound what can be needed.
  internal::Records records;
  records.reserve(num_ids() + inverted_binary.size());
  if (Status s = add_binaries(*this, records); !s) return std::unexpected(std::move(s.error()));
  if (Status s = add_spin_integer_real(records); !s) return std::unexpected(std::move(s.error()));
  return core::Environment::restore(std::move(records), next_idx);
}

Result<core::Environment> SerEnvironment::decode_from_bytes(ByteView bytes) {
  Result<SerEnvironment> m = parse(bytes);
  if (!m) return std::unexpected(std::move(m.error()));
  return m->extract();
}

}  // namespace zelkmodel::serializer::v1
