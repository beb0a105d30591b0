// test_passes.hpp: small passes and a condition for the engine's tests.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zelkmodel/transform/analysis_pass.hpp"
#include "zelkmodel/transform/condition.hpp"
#include "zelkmodel/transform/meta_analysis_pass.hpp"
#include "zelkmodel/transform/pass.hpp"
#include "zelkmodel/transform/pipeline.hpp"
#include "zelkmodel/transform/transformation_pass.hpp"

namespace zelkmodel::transform::testing {

/// Calls of the passes, in order: "run:name", "back:name", "cond:name".
using Trace = std::shared_ptr<std::vector<std::string>>;

// Copies of the returned pointer share one vector, so passes given the same trace write into a
// single list in the order they are called.
inline Trace new_trace() { return std::make_shared<std::vector<std::string>>(); }

/// The error of every attribute of an unreadable pass.
inline ZelkModelError unreadable_error() {
  return ZelkModelError(ErrorKind::Internal, "attributes out of reach");
}

/// A transformation that optionally adds a binary variable `var` (its backward step removes
/// that column again), returns a chosen action and element, or fails. An unreadable one
/// fails to give its name, requirements and invalidations.
class Transform final : public TransformationPass {
 public:
  // An aggregate whose members after `name` have defaults, so `{"x"}` gives a transformation that
  // requires nothing, adds no variable and reports `DidTransform`. Tests also fill it with
  // designated initializers, which must follow the declaration order: moving a field can break
  // them, and it changes what positional values mean.
  struct Config {
    std::string name;
    std::vector<std::string> requires_list = {};
    std::vector<std::string> invalidates = {};
    std::optional<std::string> var = std::nullopt;
    ActionType action = ActionType::DidTransform;
    std::optional<AnalysisCacheElement> analysis = std::nullopt;
    bool fail = false;
    bool fail_backwards = false;
    Trace trace = nullptr;
    bool unreadable = false;
  };
  explicit Transform(Config config) : config_(std::move(config)) {}

  // Reads the name directly instead of through `readable`, so the debug text can be had even from
  // an unreadable pass.
  std::string debug() const override { return "Transform { name: \"" + config_.name + "\" }"; }
  Result<std::string> name() const override { return readable(config_.name); }
  Result<std::vector<std::string>> requirements() const override {
    return readable(config_.requires_list);
  }
  // The copy takes the whole config, the trace pointer included, so the calls of a clone land in
  // the same trace as those of the original.
  std::unique_ptr<TransformationPass> clone_box() const override {
    return std::make_unique<Transform>(*this);
  }
  Result<std::vector<std::string>> invalidates() const override {
    return readable(config_.invalidates);
  }

  Result<TransformationOutcome> run(core::Model model, const AnalysisCache&) const override {
    // Recorded before the failure check, so a run that fails still leaves its entry and a test can
    // tell a failed pass from one that was not reached.
    if (config_.trace) config_.trace->push_back("run:" + config_.name);
    if (config_.fail) return std::unexpected(pass_error("boom"));
    if (config_.var) {
      // A refusal by the model becomes the error of this pass through `pass_error`, and no outcome
      // is returned.
      auto added = model.add_var(*config_.var, types::Vtype::Binary, std::nullopt);
      if (!added) return std::unexpected(pass_error(added.error()));
    }
    return TransformationOutcome{std::move(model), config_.analysis, config_.action};
  }

  Result<core::Solution> backwards(core::Solution solution, const AnalysisCache&) const override {
    if (config_.trace) config_.trace->push_back("back:" + config_.name);
    if (config_.fail_backwards) return std::unexpected(pass_error("no way back"));
    // The result is dropped on purpose of the cast, so what `remove_col` reports does not decide
    // whether the backward step succeeds.
    if (config_.var) (void)solution.remove_col(*config_.var);
    return solution;
  }

 private:
  // `name`, `requirements` and `invalidates` all go through here, so the one flag makes the three
  // fail together with the same error; otherwise the caller gets a copy of the value.
  template <class T>
  Result<T> readable(const T& value) const {
    if (config_.unreadable) return std::unexpected(unreadable_error());
    return value;
  }

  Config config_;
};

/// An analysis that returns a chosen element (or none), or fails.
class Analysis final : public AnalysisPass {
 public:
  struct Config {
    std::string name;
    std::vector<std::string> requires_list = {};
    // An analysis given only a name yields `MaxBias{1.0}`. Setting this to nullopt makes `run`
    // succeed without an element, which differs from `fail`, where it returns an error.
    std::optional<AnalysisCacheElement> element = MaxBias{1.0};
    bool fail = false;
    Trace trace = nullptr;
  };
  explicit Analysis(Config config) : config_(std::move(config)) {}

  std::string debug() const override { return "Analysis { name: \"" + config_.name + "\" }"; }
  Result<std::string> name() const override { return config_.name; }
  Result<std::vector<std::string>> requirements() const override { return config_.requires_list; }
  std::unique_ptr<AnalysisPass> clone_box() const override {
    return std::make_unique<Analysis>(*this);
  }
  Result<std::optional<AnalysisCacheElement>> run(const core::Model&,
                                                  const AnalysisCache&) const override {
    // As in `Transform`, the entry is written first, so a failing analysis is traced too.
    if (config_.trace) config_.trace->push_back("run:" + config_.name);
    if (config_.fail) return std::unexpected(pass_error("cannot analyse"));
    return config_.element;
  }

 private:
  Config config_;
};

/// A meta-analysis that caches the number of top-level steps it saw as a MaxBias.
class CountSteps final : public MetaAnalysisPass {
 public:
  explicit CountSteps(std::string name) : name_(std::move(name)) {}
  std::string debug() const override { return "CountSteps"; }
  Result<std::string> name() const override { return name_; }
  // The empty braces make a successful result that holds an empty list, not an error.
  Result<std::vector<std::string>> requirements() const override { return {}; }
  std::unique_ptr<MetaAnalysisPass> clone_box() const override {
    return std::make_unique<CountSteps>(*this);
  }
  Result<std::optional<AnalysisCacheElement>> run(std::span<const Pass> steps,
                                                  const AnalysisCache&) const override {
    // The span's size counts a nested pipeline as one step: a transformation next to a pipeline of
    // two analyses gives 2.0, not 3.0.
    return AnalysisCacheElement(MaxBias{static_cast<double>(steps.size())});
  }

 private:
  std::string name_;
};

/// A condition with a fixed answer or a fixed error.
class Fixed final : public Condition {
 public:
  // Takes a `Result<bool>`, so a plain `true` or `false` converts to an answer, and
  // `std::unexpected` makes a condition that fails at each call.
  explicit Fixed(Result<bool> value, Trace trace = nullptr)
      : value_(std::move(value)), trace_(std::move(trace)) {}
  std::string debug() const override { return "Fixed"; }
  std::unique_ptr<Condition> clone_box() const override { return std::make_unique<Fixed>(*this); }
  Result<bool> call(const AnalysisCache&) const override {
    // The entry is the bare word, as this condition holds no name; it is written for an error
    // answer as well.
    if (trace_) trace_->push_back("cond");
    return value_;
  }

 private:
  Result<bool> value_;
  Trace trace_;
};

// Shorthands that keep the step lists of the tests on one line each.
inline Pass transform(Transform::Config c) { return std::make_unique<Transform>(std::move(c)); }
inline Pass analysis(Analysis::Config c) { return std::make_unique<Analysis>(std::move(c)); }
// Lets a step list say `analysis("specs")`; the other settings keep their defaults, so the step
// yields `MaxBias{1.0}` and leaves no trace.
inline Pass analysis(const char* name) { return analysis(Analysis::Config{name}); }
// Returns a pointer to the abstract pipeline rather than a `Pass`, the form in which `IfElsePass`
// takes its branches.
inline std::unique_ptr<AbstractPipeline> pipeline(std::vector<Pass> steps, std::string name) {
  return std::make_unique<Pipeline>(std::move(steps), std::move(name));
}
// The conditional pass has no requirements of its own, and its branches are named "then" and
// "else". The trace goes to the condition only; steps in the branches need it in their own configs
// to be recorded.
inline Pass if_else(std::string name, Result<bool> value, std::vector<Pass> then,
                    std::vector<Pass> otherwise, Trace trace = nullptr) {
  return IfElsePass({}, std::make_unique<Fixed>(std::move(value), std::move(trace)),
                    pipeline(std::move(then), "then"), pipeline(std::move(otherwise), "else"),
                    std::move(name));
}

}  // namespace zelkmodel::transform::testing
