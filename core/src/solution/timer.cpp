#include "zelkmodel/core/timer.hpp"

namespace zelkmodel::core {
namespace {

TimePoint now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

}  // namespace

Timer Timer::start() { return Timer(now()); }

Timing Timer::stop() const { return Timing{start_, now(), std::nullopt}; }

}  // namespace zelkmodel::core
