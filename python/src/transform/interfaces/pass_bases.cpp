// The three pass base classes: empty objects whose members are defaults for subclasses.
#include "transform/interfaces/pass_bases.hpp"

#include "binding/args.hpp"
#include "binding/entry.hpp"
#include "binding/type_cell.hpp"
#include "model/model.hpp"
#include "sol/solution.hpp"
#include "transform/cache.hpp"
#include "transform/pass.hpp"

namespace zelkmodel::python {
namespace {

// Any arguments are accepted and ignored: a subclass's own __init__ receives them.
PyObject* base_new(PyTypeObject* type, PyObject*, PyObject*) {
  return guarded([&] { return type->tp_alloc(type, 0); });
}

PyObject* base_name(PyObject*, void*) {
  return guarded([]() -> PyObject* {
    PyErr_SetString(PyExc_NotImplementedError, "'name' property is not implemented.");
    return nullptr;
  });
}

PyObject* empty_list(PyObject*, void*) {
  return guarded([] { return PyList_New(0); });
}

PyObject* not_implemented_method(const char* text) {
  PyErr_SetString(PyExc_NotImplementedError, text);
  return nullptr;
}

constexpr const char* kRunMissing = "'run' method is not implemented.";

bool model_given(const char* param, PyObject* o) {
  if (model_content(o) != nullptr) return true;
  if (!PyErr_Occurred()) wrong_arg(param, o, "PyModel");
  return false;
}

constexpr auto kRun = params<2>("run", "model", "cache");

// The arguments are converted before the missing implementation is reported.
PyObject* base_run(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[2];
    if (!parse_args(kRun.view(), args, nargs, kwnames, arg)) return nullptr;
    if (!model_given("model", arg[0])) return nullptr;
    if (!cache_arg("cache", arg[1])) return nullptr;
    return catch_panic([] { return not_implemented_method(kRunMissing); });
  });
}

constexpr auto kMetaRun = params<2>("run", "passes", "cache");

PyObject* meta_run(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[2];
    if (!parse_args(kMetaRun.view(), args, nargs, kwnames, arg)) return nullptr;
    if (!passes_arg("passes", arg[0])) return nullptr;
    if (!cache_arg("cache", arg[1])) return nullptr;
    return catch_panic([] { return not_implemented_method(kRunMissing); });
  });
}

constexpr auto kBackwards = params<2>("backwards", "solution", "cache");

PyObject* base_backwards(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[2];
    if (!parse_args(kBackwards.view(), args, nargs, kwnames, arg)) return nullptr;
    if (!solution_arg("solution", arg[0])) return nullptr;
    if (!cache_arg("cache", arg[1])) return nullptr;
    return catch_panic(
        [] { return not_implemented_method("'backwards' method is not implemented."); });
  });
}

// ---- tables ------------------------------------------------------------------------------

PyMethodDef transformation_methods[] = {
    {"run", as_cfunction(base_run), METH_FASTCALL | METH_KEYWORDS,
     "run($self, model, cache)\n--\n\n"},
    {"backwards", as_cfunction(base_backwards), METH_FASTCALL | METH_KEYWORDS,
     "backwards($self, solution, cache)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef analysis_methods[] = {
    {"run", as_cfunction(base_run), METH_FASTCALL | METH_KEYWORDS,
     "run($self, model, cache)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef meta_methods[] = {
    {"run", as_cfunction(meta_run), METH_FASTCALL | METH_KEYWORDS,
     "run($self, passes, cache)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef transformation_getset[] = {
    {"name", base_name, nullptr, nullptr, nullptr},
    {"requires", empty_list, nullptr, nullptr, nullptr},
    {"invalidates", empty_list, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyGetSetDef analysis_getset[] = {
    {"name", base_name, nullptr, nullptr, nullptr},
    {"requires", empty_list, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The instances hold nothing, so the interpreter's own allocation, dealloc (the heap-type
// default) and, in Python subclasses, instance dict and GC serve as they are.
constexpr unsigned long kBaseFlags =
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_IMMUTABLETYPE;

PyType_Slot transformation_slots[] = {
    {Py_tp_doc, const_cast<char*>("PyTransformationPass(*args, **kwargs)\n--\n\n")},
    slot(Py_tp_new, base_new),
    {Py_tp_methods, transformation_methods},
    {Py_tp_getset, transformation_getset},
    {0, nullptr},
};

PyType_Slot analysis_slots[] = {
    {Py_tp_doc, const_cast<char*>("PyAnalysisPass(*args, **kwargs)\n--\n\n")},
    slot(Py_tp_new, base_new),
    {Py_tp_methods, analysis_methods},
    {Py_tp_getset, analysis_getset},
    {0, nullptr},
};

PyType_Slot meta_slots[] = {
    {Py_tp_doc, const_cast<char*>("PyMetaAnalysisPass(*args, **kwargs)\n--\n\n")},
    slot(Py_tp_new, base_new),
    {Py_tp_methods, meta_methods},
    {Py_tp_getset, analysis_getset},
    {0, nullptr},
};

PyType_Spec transformation_spec = {.name = "builtins.PyTransformationPass",
                                   .basicsize = sizeof(PyObject),
                                   .itemsize = 0,
                                   .flags = kBaseFlags,
                                   .slots = transformation_slots};
PyType_Spec analysis_spec = {.name = "builtins.PyAnalysisPass",
                             .basicsize = sizeof(PyObject),
                             .itemsize = 0,
                             .flags = kBaseFlags,
                             .slots = analysis_slots};
PyType_Spec meta_spec = {.name = "builtins.PyMetaAnalysisPass",
                         .basicsize = sizeof(PyObject),
                         .itemsize = 0,
                         .flags = kBaseFlags,
                         .slots = meta_slots};

TypeCell transformation_cell{&transformation_spec};
TypeCell analysis_cell{&analysis_spec};
TypeCell meta_cell{&meta_spec};

}  // namespace

PyTypeObject* transformation_pass_base_type() { return transformation_cell.get(); }
PyTypeObject* analysis_pass_base_type() { return analysis_cell.get(); }
PyTypeObject* meta_analysis_pass_base_type() { return meta_cell.get(); }

}  // namespace zelkmodel::python
