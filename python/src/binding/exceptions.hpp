// exceptions.hpp: the module's exception classes and the mapping of core errors onto them.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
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
/// here (`raise`), so that its text keeps the rule. Throws an internal fault if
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
/// helper (a test reads the binding's built objects for them). A refusal that the interpreter
/// would word naming a caller's class is worded by the module and raised here too
/// (protocols.hpp).
PyObject* raise(PyObject* cls, std::string_view message, error::CutNote carried = {});

/// `raise` with the class of `exc`.
PyObject* raise(Exc exc, std::string_view message, error::CutNote carried = {});

/// Records that the pending exception was raised by code of the caller's that the module has
/// just called (a slot such as `__float__`, a callback, a method of a pass, a predicate, a
/// condition, an iterator's `__next__`): it is the caller's own, and where the module wraps
/// it in an error of its own, that error chains it as its `__cause__` (`Failure::take`).
/// `by_caller` (caller_code.hpp) calls it right after such a call failed, before any other code
/// of the module's touches the pending exception; nothing is recorded when no exception is
/// pending. What is recorded is filed under the running call stack's identity, which no other
/// live stack shares, framed or not (but as `running_call_stack`'s NOTE says, call_state.hpp):
/// it lives there until the entry point that made the call leaves (fault_guard.hpp, `settle`
/// releases it), set aside in the frame of each call into the caller's code that the entry point
/// makes meanwhile (`by_caller`) and of each entry point nested in it without a Python frame
/// between. So no other call finds it (but as that NOTE says), whatever code ran on the thread,
/// and nothing of it outlasts the call (but on a thread that ends with the call paused in a
/// greenlet, which leaks it).
void raised_by_caller() noexcept;

/// Whether the pending exception has a caller's part (`Failure::callers`): the caller's code
/// raised it, or it is an error of the module's that wraps what the caller's code raised.
[[nodiscard]] bool pending_from_caller() noexcept;

/// `raise` of an exception that wraps a failure: `callers` (a new reference, taken over; may
/// be nullptr), the caller's part of that failure (`Failure::callers`), becomes its
/// `__cause__`, as `raise ... from e` sets it, and stays known as the caller's part of the
/// exception raised, for a wrap around this one.
PyObject* raise_wrapping(PyObject* cls, std::string_view message, PyRef callers,
                         error::CutNote carried = {});

/// `raise` of an AttributeError with `message`, its `name` and `obj` set to `name` (a str)
/// and `obj` (both borrowed), as the interpreter's lookup sets them.
PyObject* raise_attribute_error(std::string_view message, PyObject* name, PyObject* obj);

/// Issues a warning of class `category` with `message` shown as `raise` shows it, attributed
/// to the caller's line. false with the error set when the warning is raised as an error.
[[nodiscard]] bool warn(PyObject* category, std::string_view message);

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

/// Releases `exc` with nothing pending, as its clean-up may run Python code; whatever was
/// pending stays pending.
void release_held(HeldException exc) noexcept;

/// Makes `exc` the pending exception as it stands, in place of any pending one (none when
/// `exc` is empty): an exception raised before and set aside (a caller's own, which reaches
/// the caller as that very object, or one made here).
void restore_exception(HeldException exc) noexcept;

/// A failure taken from the interpreter: the pending exception, and the part of it that is the
/// caller's, as the module knows it from where the exception was raised: the exception itself
/// when the caller's code raised it (`raised_by_caller`), the caller's exception that an
/// error of the module's carries (`raise_wrapping`), or none: a refusal of the module's own,
/// or one the interpreter made for it.
struct Failure {
  /// The pending exception with its caller's part (both empty when none is pending).
  [[nodiscard]] static Failure take() noexcept;

  HeldException exc;
  PyRef callers;
};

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

/// The text of the exception `exc` (borrowed) as `str_text` reads it, or
/// "<exception str() failed>" when its str raises: what str raised is dropped then, but a
/// fatal exception (kept_exception.hpp: a KeyboardInterrupt, a SystemExit), which is kept for
/// the entry point to raise. Leaves nothing pending.
[[nodiscard]] std::string exception_str(PyObject* exc);

/// "{Class}: {text}" of the exception `exc` (borrowed): the name of its class (`__name__`)
/// quoted as `quoted_str` quotes, and its `exception_str`. How an error of the module names
/// an exception it wraps.
[[nodiscard]] std::string describe_exception(PyObject* exc);

/// The str `s` as `error::quote` shows a piece of input: for a user's string inside a message
/// of words ("got an unexpected keyword argument '{}'").
[[nodiscard]] std::string quoted_str(PyObject* s);

/// The type name of `o` as the interpreter's own messages write it (`tp_name`), quoted as
/// `quoted_str` quotes: a class defined in Python may be named anything.
[[nodiscard]] std::string quoted_type_name(PyObject* o);

/// Sets the pending exception for a core error through `raise`: the kind selects the class
/// (IndexOutOfBounds the built-in IndexError, Interrupted KeyboardInterrupt), the display
/// text, shown by the rule already, is the message, and the error's origin, a caller's
/// exception (`error_of_pending`), is its `__cause__`, as `raise_wrapping` chains it. Returns
/// nullptr.
PyObject* error_to_exception(const ZelkModelError& error);

/// Takes the pending exception and returns it as text: the qualified name of its class
/// (quoted as `error::quote` quotes), ": " and its str ("<exception str() failed>" when str
/// fails), to be shown within the bound of the error that carries it. Leaves nothing pending.
/// A fatal exception (KeyboardInterrupt, SystemExit, ...), the pending one or one that its
/// str raises, is kept for the entry point to raise unchanged (kept_exception.hpp), so that
/// Ctrl-C stops the call.
[[nodiscard]] std::string take_exception_text();

/// The error that `make(text)` returns for the text of the pending exception
/// (`take_exception_text`), with the caller's part of that exception (`Failure::callers`) as
/// its origin, so that the module's exception raised for it (`error_to_exception`), or for any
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

/// What is recorded of a failure (`raised_by_caller`, `raise_wrapping`): the exception and its
/// caller's part. Held in the running call stack's state (call_state.hpp).
struct Recorded {
  PyRef exc;
  PyRef callers;
  explicit operator bool() const noexcept { return static_cast<bool>(exc); }
};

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
