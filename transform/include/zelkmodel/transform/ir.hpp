// ir.hpp: the result of a run: the transformed model, the cache and the log.
#pragma once

#include <optional>

#include "zelkmodel/core/model.hpp"
#include "zelkmodel/transform/analysis_cache.hpp"
#include "zelkmodel/transform/execution_log.hpp"

namespace zelkmodel::transform {

/// Everything a run leaves behind; owns all of it, shares nothing with the pass list.
struct IR {
  core::Model model;
  /// The cache after the run, including the entries of every inner run.
  AnalysisCache cache;
  /// One record per top-level step of the run, in execution order.
  ExecutionLog execution_log;
  /// An independent deep copy (own environment) of the model given to the pass manager;
  /// absent in the results of pipeline and branch runs.
  std::optional<core::Model> input_model;
};

}  // namespace zelkmodel::transform
