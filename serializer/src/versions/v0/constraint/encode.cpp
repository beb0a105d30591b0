#include "versions/v0/constraint.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"

namespace zelkmodel::serializer::v0 {

SerConstraintCollection SerConstraintCollection::create(
    const core::ConstraintCollection& collection) {
  SerConstraintCollection m;
  m.fill(collection);
  return m;
}

void SerConstraintCollection::fill(const core::ConstraintCollection& collection) {
  lhsides.reserve(collection.size());
  rhsides.reserve(collection.size());
  comparators.reserve(collection.size());
  names.reserve(collection.size());
  for (const auto& entry : collection) {
    const core::Constraint& constraint = entry.second;
    lhsides.push_back(SerExpression::create(constraint.lhs));
    rhsides.push_back(constraint.rhs);
    comparators.push_back(kComparatorCodes[static_cast<std::size_t>(constraint.comparator)]);
    // The key: it names the entry the reader rebuilds. A constraint stored under another
    // key than its own name would otherwise come back under its name, and two entries
    // could collapse into one.
    names.push_back(entry.first);
  }
}

template <class Sink>
void SerConstraintCollection::write_fields(Sink& sink) const {
  for (const SerExpression& lhs : lhsides) {
    sink.nested(1, [&](auto& inner) { lhs.write_fields(inner); });
  }
  sink.packed_doubles(2, rhsides);
  sink.packed_varints(3, comparators);
  sink.repeated_strings(4, names);
}

template void SerConstraintCollection::write_fields(SizeCounter&) const;
template void SerConstraintCollection::write_fields(WireWriter&) const;

Bytes SerConstraintCollection::encode_to_bytes() const {
  return encode_message([this](auto& sink) { write_fields(sink); });
}

}  // namespace zelkmodel::serializer::v0
