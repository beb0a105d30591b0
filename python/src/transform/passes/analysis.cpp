// The built-in analysis classes: one native analysis each, run on the model itself.
#include "transform/passes/analysis.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "binding/args.hpp"
#include "binding/containers.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/hold.hpp"
#include "binding/result_to_py.hpp"
#include "binding/type_cell.hpp"
#include "model/model.hpp"
#include "model/specs.hpp"
#include "transform/cache.hpp"
#include "transform/cache_values.hpp"
#include "zelkmodel/transform/passes/check_model_specs_analysis.hpp"
#include "zelkmodel/transform/passes/max_bias_analysis.hpp"
#include "zelkmodel/transform/passes/min_value_for_constraint_analysis.hpp"
#include "zelkmodel/transform/passes/specs_analysis.hpp"

namespace zelkmodel::python {
namespace {

using transform::AnalysisPass;
using PassBox = std::unique_ptr<AnalysisPass>;
using PassHold = SharedHold<PassBox>;
using ModelHold = SharedHold<PyModelContent>;

template <class F>
PyObject* with_pass(PyObject* self, F&& f) {
  return guarded([&]() -> PyObject* {
    const PassHold hold(self);
    if (!hold) return PassHold::refused();
    return f(**hold);
  });
}

// ---- members shared by the four classes --------------------------------------------------

PyObject* analysis_name(PyObject* self, void*) {
  return with_pass(self, [](const AnalysisPass& p) { return result_to_py(p.name(), py_text); });
}

PyObject* analysis_requires(PyObject* self, void*) {
  return with_pass(self,
                   [](const AnalysisPass& p) { return result_to_py(p.requirements(), text_list); });
}

// A PyModel argument held shared for the call.
std::optional<ModelHold> model_arg(const char* param, PyObject* o) {
  if (model_content(o) == nullptr) {
    if (PyErr_Occurred()) return std::nullopt;  // the class could not be built
    return wrong_arg(param, o, "PyModel"), std::nullopt;
  }
  ModelHold hold(o);
  if (!hold) return ModelHold::refused(), std::nullopt;
  return hold;
}

constexpr auto kRun = params<2>("run", "model", "cache");

// An analysis only reads: it runs on the model itself, under its read lock, which is
// released before the result becomes a Python object.
PyObject* analysis_run(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[2];
    if (!parse_args(kRun.view(), args, nargs, kwnames, arg)) return nullptr;
    const PassHold hold(self);
    if (!hold) return PassHold::refused();
    const std::optional<ModelHold> model = model_arg("model", arg[0]);
    if (!model) return nullptr;
    const std::optional<CacheHold> cache = cache_arg("cache", arg[1]);
    if (!cache) return nullptr;
    return catch_panic([&]() -> PyObject* {
      Result<std::optional<transform::AnalysisCacheElement>> result =
          (*hold)->run(*(*model)->model.read(), **cache);
      if (!result) return error_to_exception(result.error());
      if (!*result) Py_RETURN_NONE;
      return cache_element_to_py(**result);
    });
  });
}

PyMethodDef analysis_methods[] = {
    {"run", as_cfunction(analysis_run), METH_FASTCALL | METH_KEYWORDS,
     "run($self, model, cache)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef analysis_getset[] = {
    {"name", analysis_name, nullptr, nullptr, nullptr},
    {"requires", analysis_requires, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---- the four classes --------------------------------------------------------------------

enum class Kind : std::uint8_t { MaxBias, Specs, MinValue, CheckSpecs };

TypeCell& cell(Kind kind);

template <class P, class... Args>
PyObject* new_analysis(Kind kind, Args&&... args) {
  return new_held<PassBox>(cell(kind).get(), std::make_unique<P>(std::forward<Args>(args)...));
}

// The three analyses without settings.
template <class P>
PyObject* plain_new(Kind kind, const Params& sig, PyObject* args, PyObject* kwargs) {
  return catch_outside([&]() -> PyObject* {
    if (!parse_tuple_args(sig, args, kwargs, nullptr)) return nullptr;
    return catch_panic([&] { return new_analysis<P>(kind); });
  });
}

constexpr auto kMaxBias = params<0>("PyMaxBiasAnalysis");
constexpr auto kSpecs = params<0>("PySpecsAnalysis");
constexpr auto kMinValue = params<0>("PyMinValueForConstraintsAnalysis");
constexpr auto kCheckSpecs = params<1>("PyCheckModelSpecsAnalysis", "specs");

PyObject* max_bias_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return plain_new<transform::MaxBiasAnalysis>(Kind::MaxBias, kMaxBias.view(), args, kwargs);
}
PyObject* specs_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return plain_new<transform::SpecsAnalysis>(Kind::Specs, kSpecs.view(), args, kwargs);
}
PyObject* min_value_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return plain_new<transform::MinValueForConstraintAnalysis>(Kind::MinValue, kMinValue.view(),
                                                             args, kwargs);
}

// The required specs are copied: later changes to their source do not reach the analysis.
PyObject* check_specs_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[1];
    if (!parse_tuple_args(kCheckSpecs.view(), args, kwargs, arg)) return nullptr;
    const types::Specs* specs = model_specs(arg[0]);
    if (specs == nullptr) return wrong_arg("specs", arg[0], "PyModelSpecs"), nullptr;
    return catch_panic(
        [&] { return new_analysis<transform::CheckModelSpecsAnalysis>(Kind::CheckSpecs, *specs); });
  });
}

// ---- the class tables --------------------------------------------------------------------

template <auto New, const char* Doc>
PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>(Doc)},
    slot(Py_tp_new, New),
    slot(Py_tp_dealloc, held_dealloc<PassBox>),
    {Py_tp_methods, analysis_methods},
    {Py_tp_getset, analysis_getset},
    {0, nullptr},
};

constexpr char kMaxBiasDoc[] = "PyMaxBiasAnalysis()\n--\n\n";
constexpr char kSpecsDoc[] = "PySpecsAnalysis()\n--\n\n";
constexpr char kMinValueDoc[] = "PyMinValueForConstraintsAnalysis()\n--\n\n";
constexpr char kCheckSpecsDoc[] = "PyCheckModelSpecsAnalysis(specs)\n--\n\n";

constexpr PyType_Spec spec(const char* name, PyType_Slot* slots) {
  return {.name = name,
          .basicsize = sizeof(Held<PassBox>),
          .itemsize = 0,
          .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
          .slots = slots};
}

// In the order of `Kind`.
std::array<PyType_Spec, 4> specs = {
    spec("builtins.PyMaxBiasAnalysis", kSlots<max_bias_new, kMaxBiasDoc>),
    spec("builtins.PySpecsAnalysis", kSlots<specs_new, kSpecsDoc>),
    spec("builtins.PyMinValueForConstraintsAnalysis", kSlots<min_value_new, kMinValueDoc>),
    spec("builtins.PyCheckModelSpecsAnalysis", kSlots<check_specs_new, kCheckSpecsDoc>),
};

std::array<TypeCell, 4> cells = {
    TypeCell(&specs[0]),
    TypeCell(&specs[1]),
    TypeCell(&specs[2]),
    TypeCell(&specs[3]),
};

TypeCell& cell(Kind kind) { return cells[static_cast<std::size_t>(kind)]; }

}  // namespace

PyTypeObject* max_bias_analysis_type() { return cell(Kind::MaxBias).get(); }
PyTypeObject* specs_analysis_type() { return cell(Kind::Specs).get(); }
PyTypeObject* min_value_for_constraints_analysis_type() { return cell(Kind::MinValue).get(); }
PyTypeObject* check_model_specs_analysis_type() { return cell(Kind::CheckSpecs).get(); }

const AnalysisPass* builtin_analysis(PyObject* o) {
  return of_exact_type(cells, o) ? as_held<PassBox>(o)->value.get() : nullptr;
}

}  // namespace zelkmodel::python
