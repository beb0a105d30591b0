#include "environment/environment.hpp"

#include <string>

#include "binding/args.hpp"
#include "binding/boxed.hpp"
#include "binding/capsule.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/py_ref.hpp"
#include "binding/type_cell.hpp"
#include "serializer/serialize_args.hpp"
#include "variable/variable.hpp"
#include "zelkmodel/io/custom_format.hpp"
#include "zelkmodel/io/var_text.hpp"
#include "zelkmodel/serializer/encodables/environment.hpp"

namespace zelkmodel::python {
namespace {

// One slot per thread; released with the thread.
thread_local std::optional<core::ArcEnv> active;

const core::ArcEnv& env_of(PyObject* self) { return unbox<core::ArcEnv>(self); }

constexpr auto kNew = params<0>("PyEnvironment");

PyObject* env_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return catch_outside([&]() -> PyObject* {
    if (!parse_tuple_args(kNew.view(), args, kwargs, nullptr)) return nullptr;
    return catch_panic([] { return new_environment(core::ArcEnv()); });
  });
}

PyObject* env_enter(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    if (!context::activate(env_of(self))) return nullptr;
    return new_environment(env_of(self));
  });
}

constexpr auto kExit = params<3>("__exit__", "_exc_type", "_exc_value", "_traceback");

PyObject* env_exit(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[3];
    if (!parse_args(kExit.view(), args, nargs, kwnames, arg)) return nullptr;
    return catch_panic([] {
      context::deactivate();
      Py_RETURN_NONE;
    });
  });
}

PyObject* env_from_ctx(PyObject*, PyObject*) {
  return guarded([]() -> PyObject* {
    std::optional<core::ArcEnv> env = context::current();
    return env ? new_environment(std::move(*env)) : nullptr;
  });
}

constexpr auto kGetVariable = params<1>("get_variable", "name");

PyObject* env_get_variable(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[1];
    if (!parse_args(kGetVariable.view(), args, nargs, kwnames, arg)) return nullptr;
    const auto name = arg_str("name", arg[0]);
    if (!name) return nullptr;
    return catch_panic([&]() -> PyObject* {
      Result<core::VarRef> var = env_of(self).lookup(*name);
      if (!var) return error_to_exception(var.error());
      return new_variable(std::move(*var));
    });
  });
}

PyObject* env_variables(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    std::vector<core::VarRef> vars = env_of(self).vars();
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(vars.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < vars.size(); ++i) {
      PyObject* v = new_variable(std::move(vars[i]));
      if (v == nullptr) return nullptr;
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), v);
    }
    return list.release();
  });
}

int env_contains(PyObject* self, PyObject* varname) {
  return catch_outside([&]() -> int {
    const auto name = arg_str("varname", varname);
    if (!name) return -1;
    return catch_panic([&] { return env_of(self).contains(*name) ? 1 : 0; });
  });
}

PyObject* env_id(PyObject* self, void*) {
  return guarded([&] { return PyLong_FromUnsignedLongLong(env_of(self).id()); });
}

PyObject* env_num_variables(PyObject* self, void*) {
  return guarded([&] { return PyLong_FromSize_t(env_of(self).len()); });
}

// Equal: one registry (same id) that also equals itself by content.
PyObject* env_richcompare(PyObject* self, PyObject* other, int op) {
  if (op == Py_NE) return negate_equality(self, other);
  const core::ArcEnv* theirs = environment_handle(other);
  if (op != Py_EQ || theirs == nullptr) return not_implemented();
  return guarded([&] {
    const core::ArcEnv& mine = env_of(self);
    return PyBool_FromLong(mine.id() == theirs->id() && mine.equal_contents(*theirs));
  });
}

constexpr auto kEqualContents = params<1>("equal_contents", "other");

PyObject* env_equal_contents(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[1];
    if (!parse_args(kEqualContents.view(), args, nargs, kwnames, arg)) return nullptr;
    const core::ArcEnv* other = environment_handle(arg[0]);
    if (other == nullptr) {
      PyErr_Format(PyExc_TypeError, "expected PyEnvironment, got %.200s",
                   Py_TYPE(arg[0])->tp_name);
      rewrap_type_error("other");
      return nullptr;
    }
    return catch_panic([&] { return PyBool_FromLong(env_of(self).equal_contents(*other)); });
  });
}

PyObject* env_str(PyObject* self) {
  return guarded([&] { return py_text(io::str(*env_of(self).read())); });
}

constexpr auto kEncode = params<0>("encode", "compress", "level");
constexpr auto kSerialize = params<0>("serialize", "compress", "level");

template <const auto& Sig>
PyObject* env_encode(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    const std::optional<EncodeArgs> options = parse_encode_args(Sig.view(), args, nargs, kwnames);
    if (!options) return nullptr;
    return catch_panic([&]() -> PyObject* {
      const core::ArcEnv::ReadGuard env = env_of(self).read();
      return blob_to_python(serializer::encode(*env, options->compress, options->level));
    });
  });
}

constexpr auto kDecode = params<1>("decode", "data");
constexpr auto kDeserialize = params<1>("deserialize", "data");

template <const auto& Sig>
PyObject* env_decode(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    const std::optional<serializer::ByteView> data =
        parse_decode_args(Sig.view(), args, nargs, kwnames);
    if (!data) return nullptr;
    return catch_panic([&]() -> PyObject* {
      std::optional<core::Environment> env = decode_blob<core::Environment>(*data);
      if (!env) return nullptr;
      return new_environment(core::ArcEnv(std::move(*env)));
    });
  });
}

constexpr CapsuleKind<core::ArcEnv> kEnvCapsule{"builtins.capsule.PyEnvironment"};

PyObject* env_to_capsule(PyObject* self, PyObject*) {
  return guarded([&] { return to_capsule(kEnvCapsule, env_of(self)); });
}

PyObject* env_from_capsule(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* capsule = parse_capsule_args(args, nargs, kwnames);
    if (capsule == nullptr) return nullptr;
    return catch_panic([&]() -> PyObject* {
      std::optional<core::ArcEnv> env = from_capsule(kEnvCapsule, capsule);
      return env ? new_environment(std::move(*env)) : nullptr;
    });
  });
}

constexpr const char* kEncodeDoc =
    "encode($self, compress=True, level=3)\n--\n\n"
    "Encode the environment into bytes.\n\n"
    "Args:\n"
    "    compress: Whether to compress the result (default `True`).\n"
    "    level: The compression level (default `3`).\n\n"
    "Returns:\n"
    "    The encoded environment as bytes.";

PyMethodDef env_methods[] = {
    {"__enter__", as_cfunction(env_enter), METH_NOARGS, "__enter__($self)\n--\n\n"},
    {"__exit__", as_cfunction(env_exit), METH_FASTCALL | METH_KEYWORDS,
     "__exit__($self, _exc_type, _exc_value, _traceback)\n--\n\n"},
    {"_from_ctx", as_cfunction(env_from_ctx), METH_NOARGS | METH_CLASS,
     "_from_ctx($cls)\n--\n\n"},
    {"get_variable", as_cfunction(env_get_variable), METH_FASTCALL | METH_KEYWORDS,
     "get_variable($self, name)\n--\n\n"},
    {"variables", as_cfunction(env_variables), METH_NOARGS, "variables($self)\n--\n\n"},
    {"equal_contents", as_cfunction(env_equal_contents), METH_FASTCALL | METH_KEYWORDS,
     "equal_contents($self, other)\n--\n\n"},
    {"encode", as_cfunction(env_encode<kEncode>), METH_FASTCALL | METH_KEYWORDS, kEncodeDoc},
    {"serialize", as_cfunction(env_encode<kSerialize>), METH_FASTCALL | METH_KEYWORDS,
     "serialize($self, compress=True, level=3)\n--\n\n"
     "Alias for `encode()`.\n\nSee `encode()` for full usage details."},
    {"decode", as_cfunction(env_decode<kDecode>), METH_FASTCALL | METH_KEYWORDS | METH_CLASS,
     "decode($cls, data)\n--\n\n"},
    {"deserialize", as_cfunction(env_decode<kDeserialize>),
     METH_FASTCALL | METH_KEYWORDS | METH_CLASS,
     "deserialize($cls, data)\n--\n\n"
     "Alias for `decode()`.\n\nSee `decode()` for full usage details."},
    {"_to_capsule", as_cfunction(env_to_capsule), METH_NOARGS, "_to_capsule($self)\n--\n\n"},
    {"_from_capsule", as_cfunction(env_from_capsule), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "_from_capsule(capsule)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef env_getset[] = {
    {"id", env_id, nullptr, nullptr, nullptr},
    {"num_variables", env_num_variables, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot env_slots[] = {
    {Py_tp_doc, const_cast<char*>("PyEnvironment()\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(env_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<core::ArcEnv>)},
    {Py_tp_str, reinterpret_cast<void*>(env_str)},
    {Py_tp_richcompare, reinterpret_cast<void*>(env_richcompare)},
    {Py_sq_contains, reinterpret_cast<void*>(env_contains)},
    {Py_tp_methods, env_methods},
    {Py_tp_getset, env_getset},
    {0, nullptr},
};

PyType_Spec env_spec = {
    .name = "builtins.PyEnvironment",
    .basicsize = sizeof(Boxed<core::ArcEnv>),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = env_slots,
};

TypeCell env_cell{&env_spec};

}  // namespace

PyTypeObject* environment_type() { return env_cell.get(); }

PyObject* new_environment(core::ArcEnv env) {
  return box<core::ArcEnv>(environment_type(), std::move(env));
}

const core::ArcEnv* environment_handle(PyObject* o) {
  return unbox_if<core::ArcEnv>(o, environment_type());
}

namespace context {

bool activate(const core::ArcEnv& env) {
  if (active) {
    raise(Exc::MultipleActiveEnvironments, "multiple active environments are not allowed");
    return false;
  }
  active = env;
  return true;
}

std::optional<core::ArcEnv> current() {
  if (!active) raise(Exc::NoActiveEnvironmentFound, "no active environment found.");
  return active;
}

std::optional<core::ArcEnv> peek() { return active; }

void deactivate() noexcept { active.reset(); }

}  // namespace context

std::optional<core::ArcEnv> env_or_active(const char* param, PyObject* env) {
  if (env == nullptr || env == Py_None) return context::current();
  if (const core::ArcEnv* handle = environment_handle(env)) return *handle;
  PyErr_Format(PyExc_TypeError, "expected PyEnvironment or None, got %.200s",
               Py_TYPE(env)->tp_name);
  rewrap_type_error(param);
  return std::nullopt;
}

}  // namespace zelkmodel::python
