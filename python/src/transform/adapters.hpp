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
// NOTE: when an attribute cannot be read or has the wrong type, the adapter returns an error
// and keeps the Python exception (`keep_pending_error`): the entry point that made the call
// raises that exception unchanged, whatever the core made of the error on its way back.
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
#include "zelkmodel/transform/native_pass.hpp"
#include "zelkmodel/transform/opaque_object.hpp"
#include "zelkmodel/transform/pass.hpp"
#include "zelkmodel/transform/pipeline.hpp"
#include "zelkmodel/transform/transformation_pass.hpp"

namespace zelkmodel::python {

/// What every native stand-in for a Python object holds: one strong reference to it. The
/// garbage collector support finds the objects of a step through this class.
class PyObjectHolder {
 public:
  /// Takes over `object` (not null).
  explicit PyObjectHolder(PyRef object);

  /// The wrapped object (borrowed; lives as long as the holder).
  [[nodiscard]] PyObject* object() const noexcept;

 protected:
  ~PyObjectHolder() = default;
  PyObjectHolder(const PyObjectHolder&) = default;
  PyObjectHolder& operator=(const PyObjectHolder&) = default;

 private:
  transform::OpaqueObject object_;
};

/// The part that the adapters share: the reference, "Py(0x...)" as debug text, and copies of
/// `Self` that call the same object.
template <class Interface, class Self>
class PyAdapter : public transform::NativePass<Interface, Self>, public PyObjectHolder {
 public:
  /// Takes over `object` (not null).
  explicit PyAdapter(PyRef object) : PyObjectHolder(std::move(object)) {}

  [[nodiscard]] std::string debug() const override;
  [[nodiscard]] const transform::BasePass* as_any() const noexcept override { return this; }
};

/// An adapter of a pass object: `name` and `requires` are the object's attributes.
template <class Interface, class Self>
class PyPassAdapter : public PyAdapter<Interface, Self> {
 public:
  using PyAdapter<Interface, Self>::PyAdapter;

  [[nodiscard]] Result<std::string> name() const override;
  [[nodiscard]] Result<std::vector<std::string>> requirements() const override;
};

/// A transformation written in Python. `run` hands `_run` a new PyModel holding the model
/// itself and reads the result as a PyTransformationOutcome shape; an action other than
/// DidTransform or DidNothing is refused as the pass's error. `backwards` hands `_backwards`
/// a new PySolution of its own and takes the returned PySolution's content, which must be
/// referenced by nothing else ("Solution reference leaked out of backwards scope.").
class PyTransformationPassAdapter final
    : public PyPassAdapter<transform::TransformationPass, PyTransformationPassAdapter> {
 public:
  using PyPassAdapter::PyPassAdapter;

  [[nodiscard]] Result<std::vector<std::string>> invalidates() const override;
  [[nodiscard]] Result<transform::TransformationOutcome> run(
      core::Model model, const transform::AnalysisCache& cache) const override;
  [[nodiscard]] Result<core::Solution> backwards(
      core::Solution solution, const transform::AnalysisCache& cache) const override;
};

/// An analysis written in Python: `_run` gets a new PyModel over a copy of the model (the
/// environment shared); None caches nothing, any other result becomes a cache element
/// (info objects their own kind, a sequence of str the slack-variable list, else opaque).
class PyAnalysisPassAdapter final
    : public PyPassAdapter<transform::AnalysisPass, PyAnalysisPassAdapter> {
 public:
  using PyPassAdapter::PyPassAdapter;

  [[nodiscard]] Result<std::optional<transform::AnalysisCacheElement>> run(
      const core::Model& model, const transform::AnalysisCache& cache) const override;
};

/// A meta-analysis written in Python: `_run` gets a new list of the steps' Python objects;
/// None caches nothing, any other result is cached as that very object.
class PyMetaAnalysisPassAdapter final
    : public PyPassAdapter<transform::MetaAnalysisPass, PyMetaAnalysisPassAdapter> {
 public:
  using PyPassAdapter::PyPassAdapter;

  [[nodiscard]] Result<std::optional<transform::AnalysisCacheElement>> run(
      std::span<const transform::Pass> steps, const transform::AnalysisCache& cache) const override;
};

/// A PyPipeline as a native pipeline: every operation works on a snapshot of the pipeline
/// that the object holds at that moment, so a run uses the steps it holds when the run
/// reaches it. `add` and `clear` change the wrapped object itself.
/// A failed snapshot (another thread, the object held exclusively, pipelines nested in
/// themselves too deeply) is an Internal error of `run` and `backwards`; the other
/// operations keep the Python error for the entry point to raise.
class PyPipelineAdapter final : public PyAdapter<transform::AbstractPipeline, PyPipelineAdapter> {
 public:
  /// Takes over `object` (a PyPipeline or an instance of a subclass).
  using PyAdapter::PyAdapter;

  [[nodiscard]] Result<std::string> name() const override;
  [[nodiscard]] Result<std::vector<std::string>> requirements() const override;
  [[nodiscard]] Result<transform::IR> run(
      core::Model model, const transform::AnalysisCache& cache,
      std::span<const transform::Pass> top_level) const override;
  [[nodiscard]] Result<core::Solution> backwards(
      core::Solution solution, const transform::IR& ir,
      std::span<const transform::LogElement> log) const override;
  [[nodiscard]] Status clear() override;
  [[nodiscard]] Status add(transform::Pass step) override;
  [[nodiscard]] Result<transform::NameSet> satisfies() const override;
  [[nodiscard]] Result<std::string> content_string() const override;
  [[nodiscard]] Result<std::size_t> len() const override;
  [[nodiscard]] Result<std::vector<transform::Pass>> passes() const override;
};

/// tp_traverse help: visits every Python object that `step` holds through adapters and
/// conditions, also inside native pipelines and conditional passes; returns the first
/// non-zero result of `visit`.
int visit_step_objects(const transform::Pass& step, visitproc visit, void* arg);
/// The same for a pipeline behind its interface (an adapter or a native pipeline).
int visit_pipeline_objects(const transform::AbstractPipeline& pipeline, visitproc visit, void* arg);
/// The same for a conditional pass: its condition and both branches.
int visit_if_else_objects(const transform::IfElsePass& pass, visitproc visit, void* arg);

}  // namespace zelkmodel::python
