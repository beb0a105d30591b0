// Read-only summaries of a solution's energies, feasibility and constraint results.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::core {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kEpsilon = 2.220446049250313e-16;

// A signed integer whose order is the total order of floats: -NaN < -inf < ... < -0.0 <
// +0.0 < ... < +inf < +NaN. Applying it twice gives the bits back.
std::int64_t total_order_key(double x) noexcept {
  const auto bits = std::bit_cast<std::int64_t>(x);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

double from_total_order_key(std::int64_t key) noexcept {
  return std::bit_cast<double>(total_order_key(std::bit_cast<double>(key)));
}

Result<const std::vector<double>*> selected_list(const Solution& s,
                                                 std::optional<ValueSource> source) {
  const ValueSource src = source.value_or(ValueSource::Obj);
  const std::optional<std::vector<double>>& list =
      src == ValueSource::Raw ? s.raw_energies() : s.obj_values();
  if (!list) {
    return fail(ErrorKind::Computation, "Field '" + std::string(text(src)) + "' not evaluated.");
  }
  return &*list;
}

// The mean of the selected list's values over the rows that have both a value and a count,
// each weighted by `weight(count, value)`; NaN without such rows.
template <class Weight>
Result<double> weighted_mean(const Solution& s, std::optional<ValueSource> source, Weight weight) {
  Result<const std::vector<double>*> list = selected_list(s, source);
  if (!list) return std::unexpected(std::move(list.error()));
  const std::vector<double>& v = **list;
  const std::vector<std::uint64_t>& counts = s.counts();
  const std::size_t n = std::min(counts.size(), v.size());
  if (n == 0) return kNaN;
  double weights = 0.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = weight(static_cast<double>(counts[i]), v[i]);
    weights += w;
    sum += w * v[i];
  }
  return sum / weights;
}

ZelkModelError bad_argument(std::string_view text_before, double value) {
  std::string msg(text_before);
  types::append_number(msg, value);
  return ZelkModelError(ErrorKind::Computation, std::move(msg));
}

}  // namespace

Result<double> Solution::expectation_value(std::optional<ValueSource> source) const {
  return weighted_mean(*this, source, [](double count, double /*value*/) { return count; });
}

Result<double> Solution::feasibility_ratio() const {
  if (!feasible_) return fail(ErrorKind::Computation, "feasible is not set.");
  const std::size_t n = std::min(counts_.size(), feasible_->size());
  std::uint64_t total = 0;
  std::uint64_t good = 0;
  for (std::size_t i = 0; i < n; ++i) {
    total += counts_[i];
    if ((*feasible_)[i]) good += counts_[i];
  }
  if (total == 0) return kNaN;
  return static_cast<double>(good) / static_cast<double>(total);
}

Result<double> Solution::temperature_weighted(double beta,
                                              std::optional<ValueSource> source) const {
  if (!std::isfinite(beta) || beta < 0.0) {
    return std::unexpected(bad_argument("beta needs to be >= 0, is ", beta));
  }
  return weighted_mean(*this, source, [beta](double count, double value) {
    return count * std::exp(value * -beta);
  });
}

Result<double> Solution::cvar(double alpha, std::optional<ValueSource> source) const {
  if (!(alpha > 0.0 && alpha <= 1.0)) {
    return std::unexpected(bad_argument("alpha not in (0, 1], is ", alpha));
  }
  Result<const std::vector<double>*> list = selected_list(*this, source);
  if (!list) return std::unexpected(std::move(list.error()));
  const std::vector<double>& v = **list;
  const auto k = static_cast<std::size_t>(std::ceil(alpha * static_cast<double>(v.size())));
  if (k == 0) return kNaN;  // an empty list: nothing to average

  std::vector<std::int64_t> keys(v.size());
  std::ranges::transform(v, keys.begin(), total_order_key);
  const auto kth = keys.begin() + static_cast<std::ptrdiff_t>(k);
  if (kth != keys.end()) std::nth_element(keys.begin(), kth, keys.end());
  double sum = -0.0;
  for (auto it = keys.begin(); it != kth; ++it) sum += from_total_order_key(*it);
  return (1.0 / static_cast<double>(k)) * sum;
}

Result<std::string> Solution::highest_constraint_violations() const {
  if (constraints_.empty()) return fail(ErrorKind::Computation, "constraints is not set.");
  const std::string* worst = nullptr;
  std::size_t worst_count = 0;
  for (const auto& [name, flags] : constraints_) {
    const auto violations = static_cast<std::size_t>(std::ranges::count(flags, false));
    if (worst == nullptr || violations >= worst_count) {
      worst = &name;
      worst_count = violations;
    }
  }
  return *worst;
}

std::optional<std::vector<ResultView>> Solution::best() const {
  if (!obj_values_ || !feasible_) return std::nullopt;
  const std::vector<double>& v = *obj_values_;
  const std::vector<bool>& ok = *feasible_;
  const std::size_t n = std::min(v.size(), ok.size());

  // Minimize keeps the first of equal smallest values, Maximize the last of equal largest.
  std::optional<std::int64_t> best_key;
  for (std::size_t i = 0; i < n; ++i) {
    if (!ok[i]) continue;
    const std::int64_t key = total_order_key(v[i]);
    if (!best_key || (sense_ == Sense::Minimize ? key < *best_key : key >= *best_key)) {
      best_key = key;
    }
  }
  if (!best_key) return std::nullopt;

  const double b = from_total_order_key(*best_key);
  std::vector<ResultView> rows;
  for (std::size_t i = 0; i < n; ++i) {
    if (!ok[i]) continue;
    // An infinite difference would pass the relative test (inf <= inf) and make an infinite
    // value "as good as" a finite best, or the reverse; like NaN it passes neither test.
    const double diff = std::abs(v[i] - b);
    if (!std::isfinite(diff)) continue;
    if (diff <= kEpsilon || diff <= std::fmax(std::abs(v[i]), std::abs(b)) * kEpsilon) {
      rows.emplace_back(*this, i);
    }
  }
  return rows;
}

}  // namespace zelkmodel::core
