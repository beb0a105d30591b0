// env_growth_notes.hpp: the hook through which an environment notes its growth for the
// watches of env_growth_watch.hpp.
#pragma once

#include <atomic>
#include <cstdint>

namespace zelkmodel::core::internal {

/// How many `EnvGrowthWatch`es live; in a child of fork, those of the forking thread.
extern std::atomic<std::uint32_t> env_growth_watches;

/// Notes environment `id` in the log of the watches. Only called while watches live.
void log_env_growth(std::uint64_t id) noexcept;

/// Notes that environment `id` gained a variable, when a watch lives; one relaxed load when
/// none does.
inline void note_env_growth(std::uint64_t id) noexcept {
  if (env_growth_watches.load(std::memory_order_relaxed) != 0) [[unlikely]] {
    log_env_growth(id);
  }
}

}  // namespace zelkmodel::core::internal
