// working_expression_internal.hpp: an expression held in hash maps while many variables are
// substituted in it one after another, each substitution touching only the target's terms.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "zelkmodel/core/expression.hpp"
#include "zelkmodel/core/internal/flat_map.hpp"

namespace zelkmodel::transform::internal {

using core::internal::FlatMap;

/// The terms of an expression by key, with the quadratic partners of each variable, so that
/// `substitute` finds a target's terms without walking the others.
///
/// It keeps what the term walk shows (`core::TermWalk`: the non-zero terms, the higher-order
/// ones in order) equal to what a chain of `core::Expression::substitute` calls would show,
/// bit for bit. A substitution's result depends on nothing else, so the last substitution of
/// such a chain, run by `core::Expression::substitute` on `expression()`, gives exactly the
/// chain's result. Entries may hold 0.0 where the chain drops them (the walk skips both).
class WorkingExpression {
 public:
  /// The terms of `e` (entries holding 0.0 left out; the higher-order part kept whole).
  /// O(stored entries).
  explicit WorkingExpression(const core::Expression& e);

  /// The id of the expression's environment.
  [[nodiscard]] std::uint64_t env_id() const noexcept { return env_.id(); }

  /// Whether `substitute` can replace `target` by `replacement`: the replacement is an offset
  /// plus linear terms without the target, no higher-order entry holds the target, and no
  /// stored product pairs the target with a variable of the replacement (so that no term
  /// gets two contributions whose order would matter). O(replacement terms).
  [[nodiscard]] bool can_substitute(core::VarId target, const core::Expression& replacement) const;

  /// `core::Expression::substitute(target, replacement)` in place, for what the walk shows:
  /// the target's terms leave, and each one's product with the replacement (formed by the
  /// expression algebra, as the rebuild forms it) is added in walk order. Preconditions:
  /// `can_substitute`, and the replacement's variables and every stored one exist (the
  /// caller has checked them, as the rebuild does first). O(target's terms x replacement
  /// terms), expected.
  [[nodiscard]] Status substitute(core::VarId target, const core::Expression& replacement);

  /// An expression whose term walk is this one's: its environment, offset and non-zero
  /// entries, the higher-order part as it stands. O(n log n).
  [[nodiscard]] core::Expression expression() &&;

 private:
  // A quadratic entry's key: the row (the smaller id) in the high half, the column below.
  static std::uint64_t pair_key(core::VarId a, core::VarId b) noexcept {
    return a <= b ? (std::uint64_t{a} << 32) | b : (std::uint64_t{b} << 32) | a;
  }
  // Records that `a` and `b` share a quadratic entry (once per new entry).
  void link(core::VarId a, core::VarId b);
  // Removes the target's linear and quadratic entries and returns its non-zero terms in walk
  // order: the linear one first (partner `target` flagged by `linear`), then the products by
  // ascending partner.
  struct Touched {
    core::VarId partner;
    bool linear;
    double c;
  };
  [[nodiscard]] std::vector<Touched> take_terms(core::VarId target);
  // Add a contribution to one entry, creating it; a contribution of 0.0 is skipped.
  void add_linear(core::VarId id, double bias);
  void add_pair(core::VarId a, core::VarId b, double bias);
  // Adds the linear and quadratic entries of a product.
  void add_part(const core::Expression& part);

  core::ArcEnv env_;
  double offset_;
  FlatMap<core::VarId, double> linear_;
  FlatMap<std::uint64_t, double> quadratic_;
  // The quadratic partners of each variable as linked lists in one pool; links to entries
  // removed since stay and are skipped (a pair is looked up before it is used).
  struct Link {
    core::VarId partner;
    std::uint32_t next;
  };
  static constexpr std::uint32_t kEnd = UINT32_MAX;
  FlatMap<core::VarId, std::uint32_t> heads_;
  std::vector<Link> links_;
  std::optional<core::HigherOrder> higher_order_;
  FlatMap<core::VarId, bool> higher_order_ids_;  // every id some higher-order key holds
};

}  // namespace zelkmodel::transform::internal
