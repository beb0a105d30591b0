#include "zelkmodel/core/timing.hpp"

namespace zelkmodel::core {

Result<Duration> Timing::total() const {
  if (end < start) return fail(ErrorKind::Internal, "second time provided was later than self");
  // With end >= start the difference of the seconds lies in [0, 2^64), so the unsigned
  // wrap-around yields it exactly.
  const std::uint64_t seconds =
      static_cast<std::uint64_t>(end.seconds()) - static_cast<std::uint64_t>(start.seconds());
  if (end.nanos() >= start.nanos()) return Duration{seconds, end.nanos() - start.nanos()};
  return Duration{seconds - 1, end.nanos() + 1'000'000'000 - start.nanos()};
}

}  // namespace zelkmodel::core
