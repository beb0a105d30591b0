// base_pass.hpp: what every pass answers: its debug text, its name and its requirements.
#pragma once

#include <string>
#include <vector>

#include "zelkmodel/error/result.hpp"

namespace zelkmodel::transform {

/// The root of every pass. Each concrete pass is also clonable through the `clone_box` of
/// its interface.
///
/// The name and the requirements are results: a pass whose attributes live elsewhere (a pass
/// written in Python, read at every call) may fail to give them, and the engine hands such
/// an error on like any other. Native passes always give a value.
class BasePass {
 public:
  virtual ~BasePass() = default;

  /// The debug text of the concrete pass (the record form of the passes' debug texts).
  [[nodiscard]] virtual std::string debug() const = 0;
  /// The pass name: the key of its cached result and the name others list as requirement.
  [[nodiscard]] virtual Result<std::string> name() const = 0;
  /// Names of cache entries that must exist before the pass runs, in a fixed order.
  /// (Named so because `requires` is a keyword.)
  [[nodiscard]] virtual Result<std::vector<std::string>> requirements() const = 0;

 protected:
  BasePass() = default;
  BasePass(const BasePass&) = default;
  BasePass& operator=(const BasePass&) = default;
  BasePass(BasePass&&) = default;
  BasePass& operator=(BasePass&&) = default;
};

}  // namespace zelkmodel::transform
