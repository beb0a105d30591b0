// log_element.hpp: the record of one executed step.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zelkmodel/core/timing.hpp"
#include "zelkmodel/transform/action_type.hpp"

namespace zelkmodel::transform {

/// One step of a run: its name, how long it took, what it did and, for conditional passes
/// and pipelines only, the records of the steps that ran inside it.
struct LogElement {
  std::string pass_name;
  /// From the start of the step to the end of its cache bookkeeping; no QPU time.
  core::Timing timing;
  ActionType kind = ActionType::DidNothing;
  /// Present exactly for conditional passes and pipelines.
  std::optional<std::vector<LogElement>> components;
};

}  // namespace zelkmodel::transform
