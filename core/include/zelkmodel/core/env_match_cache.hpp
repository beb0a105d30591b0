// env_match_cache.hpp: the environment comparisons of one content comparison, each made once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace zelkmodel::core {

class ArcEnv;

/// Remembers, for the length of one comparison of many expressions (a model's objective and
/// constraints), whether one environment equals another by content (`ArcEnv::equal_contents`,
/// one-way), so each ordered pair is compared once however many expressions share it.
/// Valid only while no environment it has seen changes.
class EnvMatchCache {
 public:
  /// `a.equal_contents(b)`, computed on the first request for the pair (a, b).
  [[nodiscard]] bool equal_contents(const ArcEnv& a, const ArcEnv& b);

 private:
  struct Pair {
    std::uint64_t a;
    std::uint64_t b;
    friend bool operator==(const Pair&, const Pair&) = default;
  };
  struct PairHash {
    std::size_t operator()(const Pair& p) const noexcept {
      return static_cast<std::size_t>(p.a * 0x9E3779B97F4A7C15ull ^ p.b);
    }
  };
  std::unordered_map<Pair, bool, PairHash> seen_;
};

}  // namespace zelkmodel::core
