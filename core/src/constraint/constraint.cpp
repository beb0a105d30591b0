/*
 * Builds, renames, evaluates and compares single constraints of the form left side, comparator,
 * number. `create` moves the constant part of the left side into `rhs`, and evaluation then
 * compares the left side's value with that `rhs`. `auto_name` records whether the name was
 * generated, and `set_name` clears it.
 */
#include "zelkmodel/core/constraint.hpp"

#include <atomic>
#include <cstdint>

#include "constraint/quoted_text.hpp"
#include "expression/debug_text.hpp"
#include "zelkmodel/core/env_match_cache.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::core {
namespace {

// Numbers the constraints created without a name, process-wide.
std::atomic<std::uint64_t> constraint_name_counter{0};

std::string_view comparator_word(Comparator c) noexcept {
  switch (c) {
    case Comparator::Eq:
      return "Eq";
    case Comparator::Le:
      return "Le";
    case Comparator::Ge:
      break;
  }
  return "Ge";
}

}  // namespace

Constraint::Constraint(Expression lhs_, double rhs_, Comparator comparator_, std::string name_,
                       bool auto_name_)
    : lhs(std::move(lhs_)),
      rhs(rhs_),
      comparator(comparator_),
      name(std::move(name_)),
      auto_name(auto_name_) {}

// The name is checked before `lhs`, so a bad name is reported even when the expression failed too.
// A number is drawn from the counter only after both pass.
Result<Constraint> Constraint::create(Result<Expression> lhs, Comparator comparator, double rhs,
                                      std::optional<std::string> name) {
  if (Status st = check_name(name); !st) return std::unexpected(std::move(st.error()));
  if (!lhs) return std::unexpected(std::move(lhs.error()));
  const double offset = lhs->offset();
  // x + 3 <= 5 is stored as x <= 2. The difference is 0 for a finite offset but NaN for an
  // infinite or NaN one, which therefore stays visible in the left side.
  lhs->set_offset(offset - offset);
  const double moved_rhs = rhs - offset;
  if (name) return Constraint(std::move(*lhs), moved_rhs, comparator, std::move(*name), false);
  std::string automatic = "c";
  // `fetch_add` returns the value before the increment, so the first automatic name is "c0" and
  // concurrent calls get different numbers.
  types::append_integer(automatic, constraint_name_counter.fetch_add(1));
  return Constraint(std::move(*lhs), moved_rhs, comparator, std::move(automatic), true);
}

Status Constraint::set_name(std::string new_name) {
  // A rejected name leaves both the old name and `auto_name` untouched.
  if (Status st = check_name(new_name); !st) return st;
  name = std::move(new_name);
  auto_name = false;
  return {};
}

Constraint Constraint::deep_clone(ArcEnv env) const {
  return Constraint(lhs.deep_clone(std::move(env)), rhs, comparator, name, auto_name);
}

Status Constraint::substitute(const VarRef& target, const Expression& replacement) {
  Result<Expression> substituted = lhs.substitute(target, replacement);
  if (!substituted) return std::unexpected(std::move(substituted.error()));
  lhs = std::move(*substituted);
  return {};
}

Result<bool> Constraint::evaluate_sample_quick(std::span<const double> sample) const {
  const Result<double> value = lhs.evaluate_sample_quick(sample);
  if (!value) return std::unexpected(value.error());
  return holds(*value);
}

// The comparison is exact, without tolerance: 0.1 + 0.2 does not satisfy Eq with 0.3. A NaN on
// either side makes all three comparators false.
bool Constraint::holds(double value) const noexcept {
  switch (comparator) {
    case Comparator::Eq:
      return value == rhs;
    case Comparator::Le:
      return value <= rhs;
    case Comparator::Ge:
      break;
  }
  return value >= rhs;
}

// The name counts here, but `auto_name` does not.
bool operator==(const Constraint& a, const Constraint& b) {
  return a.lhs == b.lhs && a.rhs == b.rhs && a.comparator == b.comparator && a.name == b.name;
}

bool Constraint::equal_contents(const Constraint& other) const {
  EnvMatchCache envs;
  return equal_contents(other, envs);
}

// Names are left out, so constraints that differ only in name are equal by content.
bool Constraint::equal_contents(const Constraint& other, EnvMatchCache& envs) const {
  return lhs.equal_contents(other.lhs, envs) && rhs == other.rhs && comparator == other.comparator;
}

std::string Constraint::debug(bool multiline) const {
  return internal::debug_record("Constraint",
                                {{"lhs", lhs.debug(multiline)},
                                 {"rhs", internal::debug_number(rhs)},
                                 {"comparator", std::string(comparator_word(comparator))},
                                 {"name", internal::quoted_text(name)},
                                 {"auto_name", auto_name ? "true" : "false"}},
                                multiline);
}

}  // namespace zelkmodel::core
