// environment.hpp: PyEnvironment and the per-thread active environment.
#pragma once

#include <Python.h>

#include <optional>

#include "binding/converter.hpp"
#include "zelkmodel/core/arc_env.hpp"

namespace zelkmodel::python {

[[nodiscard]] PyTypeObject* environment_type();

/// A new PyEnvironment sharing `env`, or nullptr with an exception set.
[[nodiscard]] PyObject* new_environment(core::ArcEnv env);

/// The handle of a PyEnvironment, or nullptr when `o` is none.
[[nodiscard]] const core::ArcEnv* environment_handle(PyObject* o);

/// A PyEnvironment argument: its handle, borrowed from the object.
using EnvArg = Found<environment_handle, "PyEnvironment">;

namespace context {

/// Makes `env` the calling thread's active environment; false with
/// PyMultipleActiveEnvironmentsError set when one is active already (this one included).
[[nodiscard]] bool activate(const core::ArcEnv& env);

/// The calling thread's active environment; nullopt with PyNoActiveEnvironmentFoundError
/// "no active environment found." set when there is none.
[[nodiscard]] std::optional<core::ArcEnv> current();

/// The active environment, or nullopt without raising.
[[nodiscard]] std::optional<core::ArcEnv> peek();

/// Ends whatever activation is in force.
void deactivate() noexcept;

}  // namespace context

/// `env`, else the active environment; nullopt with PyNoActiveEnvironmentFoundError when
/// there is none.
[[nodiscard]] std::optional<core::ArcEnv> env_or_active(const core::ArcEnv* env);

/// An `env` argument that may be None or absent (the body receives nullptr then); others
/// are refused with TypeError "argument '{param}': expected PyEnvironment or None, got
/// {type}".
struct EnvOrNone {
  using Value = const core::ArcEnv*;
  static constexpr const char* kAnnotation = "PyEnvironment | None";
  static constexpr bool kTakesAbsent = true;
  static std::optional<const core::ArcEnv*> convert(PyObject* o, const char* param);
};

}  // namespace zelkmodel::python
