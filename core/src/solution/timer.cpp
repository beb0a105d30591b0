/*
 * Takes wall-clock time points in nanoseconds; stopping reads the clock but leaves the timer
 * unchanged, so one start can give several timings.
 */
#include "zelkmodel/core/timer.hpp"

namespace zelkmodel::core {
namespace {

TimePoint now() {
  return TimePoint(std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch()));
}

}  // namespace

Timer Timer::start() { return Timer(now()); }

Timing Timer::stop() const { return Timing{start_, now(), std::nullopt}; }

}  // namespace zelkmodel::core
