// exceptions.hpp: the module's exception classes and the mapping of core errors onto them.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zelkmodel/error/bounded_quote.hpp"
#include "zelkmodel/error/result.hpp"

namespace zelkmodel::python {

/// The exception classes in module order.
enum class Exc : std::uint8_t {
  ZelkModel,
  UnsupportedOperation,
  Compression,
  InternalPanic,
  Computation,
  DuplicateConstraintName,
  VariableOutOfRange,
  VariableExists,
  VariableNotExisting,
  VariableCreation,
  VariablesFromDifferentEnvs,
  DifferentEnvs,
  NoActiveEnvironmentFound,
  MultipleActiveEnvironments,
  Decode,
  IllegalConstraintName,
  Translation,
  ModelNotQuadratic,
  ModelNotUnconstrained,
  ModelSenseNotMinimize,
  ModelVtype,
  VariableNames,
  Evaluation,
  SolutionTranslation,
  SampleIncorrectLength,
  SampleUnexpectedVariable,
  SampleIncompatibleVtype,
  StartCannotBeInferred,
  SampleColCreation,
  NoConstraintForKey,
  Transformation,
  TransformationPass,
  AnalysisPass,
  IfElsePass,
  MetaAnalysisPass,
  Compilation,
  RandomSampling,
};
/// Number of classes: one more than the last `Exc`. The class table checks that it holds one
/// row for each, in this order.
inline constexpr std::size_t kNumExceptions = static_cast<std::size_t>(Exc::RandomSampling) + 1;

/// The class object (borrowed; lives for the process), created with its bases on first use,
/// for the module's table of names. Every object of the class that the module makes is made
/// here (`raise`, `new_exception`), so that its text keeps the rule. Throws an internal fault if
/// the interpreter refuses to create it.
[[nodiscard]] PyObject* exception_class(Exc exc);

/// The short name ("PyDecodeError").
[[nodiscard]] std::string_view exception_name(Exc exc) noexcept;

/// Sets the pending Python exception of class `cls` (borrowed; any exception class) with
/// `message` as its one argument, shown by the rule of every error text
/// (`error::shown_within`): control and format characters escaped, the whole kept when it
/// fits `error::kErrorTextBytes`, else cut so that it does. `carried` is the note of an
/// earlier cut that `message` holds. A message that needs none of this, as every message
/// without a piece of input does, is kept byte for byte; a piece of input in it must be quoted
/// by its maker (`error::quote`, `quoted_str`). Returns nullptr so that callers can
/// `return raise(...)`.
/// The one way a text of the module leaves the binding layer as an exception: no function of
/// the binding outside this file calls the interpreter's error setters, but NumPy's own import
/// helper (a test holds every built object to that). A refusal that the interpreter would word
/// naming a caller's class is worded by the module and raised here too (protocols.hpp).
PyObject* raise(PyObject* cls, std::string_view message, error::CutNote carried = {});

/// `raise` with the class of `exc`.
PyObject* raise(Exc exc, std::string_view message, error::CutNote carried = {});

/// Issues a warning of class `category` with `message` shown as `raise` shows it, attributed
/// to the caller's line. false with the error set when the warning is raised as an error.
[[nodiscard]] bool warn(PyObject* category, std::string_view message);

/// An exception object of class `cls` with `message` as `raise` shows it, not set pending (a
/// new reference; nullptr with the error set when it cannot be made).
[[nodiscard]] PyObject* new_exception(PyObject* cls, std::string_view message);

/// Makes `exc` (a strong reference, taken over; nullptr for none) the pending exception as it
/// stands, in place of any pending one: for an exception that was raised before and set
/// aside (a caller's own, which reaches the caller as that very object, or one made here).
void restore_exception(PyObject* exc) noexcept;

/// Sets MemoryError. Returns nullptr.
PyObject* raise_no_memory() noexcept;

/// Shows by the rule the text of the pending exception when the interpreter raised it in one
/// of the module's own calls with a text of its own (a refusal deeper than those of
/// protocols.hpp: a `__len__` that returns an object of a caller's class, say): an exception
/// of one of the interpreter's classes, with no traceback (no Python code raised it), whose
/// text breaks the rule is raised again as a new exception of its class, with that text shown
/// by the rule, its cause, context and notes. Any other pending exception stays as it is: a
/// text of the module was shown when it was raised, and an exception that Python code raised,
/// a caller's own among them, reaches the caller as that very object.
void show_interpreter_text() noexcept;

/// Reports the pending exception, shown as `show_interpreter_text` shows it, through
/// `sys.unraisablehook` with `context` (shown by the rule) as the hook's message; nothing is
/// left pending.
void report_unraisable(std::string_view context);

/// Reports an exception of class `cls` with `message` (shown by the rule) through
/// `sys.unraisablehook`, leaving whatever was pending pending.
void report_unraisable(PyObject* cls, std::string_view message);

/// The text of the str `s` as UTF-8, a lone surrogate written as its backslash escape.
[[nodiscard]] std::string utf8_text(PyObject* s);

/// The text of `o`, a str or `str(o)` of anything else (`str_of`), as `utf8_text` writes it;
/// nullopt with the error that `str` raised pending (a KeyboardInterrupt among them, which
/// must reach the caller).
[[nodiscard]] std::optional<std::string> str_text(PyObject* o);

/// The str `s` as `error::quote` shows a piece of input: for a user's string inside a message
/// of words ("got an unexpected keyword argument '{}'").
[[nodiscard]] std::string quoted_str(PyObject* s);

/// The type name of `o` as the interpreter's own messages write it (`tp_name`), quoted as
/// `quoted_str` quotes: a class defined in Python may be named anything.
[[nodiscard]] std::string quoted_type_name(PyObject* o);

/// Sets the pending exception for a core error through `raise`: the kind selects the class
/// (IndexOutOfBounds the built-in IndexError, Interrupted KeyboardInterrupt), the display
/// text, shown by the rule already, is the message. Returns nullptr.
PyObject* error_to_exception(const ZelkModelError& error);

/// Takes the pending exception and returns it as text: the qualified name of its class
/// (quoted as `error::quote` quotes), ": " and its str ("<exception str() failed>" when str
/// fails), to be shown within the bound of the error that carries it. Leaves nothing pending;
/// a KeyboardInterrupt or SystemExit that str raises is kept for the entry point to raise
/// (kept_exception.hpp), as the fatal exception itself is.
/// How a Python error raised in a callback travels inside a core error; a fatal one
/// (KeyboardInterrupt, SystemExit, ...) is kept as well, so that the entry point raises it
/// unchanged (kept_exception.hpp).
[[nodiscard]] std::string take_exception_text();

/// Takes the pending exception, whatever its class, for the entry point to raise unchanged,
/// and returns the Internal error (with the text of `take_exception_text`) that stands for it
/// on its way back through the core. For failures that the core has no error of its own for.
[[nodiscard]] ZelkModelError keep_pending_error();

/// `raise` with the binding layer's own fault class, derived directly from BaseException, for
/// faults outside a guarded method body. false, with the interpreter's error set, when the
/// class cannot be created.
[[nodiscard]] bool raise_fault_exception(std::string_view message, error::CutNote note = {});

}  // namespace zelkmodel::python
