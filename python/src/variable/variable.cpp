#include "variable/variable.hpp"

#include <array>
#include <string>

#include "binding/args.hpp"
#include "binding/py_ref.hpp"
#include "binding/boxed.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/type_cell.hpp"
#include "bounds/bounds.hpp"
#include "environment/environment.hpp"
#include "types/enums.hpp"
#include "variable/operators.hpp"
#include "zelkmodel/core/ops/vref.hpp"
#include "zelkmodel/io/custom_format.hpp"
#include "zelkmodel/io/var_text.hpp"

namespace zelkmodel::python {
namespace {

const core::VarRef& var_of(PyObject* self) { return unbox<core::VarRef>(self); }

// Raises PyVariableNotExistingError when the variable was removed.
bool living(const core::VarRef& var) {
  const Status s = var.check_living();
  if (!s) error_to_exception(s.error());
  return s.has_value();
}

// Raises the error of a failed result; returns nullptr for `return ok ? ... : raised(r)`.
template <class T>
PyObject* raised(const Result<T>& r) {
  return error_to_exception(r.error());
}

constexpr auto kNew = params<2>("PyVariable", "name", "vtype", "bounds", "env");

// Checks run in a fixed order: the inverted type first (even without an environment), then
// the environment, then the bounds, then the core's name, existence and bounds checks.
PyObject* variable_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[4];
    if (!parse_tuple_args(kNew.view(), args, kwargs, arg)) return nullptr;
    const auto name = arg_str("name", arg[0]);
    if (!name) return nullptr;
    const auto vtype = arg_enum(EnumId::Vtype, "vtype", arg[1]);
    if (!vtype) return nullptr;
    const BoundsContent* bounds = nullptr;
    if (arg[2] != nullptr && arg[2] != Py_None) {
      bounds = bounds_content(arg[2]);
      if (bounds == nullptr) {
        PyErr_Format(PyExc_TypeError, "expected PyBounds or None, got %.200s",
                     Py_TYPE(arg[2])->tp_name);
        return rewrap_type_error("bounds"), nullptr;
      }
    }
    if (arg[3] != nullptr && arg[3] != Py_None && environment_handle(arg[3]) == nullptr) {
      PyErr_Format(PyExc_TypeError, "expected PyEnvironment or None, got %.200s",
                   Py_TYPE(arg[3])->tp_name);
      return rewrap_type_error("env"), nullptr;
    }
    return catch_panic([&]() -> PyObject* {
      const auto type = static_cast<types::Vtype>(*vtype);
      if (type == types::Vtype::InvertedBinary) {
        return error_to_exception(ZelkModelError(
            ErrorKind::UnsupportedOperation,
            "cannot create an inverted binary variable directly. Use the '.inv` method or the "
            "'~' operator."));
      }
      const std::optional<core::ArcEnv> env = env_or_active("env", arg[3]);
      if (!env) return nullptr;
      std::optional<core::LazyBounds> lazy;
      if (bounds != nullptr) lazy = as_lazy(*bounds);
      Result<core::VarRef> var = env->insert(*name, type, lazy);
      if (!var) return error_to_exception(var.error());
      return new_variable(std::move(*var));
    });
  });
}

PyObject* variable_name(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    const Result<std::string> name = var_of(self).name();
    return name ? py_text(*name) : raised(name);
  });
}

PyObject* variable_id(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    if (!living(var_of(self))) return nullptr;
    return PyLong_FromUnsignedLong(var_of(self).id());
  });
}

PyObject* variable_vtype(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    const Result<types::Vtype> vtype = var_of(self).vtype();
    return vtype ? new_enum(EnumId::Vtype, static_cast<std::uint8_t>(*vtype)) : raised(vtype);
  });
}

PyObject* variable_bounds(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    const Result<core::Bounds> bounds = var_of(self).bounds();
    return bounds ? new_bounds(*bounds) : raised(bounds);
  });
}

PyObject* variable_environment(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    if (!living(var_of(self))) return nullptr;
    return new_environment(var_of(self).env());
  });
}

PyObject* variable_inv(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    Result<core::VarRef> twin = core::ops::vref::invert(var_of(self));
    return twin ? new_variable(std::move(*twin)) : raised(twin);
  });
}

PyObject* variable_invert(PyObject* self) { return variable_inv(self, nullptr); }

constexpr auto kIsEqual = params<1>("is_equal", "other");

PyObject* variable_is_equal(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[1];
    if (!parse_args(kIsEqual.view(), args, nargs, kwnames, arg)) return nullptr;
    const core::VarRef* other = variable_ref(arg[0]);
    if (other == nullptr) {
      PyErr_Format(PyExc_TypeError, "expected PyVariable, got %.200s", Py_TYPE(arg[0])->tp_name);
      return rewrap_type_error("other"), nullptr;
    }
    return catch_panic([&] { return PyBool_FromLong(var_of(self) == *other); });
  });
}

Py_hash_t variable_hash(PyObject* self) {
  return guarded([&]() -> Py_hash_t {
    const Result<std::uint64_t> h = var_of(self).hash();
    if (!h) {
      error_to_exception(h.error());
      return -1;
    }
    const auto signed_hash = static_cast<Py_hash_t>(*h);
    return signed_hash == -1 ? -2 : signed_hash;
  });
}

PyObject* variable_str(PyObject* self) {
  return guarded([&]() -> PyObject* {
    if (!living(var_of(self))) return nullptr;
    return py_text(io::str(var_of(self)));
  });
}

PyObject* variable_repr(PyObject* self) {
  return guarded([&]() -> PyObject* {
    if (!living(var_of(self))) return nullptr;
    return py_text(io::repr(var_of(self)));
  });
}

PyMethodDef variable_methods[] = {
    {"inv", as_cfunction(variable_inv), METH_NOARGS, "inv($self)\n--\n\n"},
    {"is_equal", as_cfunction(variable_is_equal), METH_FASTCALL | METH_KEYWORDS,
     "is_equal($self, other)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef variable_getset[] = {
    {"name", variable_name, nullptr, nullptr, nullptr},
    {"id", variable_id, nullptr, nullptr, nullptr},
    {"vtype", variable_vtype, nullptr, nullptr, nullptr},
    {"bounds", variable_bounds, nullptr, nullptr, nullptr},
    {"environment", variable_environment, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot variable_slots[] = {
    {Py_tp_doc, const_cast<char*>("PyVariable(name, vtype, bounds=None, env=None)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(variable_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<core::VarRef>)},
    {Py_tp_str, reinterpret_cast<void*>(variable_str)},
    {Py_tp_repr, reinterpret_cast<void*>(variable_repr)},
    {Py_tp_hash, reinterpret_cast<void*>(variable_hash)},
    {Py_nb_invert, reinterpret_cast<void*>(variable_invert)},
    slot(Py_nb_add, variable_add),
    slot(Py_nb_subtract, variable_subtract),
    slot(Py_nb_multiply, variable_multiply),
    slot(Py_nb_power, variable_power),
    slot(Py_nb_negative, variable_negative),
    slot(Py_tp_richcompare, variable_richcompare),
    {Py_tp_methods, variable_methods},
    {Py_tp_getset, variable_getset},
    {0, nullptr},
};

PyType_Spec variable_spec = {
    .name = "builtins.PyVariable",
    .basicsize = sizeof(Boxed<core::VarRef>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = variable_slots,
};

constexpr std::array<BlockFn, 1> kBlocks = {variable_capsule_block};
TypeCell variable_cell{&variable_spec, nullptr, kBlocks};

}  // namespace

PyTypeObject* variable_type() { return variable_cell.get(); }

PyObject* new_variable(core::VarRef var) {
  return box<core::VarRef>(variable_type(), std::move(var));
}

const core::VarRef* variable_ref(PyObject* o) {
  return unbox_if<core::VarRef>(o, variable_type());
}

}  // namespace zelkmodel::python
