// args.hpp: extracting call arguments by the parameter names of a text signature.
#pragma once

#include <Python.h>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "binding/py_ref.hpp"

namespace zelkmodel::python {

/// The parameters of a callable as its text signature lists them. The first `required`
/// have no default and must be passed (even where None is accepted).
struct Params {
  const char* func;
  const char* const* names;
  std::size_t count;
  std::size_t required;
};

/// Fills `out[i]` with the borrowed argument of parameter i, or nullptr when a parameter
/// with a default was not passed. Returns false with TypeError set for a missing, doubled,
/// unexpected or surplus argument.
bool parse_args(const Params& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                PyObject** out);

/// As `parse_args` for the (tuple, dict) arguments of a constructor (tp_new).
bool parse_tuple_args(const Params& sig, PyObject* args, PyObject* kwargs, PyObject** out);

/// Re-raises a pending TypeError as TypeError "{head}{its text}" (`exception_str`), chaining
/// the caller's part of it as the cause (`Failure`). Only a TypeError itself: a subclass is a
/// caller's own class and stays pending as it is, as does any other error. Always returns
/// false.
bool rewrap_type_error_as(std::string_view head);

/// `rewrap_type_error_as` "argument '{param}': ". Always returns false, so converters can
/// `return rewrap(...)`.
bool rewrap_type_error(const char* param);

/// A `str` argument (subclasses too) as UTF-8; nullopt with TypeError "argument '{}': ..."
/// for other types, or the interpreter's UnicodeEncodeError for lone surrogates.
std::optional<std::string_view> arg_str(const char* param, PyObject* value);

/// `arg_str` copied, for text that must outlive its object.
inline std::optional<std::string> arg_string(const char* param, PyObject* value) {
  const std::optional<std::string_view> s = arg_str(param, value);
  return s ? std::optional<std::string>(*s) : std::nullopt;
}

/// A float argument: an exact float as it is, anything else through the float conversion
/// (`double_of`); nullopt with TypeError "argument '{}': ..." or the conversion's other error.
std::optional<double> arg_f64(const char* param, PyObject* value);

/// Sets the binding layer's cast error: TypeError "'{type}' object cannot be converted to
/// '{target}'". Returns false.
bool cast_error(PyObject* value, const char* target);

/// An item of a sequence of str, as UTF-8; nullopt with a TypeError that names no argument.
[[nodiscard]] std::optional<std::string> str_item(PyObject* o);

/// Sets TypeError "argument '{param}': '{type}' object cannot be converted to '{target}'" for
/// an argument of the wrong class. Returns false.
bool wrong_arg(const char* param, PyObject* value, const char* target);

/// Why one variant of a union argument refused an object, as the union's refusal lists it:
/// "{Class}: {text}" of the exception that says so, and the caller's part of the failure
/// behind it (`Failure::callers`; empty when the refusal is the module's own).
struct Reason {
  std::string text;
  PyRef callers;
};

/// The pending exception as a reason, as it stands (`describe_exception`). nullopt, with
/// nothing pending, when none is pending, or when the call has kept a fatal exception
/// (kept_exception.hpp: this one, one its str raised, or one kept before): the entry point
/// raises that, so the call ends with it.
[[nodiscard]] std::optional<Reason> take_reason();

/// The pending exception as the cause of a failed field: the reason is a TypeError of the
/// module's "failed to extract field {path}, caused by {Class}: {text}", shown by the rule,
/// with the caller's part of the cause. nullopt as `take_reason` says.
[[nodiscard]] std::optional<Reason> take_field_reason(std::string_view path);

/// `take_field_reason` of field `{field}.0` of a union variant.
[[nodiscard]] std::optional<Reason> take_field_error(const char* field);

/// Raises what `take_field_reason(path)` describes: the TypeError, the caller's part of its
/// cause chained as its `__cause__`. Always returns false.
bool raise_field_error(std::string_view path);

/// Sets the TypeError of a union argument that no variant accepted: "failed to extract enum
/// {type} ('{v1} | {v2} ...')" and one line "\n- variant {v} ({v}): {reason}" per variant with
/// its reason (`reasons[i]`, taken over). The caller's part of the first reason that carries
/// one is its `__cause__`. With a reason missing (a fatal exception was kept for the entry point
/// to raise), nothing is raised. Returns false.
bool raise_union_error(const char* type, std::initializer_list<const char*> variants,
                       std::initializer_list<std::optional<Reason>*> reasons);

}  // namespace zelkmodel::python
