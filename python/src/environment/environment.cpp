/*
 * Implements the Python type PyEnvironment, a box around a core::ArcEnv handle, and a per-thread
 * slot naming the active environment. A `with` block drives the slot: `__enter__` fills it through
 * context::activate and `__exit__` empties it through context::deactivate. Code that takes an
 * optional environment calls env_or_active, which uses the given handle or else falls back on the
 * slot. Methods receive the unboxed handle, not the Python object, and results that are
 * environments are boxed anew by new_environment. Failures set a Python exception and come back as
 * nullptr, -1, false or nullopt.
 */
#include "environment/environment.hpp"

#include <string>

#include "binding/boxed.hpp"
#include "binding/capsule.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "binding/py_ref.hpp"
#include "binding/result_to_py.hpp"
#include "binding/type_cell.hpp"
#include "serializer/codec_methods.hpp"
#include "variable/variable.hpp"
#include "zelkmodel/io/custom_format.hpp"
#include "zelkmodel/io/var_text.hpp"
#include "zelkmodel/serializer/encodables/environment.hpp"

namespace zelkmodel::python {
namespace {

// One slot per thread; released with the thread.
thread_local std::optional<core::ArcEnv> active;

using EnvValue = Unboxed<core::ArcEnv>;

constexpr auto kNew = constructor("PyEnvironment");
// Creating an environment neither reads nor fills the active slot; only entering it does.
PyObject* env_new(PyTypeObject*) { return new_environment(core::ArcEnv()); }

constexpr auto kEnter = method<EnvValue>("__enter__").returns("PyEnvironment");
PyObject* env_enter(const core::ArcEnv& env) {
  // Activation comes first, so a refused `with` creates no object and leaves the outer activation
  // in force.
  if (!context::activate(env)) return nullptr;
  // The `as` target is a second Python object over the same handle, not the receiver itself,
  // because the body is given only the unboxed value.
  return new_environment(env);
}

constexpr auto kExit =
    method<NoReceiver>("__exit__", arg<ObjectAs<"type[BaseException] | None">>("_exc_type"),
                       arg<ObjectAs<"BaseException | None">>("_exc_value"),
                       arg<ObjectAs<"TracebackType | None">>("_traceback"))
        .returns("None");
// The exception details are ignored and None is returned, which Python takes as false, so an
// exception raised inside the `with` body goes on propagating. There is no receiver: whichever
// environment is active on this thread is ended.
PyObject* env_exit(PyObject*, PyObject*, PyObject*) {
  context::deactivate();
  Py_RETURN_NONE;
}

constexpr auto kFromCtx = class_method("_from_ctx").returns("PyEnvironment");
PyObject* env_from_ctx() {
  std::optional<core::ArcEnv> env = context::current();
  // current() has already set the exception when it returns nothing, so a bare nullptr is enough
  // here.
  return env ? new_environment(std::move(*env)) : nullptr;
}

constexpr auto kGetVariable =
    method<EnvValue>("get_variable", arg<Str>("name")).returns("PyVariable");
PyObject* env_get_variable(const core::ArcEnv& env, std::string_view name) {
  Result<core::VarRef> var = env.lookup(name);
  if (!var) return error_to_exception(var.error());
  return new_variable(std::move(*var));
}

constexpr auto kVariables = method<EnvValue>("variables").returns("list[PyVariable]");
PyObject* env_variables(const core::ArcEnv& env) {
  // A vector of its own, so its elements can be moved out one by one in the loop.
  std::vector<core::VarRef> vars = env.vars();
  // The list is created at full length with empty slots. No Python code may see it before the loop
  // has filled each of them.
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(vars.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < vars.size(); ++i) {
    PyObject* v = new_variable(std::move(vars[i]));
    // On failure PyRef drops the partly filled list; list deallocation copes with slots that are
    // still null.
    if (v == nullptr) return nullptr;
    // PyList_SET_ITEM takes over the reference to `v`, so it must not be released here.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), v);
  }
  return list.release();
}

constexpr auto kVarname = arg<Str>("varname");
// Follows the `in` protocol: 1 for found, 0 for not found, -1 for an error. A `varname` that does
// not convert must give -1, since 0 would report it as merely missing.
int env_contains(const core::ArcEnv& env, PyObject* varname) {
  const auto name = slot_arg<kVarname>(varname);
  if (!name) return -1;
  return env.contains(*name) ? 1 : 0;
}

constexpr auto kId = property<EnvValue>("id").returns("int");
PyObject* env_id(const core::ArcEnv& env) { return PyLong_FromUnsignedLongLong(env.id()); }

constexpr auto kNumVariables = property<EnvValue>("num_variables").returns("int");
PyObject* env_num_variables(const core::ArcEnv& env) { return PyLong_FromSize_t(env.len()); }

bool is_environment(PyObject* o) { return environment_handle(o) != nullptr; }

// Equal: one registry (same id) that also equals itself by content.
bool env_equal(const core::ArcEnv& mine, const core::ArcEnv& theirs) {
  // The ids are compared first, so contents are looked at only for handles with the same id.
  return mine.id() == theirs.id() && mine.equal_contents(theirs);
}

constexpr auto kEqualContents =
    method<EnvValue>("equal_contents",
                     arg<Found<environment_handle, "PyEnvironment", Refusal::Expected>>("other"))
        .returns("bool");
// Unlike `==`, this ignores ids: environments with ids 1 and 2 are unequal under `==` but can
// still be equal here. `other` is dereferenced without a check, which relies on the Found
// converter refusing other objects before the body runs.
PyObject* env_equal_contents(const core::ArcEnv& env, const core::ArcEnv* other) {
  return PyBool_FromLong(env.equal_contents(*other));
}

PyObject* env_str(const core::ArcEnv& env) {
  // The temporary from read() lives until the end of the full expression, so it is still held
  // while the text is built.
  return result_to_py(io::try_str(*env.read()), py_text);
}

// Tells codec_rows how to encode an environment and how to wrap a decoded one. An environment
// decodes on its own, hence kInEnv is false, whereas the expression codec sets it to true.
struct EnvCodec {
  using Receiver = EnvValue;
  using Decoded = core::Environment;
  static constexpr bool kInEnv = false;
  static constexpr CodecDocs kDocs{
      .encode =
          "Encode the environment into bytes.\n\n"
          "Args:\n"
          "    compress: Whether to compress the result (default `True`).\n"
          "    level: The compression level (default `3`).\n\n"
          "Returns:\n"
          "    The encoded environment as bytes.",
      .serialize = "Alias for `encode()`.\n\nSee `encode()` for full usage details.",
      .decode = "",
      .deserialize = "Alias for `decode()`.\n\nSee `decode()` for full usage details.",
  };
  static Result<serializer::Bytes> encode(const core::ArcEnv& env, const EncodeArgs& o) {
    return serializer::encode(*env.read(), o.compress, o.level);
  }
  // The decoded content gets a new handle of its own; it is neither merged into the active
  // environment nor made active.
  static PyObject* wrap(core::Environment env) {
    return new_environment(core::ArcEnv(std::move(env)));
  }
};

constexpr CapsuleKind<core::ArcEnv> kEnvCapsule{"builtins.capsule.PyEnvironment"};

auto env_methods = method_table(
    std::array{
        def<kEnter, env_enter>(),
        def<kExit, env_exit>(),
        def<kFromCtx, env_from_ctx>(),
        def<kGetVariable, env_get_variable>(),
        def<kVariables, env_variables>(),
        def<kEqualContents, env_equal_contents>(),
    },
    codec_rows<EnvCodec>(),
    capsule_rows<EnvValue, handle_to_capsule<kEnvCapsule>,
                 handle_from_capsule<kEnvCapsule, new_environment>>());

PyGetSetDef env_getset[] = {
    prop<kId, env_id>(),
    prop<kNumVariables, env_num_variables>(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Python makes a type with a rich comparison but no hash slot unhashable, so environments cannot
// be dict keys or set members. The method and getset tables are referenced by the type and need
// static storage.
PyType_Slot env_slots[] = {
    doc_slot<kNew>(),
    new_slot<kNew, env_new>(),
    slot(Py_tp_dealloc, boxed_dealloc<core::ArcEnv>),
    slot(Py_tp_str, slot_entry<EnvValue, env_str>),
    slot(Py_tp_richcompare, equality_slot<EnvValue, is_environment, env_equal>),
    slot(Py_sq_contains, slot_entry<EnvValue, env_contains>),
    {Py_tp_methods, env_methods.data()},
    {Py_tp_getset, env_getset},
    {0, nullptr},
};

// Without Py_TPFLAGS_BASETYPE Python code cannot subclass the type, and the immutable flag stops
// it from setting attributes on the class. The basicsize must match the Boxed layout that box and
// unbox_if work with.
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
  // Nothing is stored when the slot is taken. In nested `with` blocks the inner `__enter__` fails,
  // Python then skips the inner `__exit__`, and the outer activation survives.
  if (active) {
    raise(Exc::MultipleActiveEnvironments, "multiple active environments are not allowed");
    return false;
  }
  active = env;
  return true;
}

std::optional<core::ArcEnv> current() {
  if (!active) raise(Exc::NoActiveEnvironmentFound, "no active environment found.");
  // Returns a copy of the slot, so the caller's handle stays usable after deactivate(). In the
  // raising case the copy is simply empty.
  return active;
}

std::optional<core::ArcEnv> peek() { return active; }

// Resetting an empty slot does nothing, so a call without a prior activation is harmless.
void deactivate() noexcept { active.reset(); }

}  // namespace context

std::optional<core::ArcEnv> env_or_active(const core::ArcEnv* env) {
  if (env == nullptr) return context::current();
  return *env;
}

// Two kinds of empty result differ here: an engaged optional holding nullptr means None or absent,
// while nullopt means refused with an exception set.
std::optional<const core::ArcEnv*> EnvOrNone::convert(PyObject* o, const char* param) {
  if (o == nullptr || o == Py_None) return nullptr;
  if (const core::ArcEnv* handle = environment_handle(o)) return handle;
  raise(PyExc_TypeError, "expected PyEnvironment or None, got " + quoted_type_name(o));
  // Has to follow raise(), as it works on the exception just set, adding the parameter name to its
  // message.
  rewrap_type_error(param);
  return std::nullopt;
}

}  // namespace zelkmodel::python
