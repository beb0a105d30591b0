/*
 * Replaces each bounded integer variable by its lower bound plus a weighted sum of new binary
 * variables, and rebuilds the integer columns from the binary ones afterwards. run checks the
 * bounds, creates the bits with the weights of their range and substitutes the sum into the model.
 * It records weights and offsets per integer variable in an IntegerToBinaryInfo. backwards needs
 * that record from the cache, adds up offset and weighted bits row by row, and finally merges
 * rows.
 */
#include "zelkmodel/transform/passes/integer_to_binary_pass.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <utility>

#include "passes/merge_rows_internal.hpp"
#include "passes/model_substitution_internal.hpp"
#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/core/ops/vref.hpp"
#include "zelkmodel/error/bounded_quote.hpp"
#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::transform {
namespace {

using Scope = internal::ModelSubstitution::Scope;

constexpr std::uint64_t kMaxRange = std::uint64_t{1} << 62;  // exclusive

struct IntegerVariable {
  core::VarId id;
  std::string name;
  core::Bounds bounds;
};

// An integer variable equals `offset` plus a value between 0 and `range`, both ends included.
struct Expansion {
  std::int64_t offset;
  std::uint64_t range;
};

ZelkModelError bounds_error(const std::string& name, std::string_view what) {
  return ZelkModelError(ErrorKind::Internal,
                        "Integer variable '" + error::quote(name) + "' " + std::string(what));
}

// The offset and range of `v`; bounds that would overflow a conversion to an integer, or the
// weights, are refused first.
Result<Expansion> expansion_of(const IntegerVariable& v) {
  const bool lower = v.bounds.lower.is_bounded();
  const bool upper = v.bounds.upper.is_bounded();
  if (!lower || !upper) {
    const char* side = !lower && !upper ? "lower and upper" : (!lower ? "lower" : "upper");
    return std::unexpected(
        bounds_error(v.name, "cannot be unbounded at " + std::string(side) + " for this pass."));
  }
  const double l = v.bounds.lower.value();
  const double u = v.bounds.upper.value();
  // A NaN bound makes this comparison false and passes on to the isfinite test below.
  if (u < l) {
    return std::unexpected(bounds_error(v.name, "has an upper bound below its lower bound."));
  }
  constexpr double kTwo63 = 9223372036854775808.0;
  const bool whole =
      std::isfinite(l) && std::isfinite(u) && l == std::floor(l) && u == std::floor(u);
  // The limits are uneven because -2^63 fits a signed 64-bit integer and 2^63 does not. Fractional
  // bounds are refused too, not rounded.
  if (!whole || l < -kTwo63 || u >= kTwo63) {
    return std::unexpected(bounds_error(v.name, "has bounds this pass cannot expand."));
  }
  const auto lo = static_cast<std::int64_t>(l);
  const auto hi = static_cast<std::int64_t>(u);
  // hi >= lo, so the wrapping difference is the exact range.
  const std::uint64_t range = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
  if (range >= kMaxRange) {
    return std::unexpected(bounds_error(v.name, "has bounds this pass cannot expand."));
  }
  return Expansion{lo, range};
}

// Copies the names, since the guard is released on return and run inserts variables afterwards.
std::vector<IntegerVariable> integer_variables(const core::ArcEnv& env) {
  std::vector<IntegerVariable> out;
  const core::ArcEnv::ReadGuard guard = env.read();
  const std::span<const core::VarId> ids = guard->ids();
  const std::span<const core::Variable> records = guard->records();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (records[i].vtype == types::Vtype::Integer) {
      out.push_back({ids[i], records[i].name.str(), records[i].bounds});
    }
  }
  return out;
}

// Creates the binary variables of `v` and returns offset + sum of weight x binary.
Result<core::Expression> expand(const core::ArcEnv& env, internal::ModelSubstitution& work,
                                const IntegerVariable& v, const Expansion& ex,
                                IntegerToBinaryInfo::NameMap<std::uint64_t>& bits) {
  core::Expression value(env, static_cast<double>(ex.offset));
  // Equal bounds fix the variable, so it becomes a constant without bits. Its entry in the info
  // still exists with an empty map, and backwards fills its column from the offset alone.
  if (ex.range == 0) return value;
  const std::vector<std::uint64_t> weights = IntegerToBinaryPass::weights(ex.range);
  for (std::size_t i = 0; i < weights.size(); ++i) {
    // The index counts from zero, so "n" gets "n_b0", "n_b1" and so on. If a name cannot be
    // inserted, the error ends the pass; there is no fallback name.
    std::string name = v.name + "_b" + std::to_string(i);
    Result<core::VarRef> bit = work.insert(name, types::Vtype::Binary, std::nullopt);
    if (!bit) return std::unexpected(std::move(bit.error()));
    Result<core::Expression> term = core::ops::vref::mul(*bit, static_cast<double>(weights[i]));
    if (!term) return std::unexpected(std::move(term.error()));
    if (Status st = value.add_assign(std::move(*term)); !st) return std::unexpected(st.error());
    bits.emplace(std::move(name), weights[i]);
  }
  return value;
}

}  // namespace

// Weights whose subset sums cover exactly 0 to `range`. The first k are powers of two reaching 2^k
// - 1, and the last one makes the total equal `range`. For 10, k is 3 and the weights are 1, 2, 4
// and 10 - 8 + 1 = 3, which sum to 10.
std::vector<std::uint64_t> IntegerToBinaryPass::weights(std::uint64_t range) {
  // Zero would give k = -1 and an invalid shift, so expand returns before asking for weights of an
  // empty range.
  if (range == 0 || range >= kMaxRange) error::internal_fault("no weights for this range");
  const int k = std::bit_width(range) - 1;
  std::vector<std::uint64_t> out;
  out.reserve(static_cast<std::size_t>(k) + 1);
  for (int i = 0; i < k; ++i) out.push_back(std::uint64_t{1} << i);
  // At most 2^k, so it leaves no gap above the sums of the smaller weights. For a range of 1 it is
  // the single weight 1.
  out.push_back(range - (std::uint64_t{1} << k) + 1);
  return out;
}

Result<TransformationOutcome> IntegerToBinaryPass::run(core::Model model,
                                                       const AnalysisCache&) const {
  const core::ArcEnv env = model.env();
  const std::vector<IntegerVariable> integers = integer_variables(env);
  if (integers.empty()) {
    return TransformationOutcome{std::move(model), std::nullopt, ActionType::DidNothing};
  }
  IntegerToBinaryInfo info;
  internal::ModelSubstitution work(std::move(model));
  core::CancelPoll poll;
  for (std::size_t k = 0; k < integers.size(); ++k) {
    const IntegerVariable& v = integers[k];
    const Result<Expansion> ex = expansion_of(v);
    if (!ex) return std::unexpected(ex.error());
    // Each bit is a new variable, a term, and its share of the substitution.
    if (poll.cancelled(1 + 4 * static_cast<std::uint64_t>(std::bit_width(ex->range)))) {
      return core::interrupted();
    }
    IntegerToBinaryInfo::NameMap<std::uint64_t> bits;
    const Result<core::Expression> value = expand(env, work, v, *ex, bits);
    if (!value) return std::unexpected(value.error());
    // The last integer variable closes the series of substitutions with Scope::Everywhere; the
    // earlier ones use Scope::Holders.
    const Scope scope = k + 1 == integers.size() ? Scope::Everywhere : Scope::Holders;
    if (Status st = work.substitute(core::VarRef(env, v.id), *value, scope); !st) {
      return std::unexpected(std::move(st.error()));
    }
    // Both maps are filled under the same name, which backwards relies on when it looks up the
    // offset of an expansion.
    info.varmap.emplace(v.name, std::move(bits));
    info.offsetmap.emplace(v.name, ex->offset);
  }
  return TransformationOutcome{std::move(work).finish(), std::move(info), ActionType::DidTransform};
}

Result<core::Solution> IntegerToBinaryPass::backwards(core::Solution solution,
                                                      const AnalysisCache& cache) const {
  const AnalysisCacheElement* entry = cache.get("integer-to-binary");
  const auto* info = entry != nullptr ? std::get_if<IntegerToBinaryInfo>(entry) : nullptr;
  if (info == nullptr) return solution;
  std::vector<std::string> spent;
  for (const auto& [integer, bits] : info->varmap) {
    for (const auto& bit : bits) {
      // All bit columns are looked for before any is removed, so a missing one is reported before
      // the solution has been changed.
      if (!solution.columns().contains(bit.first)) {
        return std::unexpected(pass_error("solution has no column for binary variable '" +
                                          error::quote(bit.first) + "' of integer variable '" +
                                          error::quote(integer) + "'."));
      }
      spent.push_back(bit.first);
    }
  }
  // Read while the binary columns are still in place, because the value buffer must match their
  // length.
  const std::size_t rows = solution.num_rows();
  // The binary columns leave first, in one pass: they never share a name with an integer
  // one, so the integer columns come after the columns that stay, as they would otherwise.
  std::vector<std::optional<core::Column>> taken = solution.remove_cols(spent);
  std::vector<double> values(rows);
  // Position in `taken`. The loop below walks the maps in the same nested order that filled
  // `spent`, so each column meets its own weight; changing one walk alone would mix them up.
  std::size_t next = 0;
  core::CancelPoll poll;
  for (const auto& [integer, bits] : info->varmap) {
    if (poll.cancelled((1 + bits.size()) * (1 + rows))) return core::interrupted();
    const auto offset = info->offsetmap.find(integer);
    if (offset == info->offsetmap.end()) error::internal_fault("an expansion without offset");
    // The buffer is shared by all integer variables, so each starts over from its offset. With
    // offset -3, weights 1, 2, 4, 3 and bits 1, 0, 1, 0, a row gives -3 + 1 + 4 = 2.
    std::ranges::fill(values, static_cast<double>(offset->second));
    for (const auto& [name, weight] : bits) {
      std::optional<core::Column>& column = taken[next++];
      if (!column) error::internal_fault("a binary column taken twice");
      const auto w = static_cast<double>(weight);
      column->visit_stored([&](auto bit) {
        for (std::size_t r = 0; r < rows; ++r) values[r] += w * static_cast<double>(bit[r]);
      });
      // Its storage is released now, for the integer columns to reuse.
      column.reset();
    }
    if (!solution.add_integer(integer, values)) {
      error::internal_fault(
          "adding this column in the IntegerToBinaryPass.backwards must be possible.");
    }
  }
  // Different bit patterns can stand for the same integer: with weights 1, 2, 4, 3 the value 3 is
  // either 1 + 2 or the last bit alone. Rows that were distinct before may now be equal and are
  // merged.
  if (Status st = internal::merge_rows(solution); !st) {
    return std::unexpected(std::move(st.error()));
  }
  return solution;
}

}  // namespace zelkmodel::transform
