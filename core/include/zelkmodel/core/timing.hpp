// timing.hpp: when a run started and ended, and how long the QPU worked on it.
#pragma once

#include <chrono>
#include <optional>

#include "zelkmodel/error/result.hpp"

namespace zelkmodel::core {

/// A point of the system clock, in nanoseconds since the Unix epoch (either side of it).
using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

/// The run time of a piece of work, made by `Timer::stop` or rebuilt by a decoder.
struct Timing {
  TimePoint start;
  TimePoint end;
  /// QPU time in seconds, when the producer reported one.
  std::optional<double> qpu;

  /// end - start; `Internal` ("second time provided was later than self") when the end lies
  /// before the start, as it can when the system clock is set back during a run.
  [[nodiscard]] Result<std::chrono::nanoseconds> total() const;

  /// Equal start and end; qpu absent on both sides or present on both and equal as floats.
  friend bool operator==(const Timing&, const Timing&) = default;
};

}  // namespace zelkmodel::core
