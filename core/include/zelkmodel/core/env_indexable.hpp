// env_indexable.hpp: operands that belong to an environment.
#pragma once

#include <concepts>
#include <cstdint>

namespace zelkmodel::core {

/// Anything whose `env_id()` names the environment it lives in (`VarRef`, `Expression`).
/// Operations on two operands compare these ids: two handles of one environment pass, an
/// environment and its deep copy differ.
template <class T>
concept EnvIdexable = requires(const T& t) {
  { t.env_id() } -> std::same_as<std::uint64_t>;
};

}  // namespace zelkmodel::core
