#include "hashing_sink.hpp"
#include "messages.hpp"
#include "versions/v0/constraint.hpp"
#include "zelkmodel/hashing/hash_model.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"

namespace zelkmodel::hashing {

HashConstr HashConstr::create(const core::ConstraintCollection& collection) {
  HashConstr m;
  m.lhsides.reserve(collection.size());
  m.rhsides.reserve(collection.size());
  m.comparators.reserve(collection.size());
  m.names.reserve(collection.size());
  for (const auto& entry : collection) {
    const core::Constraint& c = entry.second;
    m.lhsides.push_back(HashExpr::create(c.lhs));
    m.rhsides.push_back(c.rhs);
    m.comparators.push_back(
        serializer::v0::kComparatorCodes[static_cast<std::size_t>(c.comparator)]);
    m.names.push_back(c.name);
  }
  return m;
}

template <class Sink>
void HashConstr::write_fields(Sink& sink) const {
  for (const HashExpr& lhs : lhsides) {
    sink.nested(1, [&](auto& inner) { lhs.write_fields(inner); });
  }
  sink.packed_doubles(2, rhsides);
  sink.packed_varints(3, comparators);
  sink.repeated_strings(4, names);
}

template void HashConstr::write_fields(serializer::SizeCounter&) const;
template void HashConstr::write_fields(serializer::WireWriter&) const;
template void HashConstr::write_fields(HashingSink&) const;

Bytes encode_hash_constr(const core::ConstraintCollection& collection) {
  const HashConstr m = HashConstr::create(collection);
  return serializer::encode_message([&](auto& sink) { m.write_fields(sink); });
}

}  // namespace zelkmodel::hashing
