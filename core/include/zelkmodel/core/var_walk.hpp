// var_walk.hpp: the walk over the distinct variables of an expression.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <unordered_set>

#include "zelkmodel/core/internal/keyed_hash.hpp"
#include "zelkmodel/core/var_ref.hpp"

namespace zelkmodel::core {

class Expression;

namespace internal {

/// The ids `for_each_stored_id` (stored_ids.hpp) passes, in its order, one at a time: the
/// resumable form that the lazy walks need.
class StoredIds {
 public:
  explicit StoredIds(const Expression& expr) noexcept : expr_(&expr) {}
  /// The next id, or nullopt at the end.
  [[nodiscard]] std::optional<VarId> next();
  /// Whether the id last returned came from the linear store (whose ids are unique).
  [[nodiscard]] bool in_linear() const noexcept { return phase_ == Phase::Linear; }

 private:
  enum class Phase : unsigned char { Linear, Quadratic, HigherOrder, Done };
  const Expression* expr_;
  Phase phase_ = Phase::Linear;
  std::size_t outer_ = 0;
  std::size_t inner_ = 0;
  bool row_passed_ = false;  // the current quadratic row's id was returned
};

/// `StoredIds` with each id passed only at its first occurrence.
class FirstIds {
 public:
  explicit FirstIds(const Expression& expr) noexcept : expr_(&expr), ids_(expr) {}
  [[nodiscard]] std::optional<VarId> next();

 private:
  const Expression* expr_;
  StoredIds ids_;
  std::unordered_set<VarId, IdHash> seen_;  // ids met outside the linear store
};

}  // namespace internal

/// The distinct variables of an expression in the order of `for_each_stored_id`, each
/// at its first occurrence, whatever its coefficients. Inverted twins are skipped, and so are
/// ids whose variable was removed from the environment: a removed variable is absent.
/// Lazy and single-pass: each id that passes the first-occurrence test is looked up once
/// under the environment's read lock, which is not held between steps. The expression must
/// not change while a walk is in use.
class VarWalk {
 public:
  class iterator {
   public:
    using value_type = VarRef;
    using difference_type = std::ptrdiff_t;
    const VarRef& operator*() const noexcept { return *current_; }
    const VarRef* operator->() const noexcept { return &*current_; }
    iterator& operator++() {
      advance();
      return *this;
    }
    void operator++(int) { advance(); }
    friend bool operator==(const iterator& it, std::default_sentinel_t) noexcept {
      return !it.current_.has_value();
    }

   private:
    friend class VarWalk;
    explicit iterator(const Expression& expr);
    void advance();
    const Expression* expr_;
    internal::FirstIds ids_;
    std::optional<VarRef> current_;
  };

  explicit VarWalk(const Expression& expr) noexcept : expr_(&expr) {}
  [[nodiscard]] iterator begin() const { return iterator(*expr_); }
  [[nodiscard]] std::default_sentinel_t end() const noexcept { return {}; }
  /// The largest id the walk yields, or `init` when that is larger or nothing is yielded.
  [[nodiscard]] VarId fold_max_id(VarId init) const;

 private:
  const Expression* expr_;
};

}  // namespace zelkmodel::core
