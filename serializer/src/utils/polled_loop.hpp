// polled_loop.hpp: a loop over many small steps that asks the cancellation check between
// blocks of them, not at each one.
#pragma once

#include <algorithm>
#include <cstddef>

#include "zelkmodel/core/cancel.hpp"

namespace zelkmodel::serializer::internal {

/// Calls `step(i)` for i from 0 up to `n`, in order, counting one unit of `poll` per step and
/// asking it before each block of `core::kCancelPollSteps`. False, having stopped, when it
/// answered stop.
template <class Step>
[[nodiscard]] bool polled_loop(std::size_t n, core::CancelPoll& poll, Step&& step) {
  for (std::size_t at = 0; at < n;) {
    const std::size_t end = at + std::min<std::size_t>(core::kCancelPollSteps, n - at);
    if (poll.cancelled(end - at)) return false;
    for (; at < end; ++at) step(at);
  }
  return true;
}

}  // namespace zelkmodel::serializer::internal
