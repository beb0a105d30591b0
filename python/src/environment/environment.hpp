// environment.hpp: PyEnvironment and the per-thread active environment.
#pragma once

#include <Python.h>

#include <optional>

#include "zelkmodel/core/arc_env.hpp"

namespace zelkmodel::python {

[[nodiscard]] PyTypeObject* environment_type();

/// A new PyEnvironment sharing `env`, or nullptr with an exception set.
[[nodiscard]] PyObject* new_environment(core::ArcEnv env);

/// The handle of a PyEnvironment, or nullptr when `o` is none.
[[nodiscard]] const core::ArcEnv* environment_handle(PyObject* o);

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

/// The `env` argument of a class that falls back to the active environment: a
/// PyEnvironment, or None/absent for the active one. nullopt with an exception set.
[[nodiscard]] std::optional<core::ArcEnv> env_or_active(const char* param, PyObject* env);

}  // namespace zelkmodel::python
