// adapters.hpp: native passes that stand for Python objects.
//
// PyTransformationPassAdapter, PyAnalysisPassAdapter and PyMetaAnalysisPassAdapter wrap an
// instance of a Python subclass of the pass base classes; PyPipelineAdapter wraps a
// PyPipeline. Each holds one strong reference and nothing else: names, requirement lists and
// results are read from Python at every call, so later changes of the object show.
//
// The protocol of a pass written in Python: the attributes `name` (a str), `requires` and,
// for a transformation, `invalidates` (sequences of str) are read; the methods
// `_run(model, cache)` (`_run(passes, cache)` for a meta-analysis) and, for a
// transformation, `_backwards(solution, cache)` are called with new objects over copies, so
// nothing done to them reaches the running cache or model. An exception raised there becomes
// the pass error of the adapter's kind, carrying "{exception class}: {text}".
//
// NOTE: `name`, `requires` and `invalidates` have no error result in the pass interfaces;
// when the attribute cannot be read or has the wrong type, the Python error is left pending
// and `PythonErrorSet` thrown, which the fault guard of the entry point hands on unchanged.
#pragma once

#include <Python.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "binding/py_ref.hpp"
#include "zelkmodel/transform/abstract_pipeline.hpp"
#include "zelkmodel/transform/analysis_pass.hpp"
#include "zelkmodel/transform/meta_analysis_pass.hpp"
#include "zelkmodel/transform/pass.hpp"
#include "zelkmodel/transform/pipeline.hpp"
#include "zelkmodel/transform/py_object_ref.hpp"
#include "zelkmodel/transform/transformation_pass.hpp"

namespace zelkmodel::python {

/// A transformation written in Python. `run` hands `_run` a new PyModel holding the model
/// itself and reads the result as a PyTransformationOutcome shape; an action other than
/// DidTransform or DidNothing is refused as the pass's error. `backwards` hands `_backwards`
/// a new PySolution of its own and takes the returned PySolution's content, which must be
/// referenced by nothing else ("Solution reference leaked out of backwards scope.").
class PyTransformationPassAdapter final : public transform::TransformationPass {
 public:
  /// Takes over `object` (an instance of a PyTransformationPass subclass).
  explicit PyTransformationPassAdapter(PyRef object);

  [[nodiscard]] std::string debug() const override;
  [[nodiscard]] std::string name() const override;
  [[nodiscard]] std::vector<std::string> requirements() const override;
  [[nodiscard]] std::unique_ptr<transform::TransformationPass> clone_box() const override;
  [[nodiscard]] std::vector<std::string> invalidates() const override;
  [[nodiscard]] Result<transform::TransformationOutcome> run(
      core::Model model, const transform::AnalysisCache& cache) const override;
  [[nodiscard]] Result<core::Solution> backwards(
      core::Solution solution, const transform::AnalysisCache& cache) const override;
  [[nodiscard]] const transform::BasePass* as_any() const noexcept override { return this; }

  /// The wrapped object (borrowed; lives as long as the adapter).
  [[nodiscard]] PyObject* object() const noexcept;

 private:
  transform::PyObjectRef object_;
};

/// An analysis written in Python: `_run` gets a new PyModel over a copy of the model (the
/// environment shared); None caches nothing, any other result becomes a cache element
/// (info objects their own kind, a sequence of str the slack-variable list, else opaque).
class PyAnalysisPassAdapter final : public transform::AnalysisPass {
 public:
  explicit PyAnalysisPassAdapter(PyRef object);

  [[nodiscard]] std::string debug() const override;
  [[nodiscard]] std::string name() const override;
  [[nodiscard]] std::vector<std::string> requirements() const override;
  [[nodiscard]] std::unique_ptr<transform::AnalysisPass> clone_box() const override;
  [[nodiscard]] Result<std::optional<transform::AnalysisCacheElement>> run(
      const core::Model& model, const transform::AnalysisCache& cache) const override;
  [[nodiscard]] const transform::BasePass* as_any() const noexcept override { return this; }

  [[nodiscard]] PyObject* object() const noexcept;

 private:
  transform::PyObjectRef object_;
};

/// A meta-analysis written in Python: `_run` gets a new list of the steps' Python objects;
/// None caches nothing, any other result is cached as that very object.
class PyMetaAnalysisPassAdapter final : public transform::MetaAnalysisPass {
 public:
  explicit PyMetaAnalysisPassAdapter(PyRef object);

  [[nodiscard]] std::string debug() const override;
  [[nodiscard]] std::string name() const override;
  [[nodiscard]] std::vector<std::string> requirements() const override;
  [[nodiscard]] std::unique_ptr<transform::MetaAnalysisPass> clone_box() const override;
  [[nodiscard]] Result<std::optional<transform::AnalysisCacheElement>> run(
      std::span<const transform::Pass> steps,
      const transform::AnalysisCache& cache) const override;
  [[nodiscard]] const transform::BasePass* as_any() const noexcept override { return this; }

  [[nodiscard]] PyObject* object() const noexcept;

 private:
  transform::PyObjectRef object_;
};

/// A PyPipeline as a native pipeline: every operation works on a snapshot of the pipeline
/// that the object holds at that moment, so a run uses the steps it holds when the run
/// reaches it. `add` and `clear` change the wrapped object itself.
/// A failed snapshot (another thread, the object held exclusively, pipelines nested in
/// themselves too deeply) is an Internal error of `run` and `backwards`; the other
/// operations leave the Python error pending and throw `PythonErrorSet`.
class PyPipelineAdapter final : public transform::AbstractPipeline {
 public:
  /// Takes over `object` (a PyPipeline or an instance of a subclass).
  explicit PyPipelineAdapter(PyRef object);

  [[nodiscard]] std::string debug() const override;
  [[nodiscard]] std::string name() const override;
  [[nodiscard]] std::vector<std::string> requirements() const override;
  [[nodiscard]] Result<transform::IR> run(
      core::Model model, const transform::AnalysisCache& cache,
      std::span<const transform::Pass> top_level) const override;
  [[nodiscard]] Result<core::Solution> backwards(
      core::Solution solution, const transform::IR& ir,
      std::span<const transform::LogElement> log) const override;
  void clear() override;
  void add(transform::Pass step) override;
  [[nodiscard]] transform::NameSet satisfies() const override;
  [[nodiscard]] std::string content_string() const override;
  [[nodiscard]] std::size_t len() const override;
  [[nodiscard]] std::vector<transform::Pass> passes() const override;
  [[nodiscard]] const transform::BasePass* as_any() const noexcept override { return this; }
  [[nodiscard]] std::unique_ptr<transform::AbstractPipeline> clone_box() const override;

  [[nodiscard]] PyObject* object() const noexcept;

 private:
  transform::PyObjectRef object_;
};

/// tp_traverse help: visits every Python object that `step` holds through adapters and
/// conditions, also inside native pipelines and conditional passes; returns the first
/// non-zero result of `visit`.
int visit_step_objects(const transform::Pass& step, visitproc visit, void* arg);
/// The same for a pipeline behind its interface (an adapter or a native pipeline).
int visit_pipeline_objects(const transform::AbstractPipeline& pipeline, visitproc visit,
                           void* arg);

}  // namespace zelkmodel::python
