// module.cpp: the entry point of the extension module `_zm` and its module body.
#include <Python.h>

#include <array>
#include <atomic>
#include <string>

#include "binding/exceptions.hpp"
#include "binding/fault_guard.hpp"
#include "binding/interrupt.hpp"
#include "binding/kept_exception.hpp"
#include "binding/py_ref.hpp"
#include "bounds/bounds.hpp"
#include "constraint/coll/collection.hpp"
#include "constraint/constr/constraint.hpp"
#include "environment/environment.hpp"
#include "expression/expression.hpp"
#include "expression/terms.hpp"
#include "model/metadata.hpp"
#include "model/model.hpp"
#include "model/specs.hpp"
#include "sol/solution.hpp"
#include "timer/timer.hpp"
#include "transform/cache.hpp"
#include "transform/ifelse.hpp"
#include "transform/interfaces/action_type.hpp"
#include "transform/interfaces/outcome.hpp"
#include "transform/interfaces/pass_bases.hpp"
#include "transform/ir.hpp"
#include "transform/log.hpp"
#include "transform/pass_manager.hpp"
#include "transform/passes/analysis.hpp"
#include "transform/passes/transformation.hpp"
#include "transform/pipeline.hpp"
#include "transform/pipelines/to_unconstrained_binary.hpp"
#include "translate/translators.hpp"
#include "types/enums.hpp"
#include "utilities/quicksum.hpp"
#include "variable/variable.hpp"
#include "zelkmodel/core/internal/keyed_hash.hpp"
#include "zelkmodel/error/bounded_quote.hpp"

namespace zelkmodel::python {
namespace {

constexpr const char* kVersion = "0.5.6";

// Holds a function instead of a type pointer, since the types are obtained at run time; this lets
// the table itself be a compile-time constant.
struct ClassEntry {
  const char* name;
  PyTypeObject* (*type)();
};

// The classes in the order the module adds them.
constexpr auto kClasses = std::to_array<ClassEntry>({
    {"PyValueSource", [] { return enum_type(EnumId::ValueSource); }},
    {"PyVtype", [] { return enum_type(EnumId::Vtype); }},
    {"PySense", [] { return enum_type(EnumId::Sense); }},
    {"PyCtype", [] { return enum_type(EnumId::Ctype); }},
    {"PyComparator", [] { return enum_type(EnumId::Comparator); }},
    {"PyTranslationTarget", [] { return enum_type(EnumId::TranslationTarget); }},
    {"PyUnbounded", unbounded_type},
    {"PyExpression", expression_type},
    {"PyVariable", variable_type},
    {"PyEnvironment", environment_type},
    {"PyBounds", bounds_type},
    {"PyModel", model_type},
    {"PyModelMetadata", metadata_type},
    {"PyConstraint", constraint_type},
    {"PyModelSpecs", model_specs_type},
    {"PyConstraintCollection", collection_type},
    {"PySolution", solution_type},
    {"PyTimer", timer_type},
    {"PyConstraintCollectionIterator", collection_iterator_type},
    {"PyExpressionIterator", expression_iterator_type},
    {"PyConstant", constant_type},
    {"PyLinear", linear_type},
    {"PyQuadratic", quadratic_type},
    {"PyHigherOrder", higher_order_type},
    {"PyLpTranslator", lp_translator_type},
    {"PyMpsTranslator", mps_translator_type},
    {"PyBqmTranslator", bqm_translator_type},
    {"PyQuboTranslator", qubo_translator_type},
    {"PyQubo", qubo_type},
    {"PyPassManager", pass_manager_type},
    {"PyPipeline", pipeline_type},
    {"PyIfElsePass", if_else_type},
    {"PyIR", ir_type},
    {"PyAnalysisCache", analysis_cache_type},
    {"PyLogElement", log_element_type},
    {"PyActionType", action_type_type},
    {"PyTransformationOutcome", outcome_type},
    {"PyTransformationPass", transformation_pass_base_type},
    {"PyAnalysisPass", analysis_pass_base_type},
    {"PyMetaAnalysisPass", meta_analysis_pass_base_type},
    {"PyChangeSensePass", change_sense_pass_type},
    {"PyMaxBiasAnalysis", max_bias_analysis_type},
    {"PyBinarySpinPass", binary_spin_pass_type},
    {"PyToUnconstrainedBinaryPipeline", to_unconstrained_binary_pipeline_type},
    {"PyIntegerToBinaryPass", integer_to_binary_pass_type},
    {"PyCheckModelSpecsAnalysis", check_model_specs_analysis_type},
    {"PyEqualityConstraintsToQuadraticPenaltyPass", eq_to_quad_penalty_pass_type},
    {"PyGeToLeConstraintsPass", ge_to_le_pass_type},
    {"PyLeToEqConstraintsPass", le_to_eq_pass_type},
    {"PyMinValueForConstraintsAnalysis", min_value_for_constraints_analysis_type},
    {"PySpecsAnalysis", specs_analysis_type},
    {"PyCheckModelSpecsAnalysis", check_model_specs_analysis_type},  // added twice
});

// Single-phase: one module object per process.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_zm", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

// Holds a strong reference. It is set only once every step that can fail has succeeded, so after a
// failed import it is still null and the next import builds the module anew.
PyObject* the_module = nullptr;  // kept for later imports
// The id of the interpreter that first ran init; -1 means none yet, which cannot clash because
// valid ids are not negative.
std::atomic<std::int64_t> first_interpreter{-1};

// Appends `name` to `__all__` (created on the first addition), then sets the attribute.
bool add(PyObject* module, PyObject* all, const char* name, PyObject* value) {
  // Ownership of the value passes in at once, so each return path releases it. A null value is
  // allowed: callers pass the result of a creating call directly, and its exception is left in
  // place.
  PyRef owned = PyRef::steal(value);
  if (!owned) return false;
  PyRef key = PyRef::steal(PyUnicode_FromString(name));
  // The name is appended without a search for duplicates, so PyCheckModelSpecsAnalysis, which has
  // two rows in kClasses, is listed twice in __all__ while its attribute is simply set again.
  if (!key || PyList_Append(all, key.get()) != 0) return false;
  return PyObject_SetAttr(module, key.get(), owned.get()) == 0;
}

// Fills the module in a fixed order: version, quicksum, classes, exceptions. It stops at the first
// failure with the exception set and leaves a partly filled module, which init then drops.
bool module_body(PyObject* module) {
  PyRef all = PyRef::steal(PyList_New(0));
  // The module gets the list while it is still empty; later additions go into that same list
  // object, so the attribute needs no second assignment.
  if (!all || PyObject_SetAttrString(module, "__all__", all.get()) != 0) return false;
  if (!add(module, all.get(), "__version__", PyUnicode_FromString(kVersion))) return false;
  if (!add(module, all.get(), "quicksum", PyCFunction_NewEx(quicksum_def(), nullptr, nullptr))) {
    return false;
  }
  for (const ClassEntry& c : kClasses) {
    PyTypeObject* type = c.type();
    // This test must come before Py_NewRef, which does not accept null.
    if (type == nullptr) return false;
    // add consumes a reference while the type function's pointer is borrowed, so a new reference
    // is made to keep the count balanced.
    if (!add(module, all.get(), c.name, Py_NewRef(reinterpret_cast<PyObject*>(type)))) {
      return false;
    }
  }
  // The exceptions are reached by casting the index, so the values of Exc must run from 0 to
  // kNumExceptions - 1 without gaps.
  for (std::size_t i = 0; i < kNumExceptions; ++i) {
    const Exc exc = static_cast<Exc>(i);
    const std::string name(exception_name(exc));
    if (!add(module, all.get(), name.c_str(), Py_NewRef(exception_class(exc)))) return false;
  }
  return true;
}

// Checks the interpreter, then the hash key, then looks for a kept module, and builds one only if
// there is none. The two checks come first so that they also apply when a kept module would be
// returned.
PyObject* init() {
  const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
  // An id of -1 signals an error, so it must not reach the exchange below, where -1 means
  // "unclaimed".
  if (id == -1 && PyErr_Occurred()) return nullptr;
  std::int64_t expected = -1;
  // The first import, say in interpreter 0, swaps -1 for 0. A later call there fails the exchange,
  // which loads 0 into expected, and passes because it equals the id. In interpreter 1, expected
  // becomes 0, differs from 1, and the import is refused. The claim stays even if a later step of
  // init fails.
  if (!first_interpreter.compare_exchange_strong(expected, id) && expected != id) {
    raise(PyExc_ImportError, "the module _zm can be used by only one interpreter per process");
    return nullptr;
  }
  // A ZM_HASH_KEY meant to fix the key that the library could not read: the key is random,
  // and the run the person set it for would not be the one they asked for. ValueError, not
  // ImportError: the module itself is fine, the value is not, and guards that catch
  // ImportError (an optional import, pytest.importorskip) must not silence it.
  if (const auto refused = core::internal::refused_hash_key()) {
    raise(PyExc_ValueError, "ZM_HASH_KEY is '" + error::quote(*refused) +
                                "', not a decimal number below 2^64 in digits only: set it to "
                                "one to fix the hash key, or unset it (or set it empty) to "
                                "draw the key at random");
    return nullptr;
  }
  // The caller receives its own reference, so the one held in the_module is not used up.
  if (the_module != nullptr) return Py_NewRef(the_module);
  PyRef module = PyRef::steal(PyModule_Create(&module_def));
  // On failure the PyRef releases the partly filled module, and the_module has not been touched.
  if (!module || !module_body(module.get())) return nullptr;
  if (!recount_in_forked_children()) return nullptr;
  // Two references exist from here on: this one is kept for the process, and the original goes to
  // the interpreter through release().
  the_module = Py_NewRef(module.get());
  // Runs last, so a failed import does not install the check, and the early return above keeps
  // later imports from installing it again.
  install_interrupt_check();
  return module.release();
}

}  // namespace
}  // namespace zelkmodel::python

// Without extern "C": PyMODINIT_FUNC says it in C++, and clang takes a second one for an error.
PyMODINIT_FUNC PyInit__zm() {
  using zelkmodel::python::GuardLayer;
  // The caller is the interpreter's C code, which cannot handle a C++ exception, and init builds
  // strings that may throw; so it is run through fault_guard instead of being called directly.
  return zelkmodel::python::fault_guard<GuardLayer::Entry>(zelkmodel::python::init);
}
