// The class PyModel: construction, state and the live views of its objective and constraints.
#include "model/model.hpp"

#include <array>
#include <string>

#include "binding/args.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/py_ref.hpp"
#include "constraint/coll/collection.hpp"
#include "environment/environment.hpp"
#include "expression/expression.hpp"
#include "types/enums.hpp"

namespace zelkmodel::python {
namespace {

using ModelHold = SharedHold<PyModelContent>;
using ModelHoldX = ExclusiveHold<PyModelContent>;

// Getters hold the object shared and read the model under its read lock; setters convert
// the value, then hold the object exclusively to store it.

// ---- construction ------------------------------------------------------------------------

constexpr auto kNew = constructor("PyModel", arg<OrNone<Str>>("name"), arg<SenseArg>("sense"),
                                  arg<OrNone<EnvArg>>("env"));
PyObject* model_new(PyTypeObject*, std::optional<std::string_view> name, core::Sense sense,
                    std::optional<const core::ArcEnv*> given) {
  // The given environment, else the active one, else a new one: a model never needs an
  // active environment.
  core::ArcEnv env = given ? **given : context::peek().value_or(core::ArcEnv());
  return new_model(core::Model::with_env(name ? std::optional<std::string>(*name) : std::nullopt,
                                         sense, std::move(env)));
}

// ---- properties --------------------------------------------------------------------------

constexpr auto kName = property<ModelHold, ModelHoldX>("name", arg<String>("name")).returns("str");
PyObject* model_name(const PyModelContent& c) { return py_text(c.model.read()->name); }
void store_name(const PyModelContent& c, std::string name) {
  c.model.write()->name = std::move(name);
}

constexpr auto kSense =
    property<ModelHold, ModelHoldX>("sense", arg<SenseArg>("sense")).returns("PySense");
PyObject* model_sense(const PyModelContent& c) {
  const core::Sense sense = c.model.read()->sense;
  return new_enum(EnumId::Sense, static_cast<std::uint8_t>(sense));
}
void store_sense(const PyModelContent& c, core::Sense sense) { c.model.write()->sense = sense; }

constexpr auto kSetSense = method<ModelHoldX>("set_sense", arg<SenseArg>("sense")).returns("None");
PyObject* model_set_sense(const PyModelContent& c, core::Sense sense) {
  store_sense(c, sense);
  Py_RETURN_NONE;
}

// Whether `content` designates what the model `c` owns (its own view, typically handed back
// by an augmented assignment), which storing would only copy onto itself.
template <class Content>
bool is_own(const Content& content, const PyModelContent& c) {
  const ModelCell* cell = content.model_cell();
  return cell != nullptr && cell->cell() == c.model.cell();
}

// Stores a copy of the objective or constraints `value` through `store` after the model's
// check of their variables; the model is unchanged when the check fails.
template <class Content, class Store>
int install(const PyModelContent& c, const Content& value, Store&& store) {
  if (is_own(value, c)) return 0;
  auto copy = value.copy();  // under the value's own lock, released before the model's
  auto model = c.model.write();
  if (Status st = model->check_variables(copy); !st) {
    return error_to_exception(st.error()), -1;
  }
  store(*model, std::move(copy));
  return 0;
}

// The views share the model's cell: no lock, no copy.
using ExpressionArg =
    HeldArg<PyExprContent, expression_type, "PyExpression", copy_value<PyExprContent>>;
constexpr auto kObjective =
    property<ModelHold, ModelHoldX>("objective", arg<ExpressionArg>("obj")).returns("PyExpression");
PyObject* model_objective(const PyModelContent& c) {
  return new_expression(PyExprContent(c.model));
}
int store_objective(const PyModelContent& c, PyExprContent e) {
  return install(c, e, [](core::Model& m, core::Expression x) { m.objective = std::move(x); });
}

constexpr auto kConstraints =
    property<ModelHold, ModelHoldX>(
        "constraints", arg<Found<collection_content, "PyConstraintCollection">>("coll"))
        .returns("PyConstraintCollection");
PyObject* model_constraints(const PyModelContent& c) {
  return new_collection(PyConstraintCollectionContent(c.model));
}
int store_constraints(const PyModelContent& c, const PyConstraintCollectionContent* coll) {
  return install(
      c, *coll, [](core::Model& m, core::ConstraintCollection x) { m.constraints = std::move(x); });
}

constexpr auto kMetadata =
    property<ModelHold, ModelHoldX>("_metadata",
                                    arg<Found<metadata_handle, "PyModelMetadata">>("metadata"))
        .returns("PyModelMetadata");
PyObject* model_metadata(const PyModelContent& c) { return new_metadata(c.metadata); }
// The previous store is released after the object's hold, so finalisers of its values may
// use this model again.
MetadataHandle store_metadata(PyModelContent& c, const MetadataHandle* h) {
  return std::exchange(c.metadata, *h);
}

constexpr auto kEnvironment = property<ModelHold>("environment").returns("PyEnvironment");
PyObject* model_environment(const PyModelContent& c) {
  core::ArcEnv env = c.model.read()->env();
  return new_environment(std::move(env));
}

constexpr auto kNumVariables = property<ModelHold>("num_variables").returns("int");
PyObject* model_num_variables(const PyModelContent& c) {
  const Result<std::size_t> n = c.model.read()->num_variables();
  return n ? PyLong_FromSize_t(*n) : error_to_exception(n.error());
}

constexpr auto kNumConstraints = property<ModelHold>("num_constraints").returns("int");
PyObject* model_num_constraints(const PyModelContent& c) {
  return PyLong_FromSize_t(c.model.read()->constraints.size());
}

// ---- the class ---------------------------------------------------------------------------

int model_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(as_held<PyModelContent>(self)->value.metadata.object());
  return 0;
}

void model_dealloc(PyObject* self) {
  PyObject_GC_UnTrack(self);
  held_dealloc<PyModelContent>(self);
}

PyMethodDef model_methods[] = {
    def<kSetSense, model_set_sense>(),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef model_getset[] = {
    prop<kName, model_name, store_name>(),
    prop<kSense, model_sense, store_sense>(),
    prop<kObjective, model_objective, store_objective>(),
    prop<kConstraints, model_constraints, store_constraints>(),
    prop<kMetadata, model_metadata, store_metadata>(),
    prop<kEnvironment, model_environment>(),
    prop<kNumVariables, model_num_variables>(),
    prop<kNumConstraints, model_num_constraints>(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot model_slots[] = {
    doc_slot<kNew>(),
    new_slot<kNew, model_new>(),
    slot(Py_tp_dealloc, model_dealloc),
    slot(Py_tp_traverse, model_traverse),
    slot(Py_tp_hash, slot_entry<ModelHold, model_hash>),
    slot(Py_tp_str, slot_entry<ModelHold, model_text>),
    slot(Py_tp_repr, slot_entry<ModelHold, model_debug_text>),
    {Py_tp_methods, model_methods},
    {Py_tp_getset, model_getset},
    {0, nullptr},
};

PyType_Spec model_spec = {
    .name = "builtins.PyModel",
    .basicsize = sizeof(Held<PyModelContent>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_HAVE_GC,
    .slots = model_slots,
};

constexpr std::array<BlockFn, 2> kBlocks = {model_operations_block, model_persistence_block};
TypeCell model_cell{&model_spec, nullptr, kBlocks};

}  // namespace

PyTypeObject* model_type() { return model_cell.get(); }

PyObject* new_model(PyModelContent content) {
  // The generic allocator has tracked the object already.
  return new_held<PyModelContent>(model_type(), std::move(content));
}

PyObject* new_model(core::Model m) {
  return new_model(PyModelContent{ModelCell::make(std::move(m)), MetadataHandle::make()});
}

const PyModelContent* model_content(PyObject* o) {
  PyTypeObject* type = model_type();
  if (type == nullptr || Py_TYPE(o) != type) return nullptr;
  return &as_held<PyModelContent>(o)->value;
}

PyModelContent copy_model(const PyModelContent& source) {
  core::Model copy = *source.model.read();
  return PyModelContent{ModelCell::make(std::move(copy)), MetadataHandle::make()};
}

}  // namespace zelkmodel::python
