// hash_model.hpp: the content hash of a model, and the hash messages it is computed over.
//
// The model is written as a message laid out like the model message, with its objective,
// constraints and environment as hash messages of their own (`HashExpr`, `HashConstr`,
// `HashEnv`, `HashModel`); the bytes B are hashed as SipHash-1-3, all-zero key, over the
// byte length of B as 8 little-endian bytes followed by B.
//
// Example:
//   std::uint64_t h = hash_model(model);  // equal for two models built the same way,
//                                         // whatever environment object holds them
#pragma once

#include <cstdint>

#include "zelkmodel/core/arc_env.hpp"
#include "zelkmodel/core/constraint_collection.hpp"
#include "zelkmodel/core/expression.hpp"
#include "zelkmodel/core/model.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/wire_format.hpp"

namespace zelkmodel::hashing {

using serializer::Bytes;

/// The hash of `model`. Depends on its name, sense, constraints (order, names, comparators,
/// right-hand sides), the terms of every expression placed by variable id, and every
/// variable of the environment, used or not, by position (name, type, bounds of Integer and
/// Real variables); not on the environment's id. Higher-order terms enter in ascending order
/// of their ids, so equal stores hash alike whatever order they were built in. Takes each
/// environment's read lock for a part of the work, never across the whole computation.
/// O(terms + variables + D per expression, D one more than its largest id), the D part being
/// the hashing of runs of zeros; memory O(terms + variables), since the message is hashed as
/// it is written. Fails with `VariableNotExisting` when an expression still stores a
/// variable removed from the environment, as saving the model does (the text names the id
/// and the objective or the constraint), and with `Interrupted` when the cancellation check
/// stops it (core/cancel.hpp).
[[nodiscard]] Result<std::uint64_t> hash_model(const core::Model& model);

/// The bytes of `HashExpr`: the fields of the version-0 expression message, except that
/// `active` and `linear` run over D ids (D one more than the largest id of any term, 0
/// without variables), `quad_size` is D when a quadratic part is present, and every
/// quadratic row holding entries is written with all of them, zeros included. Refused as
/// `hash_model` refuses an expression.
[[nodiscard]] Result<Bytes> encode_hash_expr(const core::Expression& expr);

/// The bytes of `HashConstr`: the fields of the constraint collection message, each
/// left-hand side as its `HashExpr`, each constraint under the name it stores. Refused as
/// `hash_model` refuses a constraint.
[[nodiscard]] Result<Bytes> encode_hash_constr(const core::ConstraintCollection& collection);

/// The bytes of `HashEnv`, under `env`'s read lock: the fields of the version-0 environment
/// message up to tag 18, holding each variable's position in the environment's order (twins
/// counted) instead of its id; twins appear only in `varcount` and the positions they take;
/// field 1 (the environment's id) is always 0, so never written.
[[nodiscard]] Bytes encode_hash_env(const core::ArcEnv& env);

/// The bytes of `HashModel`: `objective` (1), `constraints` (2), `environment` (3), `name`
/// (4) and `sense` (5, "Minimize" or "Maximize"), each left out when empty. Refused as
/// `hash_model` refuses the model.
[[nodiscard]] Result<Bytes> encode_hash_model(const core::Model& model);

}  // namespace zelkmodel::hashing
