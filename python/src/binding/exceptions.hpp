// exceptions.hpp: the module's exception classes and the mapping of core errors onto them.
#pragma once

#include <Python.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "binding/py_ref.hpp"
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
///
/// The one way a text of the module leaves the binding layer as an exception: no function of
/// the binding outside this file calls the interpreter's error setters, but NumPy's own import
/// helper (a test holds every built object to that). A refusal that the interpreter would word
/// naming a caller's class is worded by the module and raised here too (protocols.hpp).
PyObject* raise(PyObject* cls, std::string_view message, error::CutNote carried = {});

/// `raise` with the class of `exc`.
PyObject* raise(Exc exc, std::string_view message, error::CutNote carried = {});

/// `raise` of an exception that wraps `wrapped` (borrowed; an exception taken from the
/// interpreter): its text is built from `wrapped`'s, and `wrapped`'s caller's part
/// (`callers_part`) becomes its `__cause__`, as `raise ... from e` sets it.
PyObject* raise_wrapping(PyObject* cls, std::string_view message, PyObject* wrapped);

/// The part of the exception `exc` (borrowed) that belongs to the caller, for an exception of
/// the module that wraps `exc` to chain as its `__cause__`: the cause `exc` carries when
/// `raise` made `exc` on this thread since an entry point last left (among the last 64 it
/// made), else `exc` itself (any exception the caller's code raised, however it was raised,
/// and any the interpreter raised). A new reference, or nullptr for none.
[[nodiscard]] PyObject* callers_part(PyObject* exc);

/// `raise` of an AttributeError with `message`, its `name` and `obj` set to `name` (a str)
/// and `obj` (both borrowed), as the interpreter's lookup sets them.
PyObject* raise_attribute_error(std::string_view message, PyObject* name, PyObject* obj);

/// Issues a warning of class `category` with `message` shown as `raise` shows it, attributed
/// to the caller's line. false with the error set when the warning is raised as an error.
[[nodiscard]] bool warn(PyObject* category, std::string_view message);

/// An exception object of class `cls` with `message` as `raise` shows it, not set pending (a
/// new reference; nullptr with the error set when it cannot be made). With `wrapped`, as
/// `raise_wrapping` makes it.
[[nodiscard]] PyObject* new_exception(PyObject* cls, std::string_view message,
                                      PyObject* wrapped = nullptr);

/// An exception the module holds, owned: one taken from the interpreter when a call failed,
/// or one this file made. The only kind of object `restore_exception` raises again, so that
/// no file outside this one can raise an object of its choice.
class HeldException {
 public:
  HeldException() noexcept = default;
  /// The pending exception, taken (empty when none is pending).
  [[nodiscard]] static HeldException take() noexcept;

  HeldException(const HeldException& other) noexcept : exc_(PyRef::borrow(other.get())) {}
  HeldException(HeldException&&) noexcept = default;
  HeldException& operator=(HeldException other) noexcept {
    exc_ = std::move(other.exc_);
    return *this;
  }
  ~HeldException() = default;

  /// The exception (borrowed), or nullptr.
  [[nodiscard]] PyObject* get() const noexcept { return exc_.get(); }
  explicit operator bool() const noexcept { return static_cast<bool>(exc_); }
  /// Gives the exception up: a new reference the caller owns, or nullptr.
  [[nodiscard]] PyObject* release() noexcept { return exc_.release(); }

 private:
  explicit HeldException(PyObject* exc) noexcept : exc_(PyRef::steal(exc)) {}
  PyRef exc_;
};

/// Makes `exc` the pending exception as it stands, in place of any pending one (none when
/// `exc` is empty): an exception raised before and set aside (a caller's own, which reaches
/// the caller as that very object, or one made here).
void restore_exception(HeldException exc) noexcept;

/// Sets MemoryError. Returns nullptr.
PyObject* raise_no_memory() noexcept;

/// Reports the pending exception, as it stands, through `sys.unraisablehook` with `context`
/// (shown by the rule) as the hook's message; nothing is left pending.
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
/// text, shown by the rule already, is the message, and the error's origin, a caller's
/// exception (`error_of_pending`), is its `__cause__`. Returns nullptr.
PyObject* error_to_exception(const ZelkModelError& error);

/// Takes the pending exception and returns it as text: the qualified name of its class
/// (quoted as `error::quote` quotes), ": " and its str ("<exception str() failed>" when str
/// fails), to be shown within the bound of the error that carries it. Leaves nothing pending.
/// A fatal exception (KeyboardInterrupt, SystemExit, ...), the pending one or one that its
/// str raises, is kept for the entry point to raise unchanged (kept_exception.hpp), so that
/// Ctrl-C stops the call.
[[nodiscard]] std::string take_exception_text();

/// The error that `make(text)` returns for the text of the pending exception
/// (`take_exception_text`), with the caller's part of that exception (`callers_part`) as its
/// origin, so that the module's exception raised for it (`error_to_exception`), or for any
/// error that carries its text, chains it as its `__cause__`. How a Python error raised in a
/// callback (a pass, a predicate, a condition) travels back through the core.
template <class Make>
[[nodiscard]] ZelkModelError error_of_pending(Make&& make);

/// `error_of_pending` of an error of `kind` (a kind with a message) whose message is the text.
[[nodiscard]] ZelkModelError error_of_pending(ErrorKind kind);

/// Takes the pending exception, whatever its class, for the entry point to raise unchanged,
/// and returns the Internal error (with the text of `take_exception_text`) that stands for it
/// on its way back through the core. For failures that the core has no error of its own for.
[[nodiscard]] ZelkModelError keep_pending_error();

/// `raise` with the binding layer's own fault class, derived directly from BaseException, for
/// faults outside a guarded method body. false, with the interpreter's error set, when the
/// class cannot be created.
[[nodiscard]] bool raise_fault_exception(std::string_view message, error::CutNote note = {});

// ---- end of public interfaces --------------------------------------------------------------

namespace detail {

/// The number of exceptions held as made by `raise` on all threads (exceptions.cpp): zero
/// unless `raise` made one on some thread since an entry point there last left, which spares
/// the guard the thread's ring almost always.
inline std::atomic<int> num_made{0};

/// Whether `raise` holds an exception it made on any thread.
[[nodiscard]] inline bool any_made() noexcept {
  return num_made.load(std::memory_order_relaxed) != 0;
}

/// Forgets the exceptions `raise` made on this thread, as the entry point leaves: what it
/// raised is the caller's from now on (`callers_part`). With `only_pending` (the entry point
/// began while some were held: it may be nested in a call that still wraps them), only the
/// pending exception is forgotten.
void forget_made(bool only_pending) noexcept;

}  // namespace detail

namespace exceptions_detail {
/// Takes the pending exception: its text, and its caller's part as an origin.
[[nodiscard]] std::string take_text_and_origin(error::ErrorOrigin& origin);
}  // namespace exceptions_detail

template <class Make>
ZelkModelError error_of_pending(Make&& make) {
  error::ErrorOrigin origin;
  std::string text = exceptions_detail::take_text_and_origin(origin);
  return make(std::move(text)).with_origin(std::move(origin));
}

}  // namespace zelkmodel::python
