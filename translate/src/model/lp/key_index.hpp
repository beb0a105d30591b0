// key_index.hpp: the latest entry of each higher-order key (see latest_entry.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "model/lp/latest_entry.hpp"
#include "zelkmodel/core/variable.hpp"

namespace zelkmodel::translate::lp::internal {

/// The latest entry of each higher-order key, given as its ids sorted ascending.
class KeyIndex {
 public:
  [[nodiscard]] std::uint32_t last(std::span<const core::VarId> ids) const;
  void set(std::span<const core::VarId> ids, std::uint32_t entry);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::span<const core::VarId> ids) const noexcept;
    std::size_t operator()(const std::vector<core::VarId>& ids) const noexcept {
      return (*this)(std::span<const core::VarId>(ids));
    }
  };
  struct Equal {
    using is_transparent = void;
    bool operator()(std::span<const core::VarId> a, std::span<const core::VarId> b) const;
  };
  std::unordered_map<std::vector<core::VarId>, std::uint32_t, Hash, Equal> map_;
};

}  // namespace zelkmodel::translate::lp::internal
