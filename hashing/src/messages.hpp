// messages.hpp: the four hash messages as written. Each is built once from its core value
// and then written twice (counting, writing), so nesting costs no copy.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "versions/typed_variable_lists.hpp"
#include "versions/v0/constraint.hpp"
#include "versions/v0/expression.hpp"
#include "versions/v0/model.hpp"
#include "zelkmodel/core/constraint_collection.hpp"
#include "zelkmodel/core/environment.hpp"
#include "zelkmodel/core/expression.hpp"
#include "zelkmodel/core/model.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/wire_format.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"

namespace zelkmodel::hashing {

using serializer::Bytes;

/// `HashExpr`. Lives no longer than its expression, unchanged.
struct HashExpr {
  /// The version-0 message of the expression, whose `num_variables`, `active` and offset the
  /// hash message shares; its `active` runs over D ids, D one more than the largest id of
  /// any term (0 without variables).
  serializer::v0::SerExpression base;
  /// The higher-order entries by ascending ids (lexicographic).
  std::vector<std::size_t> higher_order_order;

  /// O(terms), never O(D); the variable count reads the environment under its read lock.
  /// Refused as the version-0 message refuses it (`SerExpression::fill`), at `use`.
  [[nodiscard]] static Result<HashExpr> create(const core::Expression& expr,
                                               serializer::v0::ExpressionUse use = {});
  /// Writes the fields in tag order; O(terms), the dense lists written as runs.
  template <class Sink>
  void write_fields(Sink& sink) const;
};

/// `HashConstr`: the constraint collection message's lists over `HashExpr`, each constraint
/// under the name it stores. Names are views: lives no longer than its collection, unchanged.
struct HashConstr : serializer::v0::ConstraintLists<HashExpr> {
  /// Refused at the first left-hand side `HashExpr::create` refuses.
  [[nodiscard]] static Result<HashConstr> create(const core::ConstraintCollection& collection);
};

/// `HashEnv`: the typed lists of the environment message (tags 3 to 18) holding positions,
/// not ids, after `varcount` (2). Names are views: lives no longer than the environment
/// unchanged, so the caller holds its read lock.
struct HashEnv : serializer::internal::TypedVariableLists {
  std::uint32_t varcount = 0;

  [[nodiscard]] static HashEnv create(const core::Environment& env);
  template <class Sink>
  void write_fields(Sink& sink) const;
  /// The message's bytes, in one buffer of the exact size.
  [[nodiscard]] Bytes encode_to_bytes() const;
};

/// `HashModel`: the model message's fields over `HashExpr`, `HashConstr` and `HashEnv`.
/// Lives no longer than its model, unchanged.
struct HashModel : serializer::v0::ModelFields<HashExpr, HashConstr> {
  /// Refused at the first expression (objective, then constraints) `HashExpr::create`
  /// refuses.
  [[nodiscard]] static Result<HashModel> create(const core::Model& model);
};

/// The bytes of the message `m`, in one buffer of the exact size, or the refusal that
/// prevented building it.
template <class M>
[[nodiscard]] Result<Bytes> encode_hash_message(const Result<M>& m) {
  if (!m) return std::unexpected(m.error());
  return serializer::encode_message([&](auto& sink) { m->write_fields(sink); });
}

}  // namespace zelkmodel::hashing
