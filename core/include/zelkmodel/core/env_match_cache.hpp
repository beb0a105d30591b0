// env_match_cache.hpp: the environment comparisons of one content comparison, each made once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "zelkmodel/core/variable.hpp"

namespace zelkmodel::core {

class ArcEnv;

/// Remembers, for the length of one comparison of many expressions (a model's objective and
/// constraints), whether one environment equals another by content (`ArcEnv::equal_contents`,
/// one-way), so each ordered pair is compared once however many expressions share it, and
/// for an equal pair the id of each variable of `a` in `b`, so terms are matched by id.
/// Valid only while no environment it has seen changes.
class EnvMatchCache {
 public:
  /// `a.equal_contents(b)`, computed on the first request for the pair (a, b).
  [[nodiscard]] bool equal_contents(const ArcEnv& a, const ArcEnv& b) {
    return match(a, b) != nullptr;
  }
  /// For a pair equal by content, the id in `b` of each id of `a` (`ArcEnv::kNoVariable`
  /// where `a` holds none; ids past the end hold none either); else nullptr.
  [[nodiscard]] const std::vector<VarId>* match(const ArcEnv& a, const ArcEnv& b);

 private:
  struct Match {
    bool equal = false;
    std::vector<VarId> ids;
  };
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
  std::unordered_map<Pair, Match, PairHash> seen_;
};

}  // namespace zelkmodel::core
