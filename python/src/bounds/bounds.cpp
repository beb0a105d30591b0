#include "bounds/bounds.hpp"

#include "binding/args.hpp"
#include "binding/kept_exception.hpp"
#include "binding/py_ref.hpp"
#include "binding/boxed.hpp"
#include "binding/capsule.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/type_cell.hpp"
#include "zelkmodel/io/custom_format.hpp"
#include "zelkmodel/io/var_text.hpp"

namespace zelkmodel::python {
namespace {

using Content = std::shared_ptr<const BoundsContent>;

// ---- PyUnbounded -------------------------------------------------------------------------

constexpr const char* kUnboundedValueString = "builtins.capsule.unbounded";

constexpr auto kUnboundedNew = params<0>("PyUnbounded");

PyObject* unbounded_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return catch_outside([&]() -> PyObject* {
    if (!parse_tuple_args(kUnboundedNew.view(), args, kwargs, nullptr)) return nullptr;
    return catch_panic([] {
      return raise(Exc::ZelkModel,
                   "Unbounded cannot be instantiated directly. Use the `Unbounded` type.");
    });
  });
}

PyObject* unbounded_str(PyObject*) { return PyUnicode_FromString("Unbounded"); }

PyObject* unbounded_to_capsule(PyObject*, PyObject*) {
  return guarded([] { return PyUnicode_FromString(kUnboundedValueString); });
}

constexpr auto kFromCapsule = params<1>("_from_capsule", "capsule");

PyObject* unbounded_from_capsule(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[1];
    if (!parse_args(kFromCapsule.view(), args, nargs, kwnames, arg)) return nullptr;
    const auto capsule = arg_str("capsule", arg[0]);
    if (!capsule) return nullptr;
    return catch_panic([&]() -> PyObject* {
      if (*capsule != kUnboundedValueString) {
        return error_to_exception(ZelkModelError(
            ErrorKind::Internal, "unknown unbounded capsule: " + std::string(*capsule)));
      }
      PyTypeObject* type = unbounded_type();
      return type == nullptr ? nullptr : type->tp_alloc(type, 0);  // not through the refusing new
    });
  });
}

PyMethodDef unbounded_methods[] = {
    {"_to_capsule", as_cfunction(unbounded_to_capsule), METH_NOARGS,
     "_to_capsule($self)\n--\n\n"},
    {"_from_capsule", as_cfunction(unbounded_from_capsule),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC, "_from_capsule(capsule)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot unbounded_slots[] = {
    {Py_tp_doc, const_cast<char*>("PyUnbounded()\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(unbounded_new)},
    {Py_tp_str, reinterpret_cast<void*>(unbounded_str)},
    {Py_tp_repr, reinterpret_cast<void*>(unbounded_str)},
    {Py_tp_methods, unbounded_methods},
    {0, nullptr},
};

PyType_Spec unbounded_spec = {
    .name = "builtins.PyUnbounded",
    .basicsize = sizeof(PyObject),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = unbounded_slots,
};

TypeCell unbounded_cell{&unbounded_spec};

// ---- PyBounds ----------------------------------------------------------------------------

const BoundsContent& content_of(PyObject* self) { return *unbox<Content>(self); }

constexpr auto kBoundsNew = params<0>("PyBounds", "lower", "upper");

PyObject* bounds_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[2];
    if (!parse_tuple_args(kBoundsNew.view(), args, kwargs, arg)) return nullptr;
    PyObject* lower = arg[0];
    PyObject* upper = arg[1];
    return catch_panic([&]() -> PyObject* {
      core::LazyBounds lazy;
      if (lower != nullptr && !bound_value(lower, lazy.lower)) return nullptr;
      if (upper != nullptr && !bound_value(upper, lazy.upper)) return nullptr;
      return new_bounds(lazy);
    });
  });
}

PyObject* preset(core::Bounds b) {
  return guarded([&] { return new_bounds(b); });
}
PyObject* bounds_real(PyObject*, PyObject*) {
  return preset({core::Bound::bounded(0.0), core::Bound::unbounded()});
}
PyObject* bounds_binary(PyObject*, PyObject*) {
  return preset({core::Bound::bounded(0.0), core::Bound::bounded(1.0)});
}
PyObject* bounds_spin(PyObject*, PyObject*) {
  return preset({core::Bound::bounded(-1.0), core::Bound::bounded(1.0)});
}

PyObject* bounds_lower(PyObject* self, void*) {
  return guarded([&] { return bound_to_python(as_lazy(content_of(self)).lower); });
}
PyObject* bounds_upper(PyObject* self, void*) {
  return guarded([&] { return bound_to_python(as_lazy(content_of(self)).upper); });
}

PyObject* bounds_str(PyObject* self) {
  return guarded([&] {
    return std::visit([](const auto& b) { return py_text(io::str(b)); }, content_of(self));
  });
}

PyObject* bounds_repr(PyObject* self) {
  return guarded([&] {
    return std::visit([](const auto& b) { return py_text(io::repr(b)); }, content_of(self));
  });
}

// Sides equal when both absent, both Unbounded, or both bounded by equal floats; the kind of
// content is not compared.
PyObject* bounds_richcompare(PyObject* self, PyObject* other, int op) {
  if (op == Py_NE) return negate_equality(self, other);
  if (op != Py_EQ || bounds_content(other) == nullptr) return not_implemented();
  return guarded([&] {
    const core::LazyBounds a = as_lazy(content_of(self));
    const core::LazyBounds b = as_lazy(*bounds_content(other));
    return PyBool_FromLong(a.lower == b.lower && a.upper == b.upper);
  });
}

constexpr CapsuleKind<Content> kBoundsCapsule{"builtins.capsule.PyBounds"};

PyObject* bounds_to_capsule(PyObject* self, PyObject*) {
  return guarded([&] { return to_capsule(kBoundsCapsule, unbox<Content>(self)); });
}

PyObject* bounds_from_capsule(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* capsule = parse_capsule_args(args, nargs, kwnames);
    if (capsule == nullptr) return nullptr;
    return catch_panic([&]() -> PyObject* {
      std::optional<Content> content = from_capsule(kBoundsCapsule, capsule);
      return content ? box<Content>(bounds_type(), std::move(*content)) : nullptr;
    });
  });
}

PyMethodDef bounds_methods[] = {
    {"real", as_cfunction(bounds_real), METH_NOARGS | METH_STATIC, "real()\n--\n\n"},
    {"integer", as_cfunction(bounds_real), METH_NOARGS | METH_STATIC, "integer()\n--\n\n"},
    {"binary", as_cfunction(bounds_binary), METH_NOARGS | METH_STATIC, "binary()\n--\n\n"},
    {"spin", as_cfunction(bounds_spin), METH_NOARGS | METH_STATIC, "spin()\n--\n\n"},
    {"_to_capsule", as_cfunction(bounds_to_capsule), METH_NOARGS, "_to_capsule($self)\n--\n\n"},
    {"_from_capsule", as_cfunction(bounds_from_capsule),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC, "_from_capsule(capsule)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef bounds_getset[] = {
    {"lower", bounds_lower, nullptr, nullptr, nullptr},
    {"upper", bounds_upper, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot bounds_slots[] = {
    {Py_tp_doc, const_cast<char*>("PyBounds(lower=..., upper=...)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(bounds_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<Content>)},
    {Py_tp_str, reinterpret_cast<void*>(bounds_str)},
    {Py_tp_repr, reinterpret_cast<void*>(bounds_repr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(bounds_richcompare)},
    {Py_tp_methods, bounds_methods},
    {Py_tp_getset, bounds_getset},
    {0, nullptr},
};

PyType_Spec bounds_spec = {
    .name = "builtins.PyBounds",
    .basicsize = sizeof(Boxed<Content>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = bounds_slots,
};

TypeCell bounds_cell{&bounds_spec};

}  // namespace

PyTypeObject* bounds_type() { return bounds_cell.get(); }
PyTypeObject* unbounded_type() { return unbounded_cell.get(); }

PyObject* new_bounds(BoundsContent content) {
  return box<Content>(bounds_type(), std::make_shared<const BoundsContent>(std::move(content)));
}

const BoundsContent* bounds_content(PyObject* o) {
  const Content* c = unbox_if<Content>(o, bounds_type());
  return c == nullptr ? nullptr : c->get();
}

core::LazyBounds as_lazy(const BoundsContent& content) {
  if (const auto* b = std::get_if<core::Bounds>(&content)) return {b->lower, b->upper};
  return std::get<core::LazyBounds>(content);
}

bool bound_value(PyObject* o, std::optional<core::Bound>& side) {
  PyTypeObject* unbounded = unbounded_type();
  if (unbounded == nullptr) return false;
  if (o == reinterpret_cast<PyObject*>(unbounded)) {
    side = core::Bound::unbounded();
    return true;
  }
  if (o == Py_None) {
    side = std::nullopt;
    return true;
  }
  const double v = PyFloat_AsDouble(o);
  if (!(v == -1.0 && PyErr_Occurred())) {
    side = core::Bound::bounded(v);
    return true;
  }
  if (!clear_unless_fatal()) return false;
  if (PyObject_TypeCheck(o, unbounded)) {
    side = core::Bound::unbounded();
    return true;
  }
  raise(Exc::ZelkModel, "Expected float, None, or 'Unbounded'");
  return false;
}

PyObject* bound_to_python(const std::optional<core::Bound>& side) {
  if (!side) Py_RETURN_NONE;
  if (!side->is_bounded()) {
    PyTypeObject* unbounded = unbounded_type();
    return unbounded == nullptr ? nullptr : Py_NewRef(reinterpret_cast<PyObject*>(unbounded));
  }
  return PyFloat_FromDouble(side->value());
}

}  // namespace zelkmodel::python
