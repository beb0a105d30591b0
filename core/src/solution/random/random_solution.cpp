// Solutions of uniformly drawn rows.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "solution/element_conversion.hpp"
#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/core/chacha_rng.hpp"
#include "zelkmodel/core/solution.hpp"
#include "zelkmodel/core/timer.hpp"
#include "zelkmodel/core/var_ref.hpp"

namespace zelkmodel::core {
namespace {

// `__extension__` keeps pedantic builds from warning about the non-standard 128-bit type.
__extension__ using Uint128 = unsigned __int128;

// A uniform integer in [0, range), unbiased (multiply-and-reject). Precondition: range > 0.
std::uint64_t below(ChaChaRng& rng, std::uint64_t range) noexcept {
  // The high 64 bits of the product are the result, and the low 64 bits decide whether the draw is
  // rejected.
  Uint128 m = static_cast<Uint128>(rng.next_u64()) * range;
  auto low = static_cast<std::uint64_t>(m);
  if (low < range) {
    // `0 - range` wraps to 2^64 - range, so this is 2^64 mod range: for range 3 it is 1, and only
    // a low half of 0 is redrawn. As the threshold is below `range`, a low half of at least
    // `range` can skip the division.
    const std::uint64_t threshold = (0 - range) % range;
    while (low < threshold) {
      m = static_cast<Uint128>(rng.next_u64()) * range;
      low = static_cast<std::uint64_t>(m);
    }
  }
  return static_cast<std::uint64_t>(m >> 64);
}

// An integer bound side, truncated; unbounded sides are the ends of the i64 range.
Result<std::int64_t> integer_side(const Bound& side, std::int64_t unbounded) {
  if (!side.is_bounded()) return unbounded;
  const double x = side.value();
  // Written as a negated range test so that NaN fails too. The upper end is exclusive because 2^63
  // doesn't fit in an i64, while -2^63 does.
  if (!(x >= -internal::kTwo63 && x < internal::kTwo63))
    return fail(ErrorKind::RandomSampling, "unexpected bounds.");
  return static_cast<std::int64_t>(x);
}

Result<std::vector<double>> draw_integers(ChaChaRng& rng, const Bounds& bounds, std::size_t n) {
  const Result<std::int64_t> lo =
      integer_side(bounds.lower, std::numeric_limits<std::int64_t>::min());
  if (!lo) return std::unexpected(lo.error());
  const Result<std::int64_t> hi =
      integer_side(bounds.upper, std::numeric_limits<std::int64_t>::max());
  if (!hi) return std::unexpected(hi.error());
  if (*lo > *hi) return std::unexpected(error::empty_range_error());

  // Subtracting as unsigned avoids signed overflow on wide ranges: -5 to 10 gives 15, meaning 16
  // possible values.
  const std::uint64_t width = static_cast<std::uint64_t>(*hi) - static_cast<std::uint64_t>(*lo);
  std::vector<double> values(n);
  for (double& v : values) {
    // On the full i64 range `width + 1` would wrap to 0 and break the precondition of `below`;
    // there every 64-bit word is a valid offset already.
    const std::uint64_t offset =
        width == std::numeric_limits<std::uint64_t>::max() ? rng.next_u64() : below(rng, width + 1);
    // The sum wraps as unsigned and is then read back as signed, so -5 plus offset 7 gives 2.
    v = static_cast<double>(static_cast<std::int64_t>(static_cast<std::uint64_t>(*lo) + offset));
  }
  return values;
}

Result<std::vector<double>> draw_reals(ChaChaRng& rng, const Bounds& bounds, std::size_t n) {
  // An unbounded side becomes the largest finite double of its sign, which the width check below
  // may still refuse.
  const double lo =
      bounds.lower.is_bounded() ? bounds.lower.value() : -std::numeric_limits<double>::max();
  const double hi =
      bounds.upper.is_bounded() ? bounds.upper.value() : std::numeric_limits<double>::max();
  // The negation also rejects NaN. Equal bounds pass, and every draw then returns that one value.
  if (!(lo <= hi)) return std::unexpected(error::empty_range_error());
  const double width = hi - lo;
  // The width must stay finite with a little headroom. With both sides unbounded `hi - lo` is
  // already infinite; from 0 with no upper bound it is finite, but the division overflows, so both
  // cases fail.
  if (!std::isfinite(width / (1.0 - 0x1p-52))) {
    return std::unexpected(error::non_finite_range_error());
  }

  std::vector<double> values(n);
  for (double& v : values) {
    // 53 random bits spread over [0, 1], both ends included.
    const double u = static_cast<double>(rng.next_u64() >> 11) / 9007199254740991.0;
    // Rounding in the sum can land just past `hi`, so the clamp keeps each value within the
    // bounds.
    v = std::clamp(lo + u * width, lo, hi);
  }
  return values;
}

std::vector<std::uint8_t> draw_binaries(ChaChaRng& rng, std::size_t n) {
  std::vector<std::uint8_t> values(n);
  // Each value uses one 32-bit word and keeps its top bit, giving 0 or 1 with equal chance.
  for (std::uint8_t& v : values) v = static_cast<std::uint8_t>(rng.next_u32() >> 31);
  return values;
}

std::vector<std::int8_t> draw_spins(ChaChaRng& rng, std::size_t n) {
  std::vector<std::int8_t> values(n);
  // The same top bit as for binaries, with 1 read as +1 and 0 as -1.
  for (std::int8_t& v : values) v = (rng.next_u32() >> 31) != 0 ? 1 : -1;
  return values;
}

// Stops with std::bad_alloc, reported as running out of memory, when `n` rows of the widest
// list cannot exist at all: the vectors would refuse them as an internal fault.
void check_rows(std::size_t n) {
  if (n > std::vector<double>().max_size()) throw std::bad_alloc();
}

}  // namespace

// The `n` values of one variable, drawn in order.
Result<Column> Solution::draw_column(ChaChaRng& rng, const VarRef& var, Vtype vtype,
                                     std::size_t n) {
  // Binary and Spin need no bounds, so those are fetched only afterwards. Any type other than
  // Integer is drawn as a real from there on, so the caller has to filter out InvertedBinary
  // first.
  if (vtype == Vtype::Binary) return Column::of<std::uint8_t>(draw_binaries(rng, n));
  if (vtype == Vtype::Spin) return Column::of<std::int8_t>(draw_spins(rng, n));
  const Result<Bounds> bounds = var.bounds();
  if (!bounds) return std::unexpected(bounds.error());
  Result<std::vector<double>> values =
      vtype == Vtype::Integer ? draw_integers(rng, *bounds, n) : draw_reals(rng, *bounds, n);
  if (!values) return std::unexpected(std::move(values.error()));
  return vtype == Vtype::Integer ? Column::of<std::int64_t>(std::move(*values))
                                 : Column::of<double>(std::move(*values));
}

// Draws one column per variable, all from a single generator in the order of `env.vars()`. With a
// fixed seed, adding or reordering variables therefore changes the columns drawn after that point.
Result<Solution> Solution::from_random(std::size_t n, std::optional<std::uint64_t> seed,
                                       const ArcEnv& env, std::optional<Sense> sense) {
  // Runs first, so an impossible row count stops before any entropy is read or column allocated.
  check_rows(n);
  const Timer timer = Timer::start();
  ChaChaRng rng = seed ? ChaChaRng::from_seed(*seed) : ChaChaRng::from_entropy();
  Solution s = Solution::with_sense(sense.value_or(Sense::Minimize));
  CancelPoll poll;
  for (const VarRef& var : env.vars()) {
    if (poll.cancelled(n)) return interrupted();
    Result<std::string> name = var.name();
    if (!name) return std::unexpected(std::move(name.error()));
    const Result<Vtype> vtype = var.vtype();
    if (!vtype) return std::unexpected(vtype.error());
    // Skipped before drawing, so such a variable gets no column and uses up no random words.
    if (*vtype == Vtype::InvertedBinary) continue;
    Result<Column> column = draw_column(rng, var, *vtype, n);
    if (!column) return std::unexpected(std::move(column.error()));
    s.columns_.emplace(std::move(*name), std::move(*column));
  }

  // Each drawn row starts as one sample.
  s.counts_.assign(n, 1);
  // The timer stops before `aggregate`, so the recorded time covers the drawing alone.
  s.timing_ = timer.stop();
  if (Status st = s.aggregate(); !st) return std::unexpected(st.error());
  return s;
}

}  // namespace zelkmodel::core
