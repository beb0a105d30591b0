// timer.hpp: measures a run into a `Timing`.
#pragma once

#include "zelkmodel/core/timing.hpp"

namespace zelkmodel::core {

/// Holds the time it was started at.
class Timer {
 public:
  /// A timer started now.
  [[nodiscard]] static Timer start();
  /// A new `Timing` from the start to now, without QPU time. The timer is unchanged and
  /// may be stopped again.
  [[nodiscard]] Timing stop() const;
  [[nodiscard]] TimePoint started_at() const noexcept { return start_; }

 private:
  explicit Timer(TimePoint start) : start_(start) {}
  TimePoint start_;
};

}  // namespace zelkmodel::core
