// timing.hpp: when a run started and ended, and how long the QPU worked on it.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>

#include "zelkmodel/error/result.hpp"

namespace zelkmodel::core {

/// A point of the system clock: whole seconds since the Unix epoch (negative before it) and
/// the nanoseconds past that second. Any signed 64-bit count of seconds fits, so a time
/// decoded from stored seconds is held whole even where no calendar text can show it.
class TimePoint {
 public:
  /// The epoch.
  constexpr TimePoint() noexcept = default;
  /// The epoch plus `since_epoch`, which may be negative: TimePoint(std::chrono::seconds(5)).
  constexpr explicit TimePoint(std::chrono::nanoseconds since_epoch) noexcept {
    const std::int64_t ns = since_epoch.count();
    seconds_ = ns / kNanosPerSecond;
    std::int64_t rest = ns % kNanosPerSecond;
    if (rest < 0) {
      --seconds_;
      rest += kNanosPerSecond;
    }
    nanos_ = static_cast<std::uint32_t>(rest);
  }
  /// `seconds` after the epoch plus `nanos` ns. Precondition: `nanos` < 10^9.
  [[nodiscard]] static constexpr TimePoint from_parts(std::int64_t seconds,
                                                      std::uint32_t nanos) noexcept {
    TimePoint t;
    t.seconds_ = seconds;
    t.nanos_ = nanos;
    return t;
  }

  /// The whole seconds since the epoch, rounded towards minus infinity.
  [[nodiscard]] constexpr std::int64_t seconds() const noexcept { return seconds_; }
  /// The nanoseconds past `seconds()`, 0 to 999,999,999.
  [[nodiscard]] constexpr std::uint32_t nanos() const noexcept { return nanos_; }

  /// Earlier points compare less; equal when seconds and nanoseconds are.
  friend constexpr auto operator<=>(const TimePoint&, const TimePoint&) = default;

 private:
  static constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
  std::int64_t seconds_ = 0;
  std::uint32_t nanos_ = 0;
};

/// A length of time that is not negative: whole seconds and the nanoseconds past them (below
/// 10^9). Unsigned seconds hold the distance between any two time points.
struct Duration {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;

  friend constexpr bool operator==(const Duration&, const Duration&) = default;
};

/// The run time of a piece of work, made by `Timer::stop` or rebuilt by a decoder.
struct Timing {
  TimePoint start;
  TimePoint end;
  /// QPU time in seconds, when the producer reported one.
  std::optional<double> qpu;

  /// end - start; `Internal` ("second time provided was later than self") when the end lies
  /// before the start, as it can when the system clock is set back during a run.
  [[nodiscard]] Result<Duration> total() const;

  /// Equal start and end; qpu absent on both sides or present on both and equal as floats.
  friend bool operator==(const Timing&, const Timing&) = default;
};

}  // namespace zelkmodel::core
