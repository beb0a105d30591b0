// Pass values: reading Python objects as steps and giving them back.
#include "transform/pass.hpp"

#include "binding/args.hpp"
#include "binding/sequence.hpp"
#include "transform/extract.hpp"
#include "transform/ifelse.hpp"
#include "transform/interfaces/pass_bases.hpp"
#include "transform/pipeline.hpp"

namespace zelkmodel::python {
namespace {

// Reads Python objects as passes by testing them against a table of five classes in order, and
// raises one combined error when none fits. Lists go through the same reader item by item, and
// their passes become native steps one at a time, stopping at the first failure. Four of the
// variants keep the object itself, so converting back yields that very object, while a conditional
// pass is held as a native copy and comes back as a new object.
struct Variant {
  const char* name;
  const char* field;  // the owner of the field in the reason text
  const char* cls;    // the class tried
  PyTypeObject* (*type)();
};

// The row order must match PyPass::Kind, because extract_pass casts the row index to that enum:
// row 3 becomes IfElse. A new row also needs its entry in the lists passed to raise_union_error.
constexpr Variant kVariants[] = {
    {"Transformation", "PyPass::Transformation", "PyTransformationPass",
     transformation_pass_base_type},
    {"Analysis", "PyPass::Analysis", "PyAnalysisPass", analysis_pass_base_type},
    {"MetaAnalysis", "PyPass::MetaAnalysis", "PyMetaAnalysisPass", meta_analysis_pass_base_type},
    {"IfElse", "PyPass::IfElse", "PyIfElsePass", if_else_type},
    {"Pipeline", "PyPass::Pipeline", "PyPipeline", pipeline_type},
};

// Why variant `v` refused `o`.
std::optional<Reason> refusal(const Variant& v, PyObject* o) {
  cast_as_error(o, v.cls);
  return field_error(v.field, "0");
}

}  // namespace

PyPass PyPass::clone() const {
  if (if_else_) return PyPass(*if_else_);
  return PyPass(kind_, PyRef::borrow(object_.get()));
}

std::optional<PyPass> extract_pass(PyObject* o) {
  for (std::size_t i = 0; i < std::size(kVariants); ++i) {
    PyTypeObject* type = kVariants[i].type();
    // A null type means the class could not be built and its exception is already set, so it must
    // not be taken for a mismatch.
    if (type == nullptr) return std::nullopt;
    if (!PyObject_TypeCheck(o, type)) continue;
    const auto kind = static_cast<PyPass::Kind>(i);
    if (kind != PyPass::Kind::IfElse) return PyPass(kind, PyRef::borrow(o));
    std::optional<transform::IfElsePass> copy = if_else_copy(o);
    if (!copy) return std::nullopt;
    return PyPass(std::move(*copy));
  }
  // Reasons are built only once every class has refused the object, so a successful match never
  // sets an error.
  std::optional<Reason> reasons[std::size(kVariants)];
  for (std::size_t i = 0; i < std::size(kVariants); ++i) {
    reasons[i] = refusal(kVariants[i], o);
    if (!reasons[i]) return std::nullopt;
  }
  raise_union_error("PyPass", {"Transformation", "Analysis", "MetaAnalysis", "IfElse", "Pipeline"},
                    {&reasons[0], &reasons[1], &reasons[2], &reasons[3], &reasons[4]});
  return std::nullopt;
}

std::optional<std::vector<PyPass>> passes_arg(const char* param, PyObject* o) {
  return sequence_arg<PyPass>(param, o, extract_pass);
}

std::optional<std::vector<transform::Pass>> native_steps(const std::vector<PyPass>& passes) {
  std::vector<transform::Pass> steps;
  steps.reserve(passes.size());
  for (const PyPass& pass : passes) {
    std::optional<transform::Pass> step = pass_into_native(pass);
    // Steps converted so far are dropped with the vector, so the caller gets the full list or
    // nothing.
    if (!step) return std::nullopt;
    steps.push_back(std::move(*step));
  }
  return steps;
}

PyObject* pass_to_py(const PyPass& pass) {
  if (const transform::IfElsePass* p = pass.if_else()) return new_if_else(*p);
  return Py_NewRef(pass.object());
}

}  // namespace zelkmodel::python
