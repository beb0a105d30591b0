// collection.hpp: PyConstraintCollection, the Python handle of a constraint collection (a
// standalone one or the live constraints of a model), and its content.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "binding/shared.hpp"
#include "binding/type_cell.hpp"
#include "constraint/constr/constraint.hpp"
#include "expression/content.hpp"
#include "zelkmodel/core/constraint_collection.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/wire_format.hpp"

namespace zelkmodel::python {

using CollectionCell = Shared<core::ConstraintCollection>;

/// One stored entry handed out: its key and a new constraint cell holding a copy.
using CollectionEntry = std::pair<std::string, ConstraintCell>;

/// Designates one collection: `Cc`, a standalone collection in its own cell, or `Model`, the
/// `constraints` of a model (read afresh at each use, under the whole model's lock, so a view
/// follows a replacement of the model's collection). Copies share the cell. Constraints only
/// ever cross in copies: nothing handed out shares a stored constraint.
class PyConstraintCollectionContent {
 public:
  /// A standalone content over a new cell holding `c`.
  explicit PyConstraintCollectionContent(core::ConstraintCollection c)
      : v_(CollectionCell::make(std::move(c))) {}
  explicit PyConstraintCollectionContent(CollectionCell cell) : v_(std::move(cell)) {}
  /// A view of the model's constraints.
  explicit PyConstraintCollectionContent(ModelCell model) : v_(std::move(model)) {}

  [[nodiscard]] bool is_model() const noexcept { return v_.index() == 1; }
  [[nodiscard]] const CollectionCell* cc_cell() const noexcept { return std::get_if<0>(&v_); }
  [[nodiscard]] const ModelCell* model_cell() const noexcept { return std::get_if<1>(&v_); }

  /// Runs `f(const ConstraintCollection&)` under the read lock.
  template <class F>
  decltype(auto) read(F&& f) const {
    if (const CollectionCell* c = cc_cell()) return f(*c->read());
    return f(std::get<1>(v_).read()->constraints);
  }
  /// Runs `f(ConstraintCollection&)` under the write lock (the whole model's for a view).
  template <class F>
  decltype(auto) write(F&& f) const {
    if (const CollectionCell* c = cc_cell()) return f(*c->write());
    return f(std::get<1>(v_).write()->constraints);
  }

  /// `ConstraintCollection::add_constraint`: stored under `name`, else the automatic key.
  /// A model's view first refuses a left-hand side over variables its model's environment
  /// lacks (`core::Model::check_variables`), as the model's own methods do.
  [[nodiscard]] Status add_constraint(core::Constraint c, std::optional<std::string> name) const;
  /// `ConstraintCollection::set_constraint`: replaces the constraint under `key` unchanged;
  /// a model's view checks it as `add_constraint` does.
  [[nodiscard]] Status set_constraint(std::string_view key, core::Constraint c) const;
  [[nodiscard]] Status remove_constraint(std::string_view key) const;
  /// A copy of the constraint under `key`, or `NoConstraintForKey`.
  [[nodiscard]] Result<core::Constraint> get(std::string_view key) const;
  [[nodiscard]] std::size_t len() const;
  /// The distinct comparators in order of first appearance.
  [[nodiscard]] std::vector<core::Comparator> ctypes() const;
  /// Every entry in order, each constraint copied into a new cell: a snapshot.
  [[nodiscard]] std::vector<CollectionEntry> pyitems() const;
  /// The collection's blob (each constraint written under its key).
  [[nodiscard]] Result<serializer::Bytes> encode(bool compress,
                                                 std::optional<std::int32_t> level) const;
  /// The readable text.
  [[nodiscard]] Result<std::string> str() const;

  /// One-way structural equality of the designated collections (`ConstraintCollection ==`);
  /// this content is read first. One cell twice is fine.
  [[nodiscard]] bool eq(const PyConstraintCollectionContent& other) const;
  /// Content equality (`ConstraintCollection::equal_contents`).
  [[nodiscard]] bool equal_contents(const PyConstraintCollectionContent& other) const;

  /// A copy of the designated collection under the read lock, released before returning, so
  /// the caller may then write to the same model.
  [[nodiscard]] core::ConstraintCollection copy() const;

 private:
  template <class F>
  [[nodiscard]] Status write_checked(const core::Constraint& c, F&& f) const;

  std::variant<CollectionCell, ModelCell> v_;
};

[[nodiscard]] PyTypeObject* collection_type();

/// A new PyConstraintCollection over `content`, or nullptr with an exception set.
[[nodiscard]] PyObject* new_collection(PyConstraintCollectionContent content);

/// The content of a PyConstraintCollection (no hold taken), or nullptr when `o` is none.
[[nodiscard]] const PyConstraintCollectionContent* collection_content(PyObject* o);

/// PyConstraintCollectionIterator: yields (key, PyConstraint) over a snapshot. Not
/// subclassable, no constructor.
[[nodiscard]] PyTypeObject* collection_iterator_type();

/// A new iterator over a fresh snapshot of `content`.
[[nodiscard]] PyObject* new_collection_iterator(const PyConstraintCollectionContent& content);

/// The methods of PyConstraintCollection for encoding and decoding.
MethodBlock collection_encoding_block();

}  // namespace zelkmodel::python
