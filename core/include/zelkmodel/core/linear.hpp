// linear.hpp: the linear terms of an expression, one coefficient per variable id.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <utility>

#include "zelkmodel/core/neighborhood.hpp"

namespace zelkmodel::core {

/// Linear coefficients in one id-sorted `Neighborhood` (`biases`), each id at most once.
///
/// Zero and NaN rules: `add` and the merges ignore coefficients equal to 0.0; a sum that
/// reaches 0.0 stays stored (x - x keeps x with 0.0); `for_vars` keeps zero coefficients of two
/// different ids; NaN is stored like any value. Equality is strict: a stored 0.0 differs from
/// an absent entry.
///
/// Invalidation: as `Neighborhood`. Iteration is in ascending id order.
class Linear {
 public:
  Linear() = default;

  /// (id, bias), or empty when `bias` is 0.0.
  [[nodiscard]] static Linear for_var(VarId id, double bias);
  /// Equal ids: one entry with the sum, or empty when the sum is 0.0. Different ids: both
  /// entries in ascending id order, zeros included.
  [[nodiscard]] static Linear for_vars(VarId a, double bias_a, VarId b, double bias_b);

  /// Adds one term; see `Neighborhood::add`. Amortised O(1) for ascending ids, amortised
  /// O(log n) in any order.
  void add(VarId id, double bias) { biases_.add(id, bias); }
  /// Adds many terms at once; see `Neighborhood::add_terms`. O(m + n).
  void add_terms(std::span<const OneVarTerm> terms) { biases_.add_terms(terms); }
  /// As above, the terms' buffer reused (left in an unspecified state).
  void add_terms(std::vector<OneVarTerm>&& terms) { biases_.add_terms(std::move(terms)); }
  [[nodiscard]] Neighborhood::const_iterator begin() const { return biases_.begin(); }
  /// The entries.
  [[nodiscard]] const Neighborhood& biases() const noexcept { return biases_; }
  /// The entries, for the raw builders of `Neighborhood`; the caller keeps the order.
  [[nodiscard]] Neighborhood& biases() noexcept { return biases_; }
  /// Whether there are no entries (entries holding 0.0 count).
  [[nodiscard]] bool empty() const noexcept { return biases_.empty(); }
  [[nodiscard]] Neighborhood::const_iterator end() const { return biases_.end(); }
  /// The coefficient of `id`, `kDefaultBias` when absent. O(log n).
  [[nodiscard]] double index(VarId id) const { return biases_.index(id); }
  /// The coefficient of `id`, inserted in order with 0.0 when absent.
  [[nodiscard]] double& index_mut(VarId id) { return biases_.index_mut(id); }
  /// Whether no coefficient differs from 0.0.
  [[nodiscard]] bool is_zero() const { return biases_.is_zero(); }
  /// Heap bytes held.
  [[nodiscard]] std::size_t nbytes() const { return biases_.nbytes(); }
  /// Flips the sign of every coefficient; keeps every entry.
  void negate() { biases_.negate(); }
  /// Number of entries.
  [[nodiscard]] std::size_t size() const { return biases_.size(); }

  /// Adds each entry of `other` whose coefficient is not 0.0, in one merge pass.
  Linear& operator+=(const Linear& other) {
    biases_ += other.biases_;
    return *this;
  }
  Linear& operator+=(Linear&& other) {
    biases_ += std::move(other.biases_);
    return *this;
  }
  /// Adds each entry of `other` negated, with the zero rule of `+=`.
  Linear& operator-=(const Linear& other) {
    biases_ -= other.biases_;
    return *this;
  }
  /// Multiplies every coefficient; a factor equal to 0.0 empties the store.
  Linear& operator*=(double factor) {
    biases_ *= factor;
    return *this;
  }
  friend Linear operator*(Linear l, double factor) { return std::move(l *= factor); }
  friend Linear operator-(Linear l) {
    l.negate();
    return l;
  }
  /// Same length and, position by position, equal ids and coefficients.
  friend bool operator==(const Linear&, const Linear&) = default;

  /// Debug text: "Linear { biases: Neighborhood([...]) }".
  [[nodiscard]] std::string debug(bool multiline = false) const;

 private:
  Neighborhood biases_;
};

}  // namespace zelkmodel::core
