// The operations of PyConstraintCollectionContent: each takes the designated collection's
// lock for one core call and builds no Python object.
#include "constraint/coll/collection.hpp"
#include "zelkmodel/io/constraint_collection_text.hpp"
#include "zelkmodel/io/custom_format.hpp"
#include "zelkmodel/serializer/encodables/constraint_collection.hpp"

namespace zelkmodel::python {

using core::ConstraintCollection;

// A model's constraints take only left-hand sides over the model's own variables; a
// standalone collection takes any.
template <class F>
Status PyConstraintCollectionContent::write_checked(const core::Constraint& c, F&& f) const {
  // The check and the change share one write guard. Checking under a separate lock would let the
  // model's environment or constraints be replaced between the two steps.
  if (const ModelCell* m = model_cell()) {
    auto model = m->write();
    // A refusal returns before `f` runs, so neither the collection nor `c` has been touched.
    if (Status st = model->check_variables(c.lhs); !st) return st;
    return f(model->constraints);
  }
  return write(f);
}

Status PyConstraintCollectionContent::add_constraint(core::Constraint c,
                                                     std::optional<std::string> name) const {
  // `c` is passed by reference and also captured by the lambda, which moves it away. This works
  // only because `write_checked` finishes reading `c` before it calls the lambda.
  return write_checked(c, [&](ConstraintCollection& cc) {
    return cc.add_constraint(std::move(c), std::move(name));
  });
}

Status PyConstraintCollectionContent::set_constraint(std::string_view key,
                                                     core::Constraint c) const {
  return write_checked(
      c, [&](ConstraintCollection& cc) { return cc.set_constraint(key, std::move(c)); });
}

// Goes through plain `write`: removing a constraint brings in no variables, so a view has nothing
// to check.
Status PyConstraintCollectionContent::remove_constraint(std::string_view key) const {
  return write([&](ConstraintCollection& cc) { return cc.remove_constraint(key); });
}

Result<core::Constraint> PyConstraintCollectionContent::get(std::string_view key) const {
  // The core answers with a pointer into the collection, valid only under the lock. `**found`
  // unwraps the Result, then the pointer, and the declared return type makes the copy inside the
  // lambda.
  return read([&](const ConstraintCollection& cc) -> Result<core::Constraint> {
    Result<const core::Constraint*> found = cc.get(key);
    if (!found) return std::unexpected(std::move(found.error()));
    return **found;
  });
}

std::size_t PyConstraintCollectionContent::len() const {
  return read([](const ConstraintCollection& cc) { return cc.size(); });
}

std::vector<core::Comparator> PyConstraintCollectionContent::ctypes() const {
  return read([](const ConstraintCollection& cc) { return cc.ctypes(); });
}

std::vector<CollectionEntry> PyConstraintCollectionContent::pyitems() const {
  return read([](const ConstraintCollection& cc) {
    std::vector<CollectionEntry> out;
    out.reserve(cc.size());
    // `make` copies each constraint into its own cell. The whole loop runs under one read lock, so
    // the entries all belong to the same state of the collection.
    for (const auto& [key, c] : cc) out.emplace_back(key, ConstraintCell::make(c));
    return out;
  });
}

Result<serializer::Bytes> PyConstraintCollectionContent::encode(
    bool compress, std::optional<std::int32_t> level) const {
  return read(
      [&](const ConstraintCollection& cc) { return serializer::encode(cc, compress, level); });
}

Result<std::string> PyConstraintCollectionContent::str() const {
  return read([](const ConstraintCollection& cc) { return io::try_str(cc); });
}

bool PyConstraintCollectionContent::eq(const PyConstraintCollectionContent& other) const {
  // The first lock is still held while the second is taken, so both sides stay fixed during the
  // comparison. Two views of one model read-lock the same cell twice.
  return read([&](const ConstraintCollection& a) {
    return other.read([&](const ConstraintCollection& b) { return a == b; });
  });
}

bool PyConstraintCollectionContent::equal_contents(
    const PyConstraintCollectionContent& other) const {
  return read([&](const ConstraintCollection& a) {
    return other.read([&](const ConstraintCollection& b) { return a.equal_contents(b); });
  });
}

ConstraintCollection PyConstraintCollectionContent::copy() const {
  // The lambda returns by value, so the copy is complete before the lock is released; returning a
  // reference would let it escape the lock.
  return read([](const ConstraintCollection& cc) { return cc; });
}

}  // namespace zelkmodel::python
