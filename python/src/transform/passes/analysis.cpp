// The built-in analysis classes: one native analysis each, run on the model itself.
#include "transform/passes/analysis.hpp"

#include <array>
#include <cstdint>
#include <optional>

#include "binding/args.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/hold.hpp"
#include "binding/type_cell.hpp"
#include "model/model.hpp"
#include "model/specs.hpp"
#include "transform/cache.hpp"
#include "transform/cache_values.hpp"
#include "transform/passes/native_class.hpp"
#include "zelkmodel/transform/passes/check_model_specs_analysis.hpp"
#include "zelkmodel/transform/passes/max_bias_analysis.hpp"
#include "zelkmodel/transform/passes/min_value_for_constraint_analysis.hpp"
#include "zelkmodel/transform/passes/specs_analysis.hpp"

namespace zelkmodel::python {
namespace {

using transform::AnalysisPass;
using Native = NativePassClass<AnalysisPass>;
using ModelHold = SharedHold<PyModelContent>;

// An analysis only reads: it runs on the model itself, under its read lock, which is
// released before the result becomes a Python object. `Result` is the Python type of what
// the class's analysis finds.
template <AnnotationText Result>
constexpr auto kRun = method<Native::Hold>("run", arg<ModelArg>("model"), arg<CacheArg>("cache"))
                          .returns(Result.text);
PyObject* analysis_run(const Native::Box& pass, const ModelHold& model, const CacheHold& cache) {
  Result<std::optional<transform::AnalysisCacheElement>> result =
      pass->run(*model->model.read(), *cache);
  if (!result) return error_to_exception(result.error());
  if (!*result) Py_RETURN_NONE;
  return cache_element_to_py(**result);
}

template <AnnotationText Result>
PyMethodDef analysis_methods[] = {
    def<kRun<Result>, analysis_run>(),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef analysis_getset[] = {
    prop<Native::kName, Native::name>(),
    prop<Native::kRequires, Native::requirements>(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---- the four classes --------------------------------------------------------------------

constexpr auto kMaxBias = constructor("PyMaxBiasAnalysis");
constexpr auto kSpecs = constructor("PySpecsAnalysis");
constexpr auto kMinValue = constructor("PyMinValueForConstraintsAnalysis");
constexpr auto kCheckSpecs = constructor("PyCheckModelSpecsAnalysis", arg<SpecsArg>("specs"));

// The required specs are copied: later changes to their source do not reach the analysis.
PyObject* check_specs_new(PyTypeObject* type, const types::Specs* specs) {
  return Native::make<transform::CheckModelSpecsAnalysis>(type, *specs);
}

template <const auto& New, auto Make, AnnotationText Result>
constexpr PyType_Slot* class_slots =
    Native::slots<New, Make, analysis_methods<Result>, analysis_getset>;

enum class Kind : std::uint8_t { MaxBias, Specs, MinValue, CheckSpecs };

// In the order of `Kind`.
std::array<PyType_Spec, 4> specs = {
    Native::spec("builtins.PyMaxBiasAnalysis",
                 class_slots<kMaxBias, Native::make_plain<transform::MaxBiasAnalysis>, "MaxBias">),
    Native::spec("builtins.PySpecsAnalysis",
                 class_slots<kSpecs, Native::make_plain<transform::SpecsAnalysis>, "PyModelSpecs">),
    Native::spec(
        "builtins.PyMinValueForConstraintsAnalysis",
        class_slots<kMinValue, Native::make_plain<transform::MinValueForConstraintAnalysis>,
                    "MinConstraintValues">),
    // A check passes with None or raises.
    Native::spec("builtins.PyCheckModelSpecsAnalysis",
                 class_slots<kCheckSpecs, check_specs_new, "None">),
};

std::array<TypeCell, 4> cells = cells_of(specs);

TypeCell& cell(Kind kind) { return cells[static_cast<std::size_t>(kind)]; }

}  // namespace

PyTypeObject* max_bias_analysis_type() { return cell(Kind::MaxBias).get(); }
PyTypeObject* specs_analysis_type() { return cell(Kind::Specs).get(); }
PyTypeObject* min_value_for_constraints_analysis_type() { return cell(Kind::MinValue).get(); }
PyTypeObject* check_model_specs_analysis_type() { return cell(Kind::CheckSpecs).get(); }

const AnalysisPass* builtin_analysis(PyObject* o) { return Native::of(cells, o); }

}  // namespace zelkmodel::python
