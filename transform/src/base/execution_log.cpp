/*
 * Appends one record per call; `components` nests the records of an inner run inside the outer
 * one.
 */
#include "zelkmodel/transform/execution_log.hpp"

namespace zelkmodel::transform {

void ExecutionLog::push(std::string pass_name, core::Timing timing, ActionType kind,
                        std::optional<std::vector<LogElement>> components) {
  elements_.push_back({std::move(pass_name), timing, kind, std::move(components)});
}

}  // namespace zelkmodel::transform
