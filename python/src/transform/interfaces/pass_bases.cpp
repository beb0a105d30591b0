// The three pass base classes: empty objects whose members are defaults for subclasses.
#include "transform/interfaces/pass_bases.hpp"

#include "binding/args.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/type_cell.hpp"
#include "model/model.hpp"
#include "sol/solution.hpp"
#include "transform/cache.hpp"
#include "transform/pass.hpp"

namespace zelkmodel::python {
namespace {

// Any arguments are accepted and ignored: a subclass's own __init__ receives them.
PyObject* base_new(PyTypeObject* type) { return type->tp_alloc(type, 0); }

// One constructor spec per class, differing only in the name; all three share base_new. Accepting
// any arguments here lets a subclass define its own __init__ parameters without also overriding
// __new__.
constexpr auto kTransformationNew = constructor_ignoring_args("PyTransformationPass");
constexpr auto kAnalysisNew = constructor_ignoring_args("PyAnalysisPass");
constexpr auto kMetaNew = constructor_ignoring_args("PyMetaAnalysisPass");

// NoReceiver means the getter gets no instance at all, which suits classes without state.
constexpr auto kName = property<NoReceiver>("name").returns("str");
PyObject* base_name() {
  // Raised on reading the attribute, not on creating the object: a subclass without a name can be
  // instantiated and fails when its name is first asked for.
  raise(PyExc_NotImplementedError, "'name' property is not implemented.");
  return nullptr;
}

constexpr auto kRequires = property<NoReceiver>("requires").returns("list[str]");
constexpr auto kInvalidates = property<NoReceiver>("invalidates").returns("list[str]");
// Serves both properties. The list is new on each read, so a caller that appends to it does not
// change the default seen by others.
PyObject* empty_list() { return PyList_New(0); }

// Returns a null PyObject* so that a method body can raise and return in a single statement.
PyObject* not_implemented_method(const char* text) {
  raise(PyExc_NotImplementedError, text);
  return nullptr;
}

// Shared by base_run and meta_run, which differ in their first argument but report the same text.
constexpr const char* kRunMissing = "'run' method is not implemented.";

// The arguments are converted before the missing implementation is reported; the model is
// only checked, not held.
constexpr auto kRun =
    method<NoReceiver>("run", arg<Found<model_content, "PyModel">>("model"), arg<CacheArg>("cache"))
        .returns("object");
// The parameters are unnamed because only their conversion matters: calling run with something
// that is not a PyModel reports the argument error, not the missing method.
PyObject* base_run(const PyModelContent*, const CacheHold&) {
  return not_implemented_method(kRunMissing);
}

// A meta-analysis pass runs over a list of passes instead of a model, hence its own spec and
// function under the same Python name.
constexpr auto kMetaRun =
    method<NoReceiver>("run", arg<PassesArg>("passes"), arg<CacheArg>("cache")).returns("object");
PyObject* meta_run(const std::vector<PyPass>&, const CacheHold&) {
  return not_implemented_method(kRunMissing);
}

constexpr auto kBackwards =
    method<NoReceiver>("backwards", arg<SolutionArg>("solution"), arg<CacheArg>("cache"))
        .returns("PySolution");
// Only the transformation table lists this method; the analysis and meta-analysis bases have no
// `backwards` attribute at all.
PyObject* base_backwards(const SolutionCell&, const CacheHold&) {
  return not_implemented_method("'backwards' method is not implemented.");
}

// ---- tables ------------------------------------------------------------------------------

PyMethodDef transformation_methods[] = {
    def<kRun, base_run>(),
    def<kBackwards, base_backwards>(),
    {nullptr, nullptr, 0, nullptr},
};

// Differs from the transformation table by the absent `backwards`. Each table ends with an
// all-null entry, which is how the interpreter finds its end.
PyMethodDef analysis_methods[] = {
    def<kRun, base_run>(),
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef meta_methods[] = {
    def<kMetaRun, meta_run>(),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef transformation_getset[] = {
    prop<kName, base_name>(),
    prop<kRequires, empty_list>(),
    prop<kInvalidates, empty_list>(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Used by both the analysis and the meta-analysis class, so an entry added here appears on both.
// Neither has `invalidates`; reading it on an instance raises AttributeError unless a subclass
// defines it.
PyGetSetDef analysis_getset[] = {
    prop<kName, base_name>(),
    prop<kRequires, empty_list>(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The instances hold nothing, so the interpreter's own allocation, dealloc (the heap-type
// default) and, in Python subclasses, instance dict and GC serve as they are.
constexpr unsigned long kBaseFlags =
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_IMMUTABLETYPE;

// No dealloc, traverse or clear slot is given, because the instance is a bare object header.
// Adding a native field would require a larger basicsize and, for a field that owns something, a
// dealloc.
PyType_Slot transformation_slots[] = {
    doc_slot<kTransformationNew>(),
    new_slot<kTransformationNew, base_new>(),
    {Py_tp_methods, transformation_methods},
    {Py_tp_getset, transformation_getset},
    {0, nullptr},
};

PyType_Slot analysis_slots[] = {
    doc_slot<kAnalysisNew>(),
    new_slot<kAnalysisNew, base_new>(),
    {Py_tp_methods, analysis_methods},
    {Py_tp_getset, analysis_getset},
    {0, nullptr},
};

PyType_Slot meta_slots[] = {
    doc_slot<kMetaNew>(),
    new_slot<kMetaNew, base_new>(),
    {Py_tp_methods, meta_methods},
    {Py_tp_getset, analysis_getset},
    {0, nullptr},
};

// The immutable flag protects the base class itself from attribute assignment; subclasses written
// in Python are ordinary classes and stay open to it.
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

// One cell per class, each built separately on first use, so asking for one base does not build
// the other two.
TypeCell transformation_cell{&transformation_spec};
TypeCell analysis_cell{&analysis_spec};
TypeCell meta_cell{&meta_spec};

}  // namespace

PyTypeObject* transformation_pass_base_type() { return transformation_cell.get(); }
PyTypeObject* analysis_pass_base_type() { return analysis_cell.get(); }
PyTypeObject* meta_analysis_pass_base_type() { return meta_cell.get(); }

}  // namespace zelkmodel::python
