// The class PyModel: construction, state and the live views of its objective and constraints.
#include "model/model.hpp"

#include <array>
#include <string>
#include <type_traits>

#include "binding/args.hpp"
#include "binding/py_ref.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "constraint/coll/collection.hpp"
#include "environment/environment.hpp"
#include "expression/expression.hpp"
#include "types/enums.hpp"

namespace zelkmodel::python {
namespace {

using ModelHold = SharedHold<PyModelContent>;
using ModelHoldX = ExclusiveHold<PyModelContent>;

// Getters hold the object shared and read the model under its read lock.
template <class F>
PyObject* getter(PyObject* self, F&& f) {
  return catch_outside([&]() -> PyObject* {
    ModelHold hold(self);
    if (!hold) return ModelHold::refused();
    return catch_panic([&] { return f(*hold); });
  });
}

// Setters hold the object exclusively; `convert` extracts the value (nullopt with the
// argument's error set), `apply` stores it (returning -1 with an exception set, or 0, when it
// can refuse).
template <class Convert, class Apply>
int setter(PyObject* self, PyObject* value, Convert&& convert, Apply&& apply) {
  return catch_outside([&]() -> int {
    if (value == nullptr) {
      PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
      return -1;
    }
    ModelHoldX hold(self);
    if (!hold) return ModelHoldX::refused(), -1;
    auto converted = convert(value);
    if (!converted) return -1;
    return catch_panic([&]() -> int {
      if constexpr (std::is_void_v<decltype(apply(*hold, std::move(*converted)))>) {
        apply(*hold, std::move(*converted));
        return 0;
      } else {
        return apply(*hold, std::move(*converted));
      }
    });
  });
}

// ---- construction ------------------------------------------------------------------------

constexpr auto kNew = params<3>("PyModel", "name", "sense", "env");

PyObject* model_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[3];
    if (!parse_tuple_args(kNew.view(), args, kwargs, arg)) return nullptr;
    std::optional<std::string> name;
    if (arg[0] != Py_None) {
      const std::optional<std::string_view> s = arg_str("name", arg[0]);
      if (!s) return nullptr;
      name.emplace(*s);
    }
    const std::optional<std::uint8_t> sense = arg_enum(EnumId::Sense, "sense", arg[1]);
    if (!sense) return nullptr;
    const core::ArcEnv* given = nullptr;
    if (arg[2] != Py_None) {
      given = environment_handle(arg[2]);
      if (given == nullptr) return wrong_arg("env", arg[2], "PyEnvironment"), nullptr;
    }
    return catch_panic([&]() -> PyObject* {
      // The given environment, else the active one, else a new one: a model never needs
      // an active environment.
      core::ArcEnv env = given != nullptr ? *given : context::peek().value_or(core::ArcEnv());
      return new_model(core::Model::with_env(std::move(name),
                                             static_cast<core::Sense>(*sense), std::move(env)));
    });
  });
}

// ---- properties --------------------------------------------------------------------------

PyObject* model_name(PyObject* self, void*) {
  return getter(self, [](const PyModelContent& c) { return py_text(c.model.read()->name); });
}

int model_set_name(PyObject* self, PyObject* value, void*) {
  return setter(
      self, value,
      [](PyObject* v) -> std::optional<std::string> {
        const std::optional<std::string_view> s = arg_str("name", v);
        return s ? std::optional<std::string>(*s) : std::nullopt;
      },
      [](const PyModelContent& c, std::string name) { c.model.write()->name = std::move(name); });
}

PyObject* model_sense(PyObject* self, void*) {
  return getter(self, [](const PyModelContent& c) {
    const core::Sense sense = c.model.read()->sense;
    return new_enum(EnumId::Sense, static_cast<std::uint8_t>(sense));
  });
}

std::optional<core::Sense> sense_arg(PyObject* v) {
  const std::optional<std::uint8_t> sense = arg_enum(EnumId::Sense, "sense", v);
  return sense ? std::optional<core::Sense>(static_cast<core::Sense>(*sense)) : std::nullopt;
}

void store_sense(const PyModelContent& c, core::Sense sense) { c.model.write()->sense = sense; }

int model_set_sense(PyObject* self, PyObject* value, void*) {
  return setter(self, value, sense_arg, store_sense);
}

constexpr auto kSetSense = params<1>("set_sense", "sense");

PyObject* model_set_sense_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[1];
    if (!parse_args(kSetSense.view(), args, nargs, kwnames, arg)) return nullptr;
    if (model_set_sense(self, arg[0], nullptr) != 0) return nullptr;
    Py_RETURN_NONE;
  });
}

// The views share the model's cell: no lock, no copy.
PyObject* model_objective(PyObject* self, void*) {
  return getter(self,
                [](const PyModelContent& c) { return new_expression(PyExprContent(c.model)); });
}

// A value for the objective or constraints setter: absent when the value designates the
// model's own content (its own view, typically handed back by an augmented assignment), which
// storing would only copy onto itself.
template <class T>
using Incoming = std::optional<T>;

// Whether `content` designates what the model `self` (held by the setter) owns.
template <class Content>
bool is_own(const Content& content, PyObject* self) {
  const ModelCell* cell = content.model_cell();
  return cell != nullptr && cell->cell() == as_held<PyModelContent>(self)->value.model.cell();
}

// Stores the objective or constraints `value` through `store` after the model's check of
// their variables; the model is unchanged when the check fails.
template <class T, class Store>
int install(const PyModelContent& c, Incoming<T> value, Store&& store) {
  if (!value) return 0;
  auto model = c.model.write();
  if (Status st = model->check_variables(*value); !st) {
    return error_to_exception(st.error()), -1;
  }
  store(*model, std::move(*value));
  return 0;
}

// The copy is made under the argument's own lock before the model's is taken.
int model_set_objective(PyObject* self, PyObject* value, void*) {
  return setter(
      self, value,
      [self](PyObject* v) -> std::optional<Incoming<core::Expression>> {
        if (!is_expression(v)) return wrong_arg("obj", v, "PyExpression"), std::nullopt;
        const SharedHold<PyExprContent> hold(v);
        if (!hold) return SharedHold<PyExprContent>::refused(), std::nullopt;
        if (is_own(*hold, self)) return Incoming<core::Expression>();
        return hold->copy();
      },
      [](const PyModelContent& c, Incoming<core::Expression> e) {
        return install(c, std::move(e),
                       [](core::Model& m, core::Expression x) { m.objective = std::move(x); });
      });
}

PyObject* model_constraints(PyObject* self, void*) {
  return getter(self, [](const PyModelContent& c) {
    return new_collection(PyConstraintCollectionContent(c.model));
  });
}

int model_set_constraints(PyObject* self, PyObject* value, void*) {
  return setter(
      self, value,
      [self](PyObject* v) -> std::optional<Incoming<core::ConstraintCollection>> {
        const PyConstraintCollectionContent* coll = collection_content(v);
        if (coll == nullptr) return wrong_arg("coll", v, "PyConstraintCollection"), std::nullopt;
        if (is_own(*coll, self)) return Incoming<core::ConstraintCollection>();
        return coll->copy();
      },
      [](const PyModelContent& c, Incoming<core::ConstraintCollection> coll) {
        return install(c, std::move(coll), [](core::Model& m, core::ConstraintCollection x) {
          m.constraints = std::move(x);
        });
      });
}

PyObject* model_metadata(PyObject* self, void*) {
  return getter(self, [](const PyModelContent& c) { return new_metadata(c.metadata); });
}

// The previous store is released after the object's hold, so finalisers of its values may
// use this model again.
int model_set_metadata(PyObject* self, PyObject* value, void*) {
  std::optional<MetadataHandle> previous;
  const int rc = setter(
      self, value,
      [](PyObject* v) -> std::optional<MetadataHandle> {
        const MetadataHandle* h = metadata_handle(v);
        if (h == nullptr) return wrong_arg("metadata", v, "PyModelMetadata"), std::nullopt;
        return *h;
      },
      [&](PyModelContent& c, MetadataHandle h) {
        previous = std::exchange(c.metadata, std::move(h));
      });
  return rc;
}

PyObject* model_environment(PyObject* self, void*) {
  return getter(self, [](const PyModelContent& c) {
    core::ArcEnv env = c.model.read()->env();
    return new_environment(std::move(env));
  });
}

PyObject* model_num_variables(PyObject* self, void*) {
  return getter(self, [](const PyModelContent& c) -> PyObject* {
    const Result<std::size_t> n = c.model.read()->num_variables();
    return n ? PyLong_FromSize_t(*n) : error_to_exception(n.error());
  });
}

PyObject* model_num_constraints(PyObject* self, void*) {
  return getter(self, [](const PyModelContent& c) {
    return PyLong_FromSize_t(c.model.read()->constraints.size());
  });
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
    {"set_sense", as_cfunction(model_set_sense_method), METH_FASTCALL | METH_KEYWORDS,
     "set_sense($self, sense)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef model_getset[] = {
    {"name", model_name, model_set_name, nullptr, nullptr},
    {"sense", model_sense, model_set_sense, nullptr, nullptr},
    {"objective", model_objective, model_set_objective, nullptr, nullptr},
    {"constraints", model_constraints, model_set_constraints, nullptr, nullptr},
    {"_metadata", model_metadata, model_set_metadata, nullptr, nullptr},
    {"environment", model_environment, nullptr, nullptr, nullptr},
    {"num_variables", model_num_variables, nullptr, nullptr, nullptr},
    {"num_constraints", model_num_constraints, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot model_slots[] = {
    {Py_tp_doc, const_cast<char*>("PyModel(name, sense, env)\n--\n\n")},
    slot(Py_tp_new, model_new),
    slot(Py_tp_dealloc, model_dealloc),
    slot(Py_tp_traverse, model_traverse),
    slot(Py_tp_hash, model_hash),
    slot(Py_tp_str, model_text),
    slot(Py_tp_repr, model_debug_text),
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

std::optional<PyModelContent> model_copy_arg(const char* param, PyObject* o) {
  if (model_content(o) == nullptr) {
    if (PyErr_Occurred()) return std::nullopt;  // the class could not be built
    return wrong_arg(param, o, "PyModel"), std::nullopt;
  }
  const SharedHold<PyModelContent> hold(o);
  if (!hold) return SharedHold<PyModelContent>::refused(), std::nullopt;
  return copy_model(*hold);
}

PyModelContent copy_model(const PyModelContent& source) {
  core::Model copy = *source.model.read();
  return PyModelContent{ModelCell::make(std::move(copy)), MetadataHandle::make()};
}

}  // namespace zelkmodel::python
