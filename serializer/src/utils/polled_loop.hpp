// polled_loop.hpp: a loop over many small steps that asks the cancellation check between
// blocks of them, not at each one.
#pragma once

#include <algorithm>
#include <cstddef>

#include "zelkmodel/core/cancel.hpp"

namespace zelkmodel::serializer::internal {

/// Calls `block(from, to)` for consecutive ranges that cover 0 up to `n`, in order, each of
/// `core::kCancelPollSteps` steps (the last one fewer), counting one unit of `poll` per step
/// and asking it before each block. False, having stopped, when it answered stop. The block
/// runs its own plain loop, which the compiler keeps as tight as one without polling.
template <class Block>
[[nodiscard]] bool polled_blocks(std::size_t n, core::CancelPoll& poll, Block&& block) {
  for (std::size_t from = 0; from < n; from += core::kCancelPollSteps) {
    const std::size_t to = from + std::min<std::size_t>(core::kCancelPollSteps, n - from);
    if (poll.cancelled(to - from)) return false;
    block(from, to);
  }
  return true;
}

}  // namespace zelkmodel::serializer::internal
