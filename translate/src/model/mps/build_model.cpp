/*
 * Turns parsed MPS text into a model, in two steps: the reader's parse gives a ParsedMps, and
 * build_model consumes it. Columns become variables first, since the objective and the constraint
 * rows refer to them by id or look them up by name. Each sum is then built against the same
 * environment, which the finished model also receives. The first error or cancellation ends the
 * work and is returned in place of a model.
 */
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/bound_rules.hpp"
#include "model/refusal.hpp"
#include "model/text_scan.hpp"
#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/translate/mps_reader.hpp"
#include "zelkmodel/translate/mps_translator.hpp"

namespace zelkmodel::translate::mps::reader {
namespace {

using core::ArcEnv;
using core::Bound;
using core::Expression;
using core::LazyBounds;
using core::VarId;
using core::Vtype;

using internal::bound_error;
using internal::is_whole;
using internal::kEpsilon;

// Bounds are checked here but not stored: a given side must lie within kEpsilon of 0 or 1, and an
// unbounded side passes. A BV column with a later UP of 5 is refused.
Result<VarId> insert_binary(core::Environment& env, const MpsColumn& c) {
  if (c.bounds) {
    const Bound lo = c.bounds->lower;
    const Bound up = c.bounds->upper;
    if (lo.is_bounded() && std::abs(lo.value()) >= kEpsilon) {
      return std::unexpected(bound_error(
          "Invalid lower bound for binary variable '{}'. Is {}, expected 0", c.name, lo.value()));
    }
    if (up.is_bounded() && std::abs(up.value() - 1.0) >= kEpsilon) {
      return std::unexpected(bound_error(
          "Invalid upper bound for binary variable '{}'. Is {}, expected 1", c.name, up.value()));
    }
  }
  return env.insert(c.name, Vtype::Binary, std::nullopt);
}

Result<VarId> insert_integer(core::Environment& env, const MpsColumn& c) {
  if (!c.bounds) return env.insert(c.name, Vtype::Integer, std::nullopt);
  for (const Bound b : {c.bounds->lower, c.bounds->upper}) {
    if (b.is_bounded() && !is_whole(b.value())) {
      return std::unexpected(bound_error(
          "Invalid bound for integer variable '{}'. Is {}, expected integer", c.name, b.value()));
    }
  }
  const core::Bounds& b = *c.bounds;
  return env.insert(c.name, Vtype::Integer, LazyBounds{b.lower, b.upper});
}

// The binary test must come first, because the parser leaves `integer` set on a marker column it
// also marks binary. An integer column with no bounds gets [0, 1] there and so arrives with both
// flags.
Result<VarId> insert_column(core::Environment& env, const MpsColumn& c) {
  if (c.binary) return insert_binary(env, c);
  if (c.integer) return insert_integer(env, c);
  if (!c.bounds) return env.insert(c.name, Vtype::Real, std::nullopt);
  return env.insert(c.name, Vtype::Real, LazyBounds{c.bounds->lower, c.bounds->upper});
}

// The variable id of every column, created in byte order of the names.
Result<std::vector<VarId>> create_variables(const ParsedMps& parsed, const ArcEnv& env) {
  std::vector<VarId> ids(parsed.columns.size(), 0);
  const ArcEnv::WriteGuard guard(env);
  core::CancelPoll poll;
  for (const std::uint32_t k : internal::byte_order(
           parsed.columns.size(), [&](std::uint32_t k) { return parsed.columns[k].name; })) {
    if (poll.cancelled()) return core::interrupted();
    Result<VarId> id = insert_column(*guard, parsed.columns[k]);
    if (!id) return std::unexpected(std::move(id.error()));
    // Stored by file position, which is how terms name their column. With columns x2, x10 the loop
    // visits 1 before 0, yet ids[0] is still x2.
    ids[k] = *id;
  }
  return ids;
}

// One product of two variables, with the smaller id in `row`.
struct PairTerm {
  VarId row;
  VarId column;
  double bias;
};

// offset + the linear terms + each quadratic entry in file order, as adding
// coefficient x first x second term by term would give it: a Binary variable times itself
// is itself.
// `terms` is scratch space, kept between calls.
Result<Expression> sum_of(const ArcEnv& env, double offset, const std::vector<MpsTerm>& linear,
                          const std::vector<MpsQuadraticTerm>& quadratic,
                          const std::vector<VarId>& ids, std::vector<core::OneVarTerm>& terms) {
  // The previous call moved from `terms`, so its contents can't be relied on until cleared.
  terms.clear();
  for (const MpsTerm& t : linear) terms.push_back({ids[t.column], t.value});
  std::vector<PairTerm> pairs;
  if (!quadratic.empty()) {
    const ArcEnv::ReadGuard guard(env);
    for (const MpsQuadraticTerm& q : quadratic) {
      // Quadratic entries carry names, not column numbers. Both lookups precede the zero test, so
      // a failed one refuses the model even for a coefficient of 0.
      Result<VarId> a = guard->lookup(q.first);
      if (!a) return std::unexpected(std::move(a.error()));
      Result<VarId> b = guard->lookup(q.second);
      if (!b) return std::unexpected(std::move(b.error()));
      if (q.value == 0.0) continue;
      // 0 and 1 equal their own squares, so an entry x x 3 in QCMATRIX adds 3 to the linear part.
      if (*a == *b && (*guard)[*a].vtype == Vtype::Binary) {
        terms.push_back({*a, q.value});
      } else {
        // Ordering the ids makes (5, 2) and (2, 5) the same pair (2, 5).
        pairs.push_back({std::min(*a, *b), std::max(*a, *b), q.value});
      }
    }
  }
  core::Linear l;
  l.add_terms(std::move(terms));
  std::optional<core::Quadratic> q;
  if (!pairs.empty()) {
    // Stable, so that entries of one pair keep their file order; the rounding of a floating-point
    // sum depends on it.
    std::ranges::stable_sort(pairs, [](const PairTerm& x, const PairTerm& y) {
      return x.row != y.row ? x.row < y.row : x.column < y.column;
    });
    q.emplace();
    for (const PairTerm& p : pairs) q->add(p.row, p.column, p.bias);
  }
  return Expression(env, offset, std::move(l), std::move(q));
}

// The parser puts just L, G and E rows among the constraints, so what remains here is E.
types::Comparator comparator_of(char type) {
  if (type == 'L') return types::Comparator::Le;
  if (type == 'G') return types::Comparator::Ge;
  return types::Comparator::Eq;
}

}  // namespace

Result<core::Model> build_model(ParsedMps parsed) {
  ArcEnv env;
  Result<std::vector<VarId>> ids = create_variables(parsed, env);
  if (!ids) return std::unexpected(std::move(ids.error()));
  std::vector<core::OneVarTerm> terms;

  // The objective row's right-hand side enters negated: an RHS of 10 gives the offset -10.
  Result<Expression> objective =
      sum_of(env, -parsed.objective_rhs, parsed.objective, parsed.quadratic_objective, *ids, terms);
  if (!objective) return std::unexpected(std::move(objective.error()));

  core::ConstraintCollection constraints;
  core::CancelPoll poll;
  for (MpsConstraintRow& row : parsed.constraint_rows) {
    // A row weighs in by its number of terms, so long rows count for more than short ones.
    if (poll.cancelled(1 + row.coefficients.size() + row.quadratic.size())) {
      return core::interrupted();
    }
    Result<core::Constraint> c =
        core::Constraint::create(sum_of(env, 0.0, row.coefficients, row.quadratic, *ids, terms),
                                 comparator_of(row.type), row.rhs, row.name);
    if (!c) return std::unexpected(std::move(c.error()));
    // The name is moved only now, after create has used it.
    if (Status ok = constraints.add_constraint(std::move(*c), std::move(row.name)); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
  }

  core::Model model = core::Model::with_env(std::move(parsed.name), parsed.sense, env);
  model.objective = std::move(*objective);
  model.constraints = std::move(constraints);
  return model;
}

}  // namespace zelkmodel::translate::mps::reader

namespace zelkmodel::translate {

Result<core::Model> MpsTranslator::translate(std::string_view text) {
  Result<ParsedMps> parsed = mps::reader::parse(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return mps::reader::build_model(std::move(*parsed));
}

}  // namespace zelkmodel::translate
