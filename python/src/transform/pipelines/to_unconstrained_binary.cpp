#include "transform/pipelines/to_unconstrained_binary.hpp"

#include <optional>

#include "binding/args.hpp"
#include "binding/entry.hpp"
#include "binding/type_cell.hpp"
#include "transform/pipeline.hpp"
#include "zelkmodel/transform/passes/to_unconstrained_binary_pipeline.hpp"

namespace zelkmodel::python {
namespace {

constexpr auto kCreate = params<1>("create", "penalty_factor");

// The factor is passed on unchecked: zero, negative values, NaN and infinities included.
PyObject* create(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[1];
    if (!parse_args(kCreate.view(), args, nargs, kwnames, arg)) return nullptr;
    const std::optional<double> factor = arg_f64("penalty_factor", arg[0]);
    if (!factor) return nullptr;
    return catch_panic(
        [&] { return new_pipeline(transform::ToUnconstrainedBinaryPipeline::create(*factor)); });
  });
}

PyMethodDef methods[] = {
    {"create", as_cfunction(create), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "create(penalty_factor)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_methods, methods},
    {0, nullptr},
};

PyType_Spec spec = {
    .name = "builtins.PyToUnconstrainedBinaryPipeline",
    .basicsize = sizeof(PyObject),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = slots,
};

TypeCell cell{&spec};

}  // namespace

PyTypeObject* to_unconstrained_binary_pipeline_type() { return cell.get(); }

}  // namespace zelkmodel::python
