/*
 * Turns failures into Python exceptions and Python exceptions back into text or core errors. One
 * table gives the classes, which are built on first use, bases first; a second picks the class for
 * a core error kind, and raising passes the message through a shared bounding step. When the
 * caller's own code raised an exception, a record filed under the running call stack remembers it,
 * so a later wrap can chain it as the cause. The record matches by object identity and must be
 * made while the exception is still pending. Helpers that may run Python code during clean-up
 * first set the pending exception aside.
 */
#include "binding/exceptions.hpp"

#include <array>
#include <optional>
#include <string>

#include "binding/build_once.hpp"
#include "binding/call_state.hpp"
#include "binding/interpreter_exit.hpp"
#include "binding/kept_exception.hpp"
#include "binding/protocols.hpp"
#include "binding/py_ref.hpp"
#include "zelkmodel/error/bounded_quote.hpp"
#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/types/keyed_rows.hpp"

namespace zelkmodel::python {
namespace {

// One row of the class table. `qualified` serves twice: it is the dotted name handed to the
// interpreter at creation, and its last part is what `exception_name` returns.
struct ExcInfo {
  Exc exc;
  const char* qualified;  // "builtins.errors.<Name>"
  Exc base;               // ignored for the root
  const char* doc;        // nullptr: no docstring
};

// The one class that derives from the built-in Exception. `create` tests for it before it looks at
// `base`, which is why the root's row can name itself there without endless recursion.
constexpr Exc kRoot = Exc::ZelkModel;

// Indexed directly by the value of `Exc`, so the row order must be the enum order:
// `Exc::Translation` is 16, and row 16 describes it. A base may stand anywhere in the table, as it
// is built on demand, but the `base` links must lead to the root, since a cycle would make
// `create` recurse without end.
constexpr auto kExceptions = std::to_array<ExcInfo>({
    {Exc::ZelkModel, "builtins.errors.PyZelkModelError", kRoot, "The based ZelkModel error type."},
    {Exc::UnsupportedOperation, "builtins.errors.PyUnsupportedOperationError", kRoot,
     "Raised when an operation is used on an unsupported type."},
    {Exc::Compression, "builtins.errors.PyCompressionError", kRoot,
     "Raised when an error occurred during the compression step of encoding."},
    {Exc::InternalPanic, "builtins.errors.PyInternalPanicError", kRoot,
     "Raised when an internal and unrecoverable error occurred."},
    {Exc::Computation, "builtins.errors.PyComputationError", kRoot,
     "Raised when an error occurred in an internal computation."},
    {Exc::DuplicateConstraintName, "builtins.errors.PyDuplicateConstraintNameError", kRoot,
     "Raised when a duplicate constraint name is used."},
    {Exc::VariableOutOfRange, "builtins.errors.PyVariableOutOfRangeError", kRoot,
     "Raised when a variable referenced in an expression is out of bounds for the environment.\n"
     "\n"
     "This error typically occurs when querying coefficients (linear, quadratic,\n"
     "or higher-order) from an `Expression` using a `Variable` whose index does not\n"
     "exist in the environment's internal registry.\n"
     "\n"
     "This may happen if:\n"
     "    - A variable is used from a different environment\n"
     "    - A variable was removed or never registered properly\n"
     "    - A raw index or tuple refers to a non-existent variable ID"},
    {Exc::VariableExists, "builtins.errors.PyVariableExistsError", kRoot,
     "Raised when trying to create a variable with a name that already exists.\n"
     "\n"
     "Variable names must be unique within an `Environment`. Attempting to redefine\n"
     "a variable with the same name will raise this exception."},
    {Exc::VariableNotExisting, "builtins.errors.PyVariableNotExistingError", kRoot,
     "Raised when trying to get a variable with a name that does not exist."},
    {Exc::VariableCreation, "builtins.errors.PyVariableCreationError", kRoot,
     "Raised when an error occurs during the creation of a variable.\n"
     "\n"
     "For example, binary and spin variables cannot be created with bounds."},
    {Exc::VariablesFromDifferentEnvs, "builtins.errors.PyVariablesFromDifferentEnvsError", kRoot,
     "Raised when multiple variables from different environments are used together.\n"
     "\n"
     "All variables in an expression or constraint must belong to the same\n"
     "`Environment`. Mixing across environments is disallowed to ensure consistency."},
    {Exc::DifferentEnvs, "builtins.errors.PyDifferentEnvsError", kRoot,
     "Raised when two incompatible environments are passed to a model or operation.\n"
     "\n"
     "Unlike `VariablesFromDifferentEnvsError`, this error may occur at the model level\n"
     "or in structural operations that require consistency across multiple environments."},
    {Exc::NoActiveEnvironmentFound, "builtins.errors.PyNoActiveEnvironmentFoundError", kRoot,
     "Raised when a variable or expression is created without an active environment context.\n"
     "\n"
     "This typically happens when not using `with Environment(): ...` and no environment\n"
     "was explicitly provided."},
    {Exc::MultipleActiveEnvironments, "builtins.errors.PyMultipleActiveEnvironmentsError", kRoot,
     "Raised when multiple environments are active simultaneously.\n"
     "\n"
     "This is a logic error, since `zelk_model` only supports one active environment\n"
     "at a time. This is enforced to maintain clarity and safety."},
    {Exc::Decode, "builtins.errors.PyDecodeError", kRoot,
     "Raised when decoding or deserialization of binary data fails.\n"
     "\n"
     "This can occur if the encoded data is corrupted, incompatible, or not generated\n"
     "by `.encode()`."},
    {Exc::IllegalConstraintName, "builtins.errors.PyIllegalConstraintNameError", kRoot,
     "Raised when a constraint is tried to be created with an illegal name."},
    {Exc::Translation, "builtins.errors.PyTranslationError", kRoot,
     "Raised when an error occurred during translation."},
    {Exc::ModelNotQuadratic, "builtins.errors.PyModelNotQuadraticError", Exc::Translation,
     "Raised when a model is expected to be quadratic but contains higher-order terms.\n"
     "\n"
     "Some solvers or transformations require the model to have at most quadratic\n"
     "expressions. This error signals that unsupported terms were detected."},
    {Exc::ModelNotUnconstrained, "builtins.errors.PyModelNotUnconstrainedError", Exc::Translation,
     "Raised when an operation requires an unconstrained model, but constraints are present.\n"
     "\n"
     "Some solution methods may only work on unconstrained models, such as when\n"
     "transforming a symbolic model to a low-level format."},
    {Exc::ModelSenseNotMinimize, "builtins.errors.PyModelSenseNotMinimizeError", Exc::Translation,
     "Raised when an operation requires a model with minimization sense, but has maximization "
     "sense.\n"
     "\n"
     "Some model formats only work with minimization sense. In this case, consider\n"
     "setting the sense to `minimize` before the transformation, and multiplying the\n"
     "objective by `-1` if necessary."},
    {Exc::ModelVtype, "builtins.errors.PyModelVtypeError", Exc::Translation,
     "Raised when an operation has certain constraints on a model's variable types that are "
     "violated.\n"
     "\n"
     "Some solution methods may only work on models where all variables have the same\n"
     "type, or where only certain variable types are permitted."},
    {Exc::VariableNames, "builtins.errors.PyVariableNamesError", Exc::Translation,
     "Raised when the QuboTranslator tries to create a model from a QUBO matrix, but the "
     "provided variable names are invalid.\n"
     "\n"
     "If variable names are provided to the QuboTranslator, they have to be unique, and the "
     "number of names has to match the number of variables in the QUBO matrix."},
    {Exc::Evaluation, "builtins.errors.PyEvaluationError", kRoot,
     "Raised when an error occured during evaluation of a model."},
    {Exc::SolutionTranslation, "builtins.errors.PySolutionTranslationError", kRoot, nullptr},
    {Exc::SampleIncorrectLength, "builtins.errors.PySampleIncorrectLengthError",
     Exc::SolutionTranslation,
     "Raised when a sample length is different from the number of model variables.\n"
     "\n"
     "When an external solution format is translated to an ZelkModel Solution, the number of\n"
     "variable assignments in the solution's sample has to exactly match the number of\n"
     "variables in the model environment that is passed to the translator."},
    {Exc::SampleUnexpectedVariable, "builtins.errors.PySampleUnexpectedVariableError",
     Exc::SolutionTranslation,
     "Raised when a sample contains a variable with a name that is not present in the "
     "environment.\n"
     "\n"
     "When a sample is translated to an ZelkModel Result, the currently active environment has "
     "to\n"
     "contain the same variables as the sample."},
    {Exc::SampleIncompatibleVtype, "builtins.errors.PySampleIncompatibleVtypeError",
     Exc::SolutionTranslation,
     "Raised when a sample's assignments have variable types incompatible with the model's "
     "variable types.\n"
     "\n"
     "When an external solution format is translated to a ZelkModel Solution, the variable\n"
     "assignments are tried to be converted into the model's corresponding variable type.\n"
     "This may fail when the assignment types are incompatible.\n"
     "\n"
     "Note that conversions with precision loss or truncation are admitted, but\n"
     "conversions of variables outside the permitted range will fail."},
    {Exc::StartCannotBeInferred, "builtins.errors.PyStartCannotBeInferredError", kRoot,
     "To be raised when the start value in the quicksum cannot be inferred."},
    {Exc::SampleColCreation, "builtins.errors.PySampleColCreationError", kRoot,
     "Raised when an error occured during creation of a sample column."},
    {Exc::NoConstraintForKey, "builtins.errors.PyNoConstraintForKeyError", kRoot,
     "Raised getting a constraint from the constraints that does not exist."},
    {Exc::Transformation, "builtins.errors.PyTransformationError", kRoot,
     "Raised when an error occured during a transformation."},
    {Exc::TransformationPass, "builtins.errors.PyTransformationPassError", Exc::Transformation,
     "Raised when an error occured during execution of a transformation pass."},
    {Exc::AnalysisPass, "builtins.errors.PyAnalysisPassError", Exc::Transformation,
     "Raised when an error occured during execution of an analysis pass."},
    {Exc::IfElsePass, "builtins.errors.PyIfElsePassError", Exc::Transformation,
     "Raised when an error occured during execution of an analysis pass."},
    {Exc::MetaAnalysisPass, "builtins.errors.PyMetaAnalysisPassError", Exc::Transformation,
     "Raised when an error occured during execution of a meta analysis pass."},
    {Exc::Compilation, "builtins.errors.PyCompilationError", Exc::Transformation,
     "Raised when an error occured during compilation."},
    {Exc::RandomSampling, "builtins.errors.PyRandomSamplingError", kRoot,
     "Raised when an error occured during random sampling."},
});
// `kNumExceptions` is counted from `Exc::RandomSampling`, 36 + 1 = 37 rows. An enumerator added
// after that one must also become the one the count is taken from, or this check does not see it.
static_assert(kExceptions.size() == kNumExceptions);
// Lookups trust the position of a row and never compare its `exc`, so two swapped rows would
// silently give a class the other's name, base and docstring.
static_assert(types::rows_keyed_in_order<&ExcInfo::exc>(kExceptions));

// The class of each error kind. Two kinds raise a built-in class instead: IndexOutOfBounds
// IndexError, and Interrupted KeyboardInterrupt (a stopped call normally raises the exception
// its check kept, and only reaches this table when the check kept none).
constexpr Exc kIndexError = static_cast<Exc>(255);
// Both markers lie far above the last real value, 36, and still fit the enum's eight bits. They
// index neither `kExceptions` nor `classes`, so they must be sorted out before `exception_class`
// is called, as `error_to_exception` does.
constexpr Exc kKeyboardInterrupt = static_cast<Exc>(254);
// Pairs a core error kind with the class raised for it; `cls` may also hold one of the two markers
// above.
struct KindClass {
  ErrorKind kind;
  Exc cls;
};
// Indexed by the error's number, so the rows follow the order of `ErrorKind`. Several kinds may
// share a class: `VariableNameInvalid` and `VariableNames` both raise `Exc::VariableNames`, and
// `Formatter` and `Internal` both raise the root class.
constexpr auto kKindClass = std::to_array<KindClass>({
    {ErrorKind::DifferentEnvironments, Exc::DifferentEnvs},
    {ErrorKind::VariableExists, Exc::VariableExists},
    {ErrorKind::VariableNotExisting, Exc::VariableNotExisting},
    {ErrorKind::VariableNameInvalid, Exc::VariableNames},
    {ErrorKind::ConstraintNameInvalid, Exc::IllegalConstraintName},
    {ErrorKind::InvalidBounds, Exc::VariableCreation},
    {ErrorKind::InvalidInversion, Exc::UnsupportedOperation},
    {ErrorKind::Compression, Exc::Compression},
    {ErrorKind::Decoding, Exc::Decode},
    {ErrorKind::Formatter, Exc::ZelkModel},
    {ErrorKind::UnsupportedOperation, Exc::UnsupportedOperation},
    {ErrorKind::Internal, Exc::ZelkModel},
    {ErrorKind::Dtype, Exc::SampleColCreation},
    {ErrorKind::Computation, Exc::Computation},
    {ErrorKind::NoConstraintForKey, Exc::NoConstraintForKey},
    {ErrorKind::DuplicateConstraintName, Exc::DuplicateConstraintName},
    {ErrorKind::ModelNotQuadratic, Exc::ModelNotQuadratic},
    {ErrorKind::ModelNotUnconstrained, Exc::ModelNotUnconstrained},
    {ErrorKind::ModelSenseNotMinimize, Exc::ModelSenseNotMinimize},
    {ErrorKind::Vtype, Exc::ModelVtype},
    {ErrorKind::Translation, Exc::Translation},
    {ErrorKind::IndexOutOfBounds, kIndexError},
    {ErrorKind::Evaluation, Exc::Evaluation},
    {ErrorKind::SampleIncorrectLength, Exc::SampleIncorrectLength},
    {ErrorKind::SampleUnexpectedVariable, Exc::SampleUnexpectedVariable},
    {ErrorKind::SampleIncompatibleVtype, Exc::SampleIncompatibleVtype},
    {ErrorKind::VariableNames, Exc::VariableNames},
    {ErrorKind::TransformationPass, Exc::TransformationPass},
    {ErrorKind::AnalysisPass, Exc::AnalysisPass},
    {ErrorKind::IfElsePass, Exc::IfElsePass},
    {ErrorKind::MetaAnalysisPass, Exc::MetaAnalysisPass},
    {ErrorKind::Compilation, Exc::Compilation},
    {ErrorKind::RandomSampling, Exc::RandomSampling},
    {ErrorKind::Interrupted, kKeyboardInterrupt},
});
// A new error kind without a row stops the build here, rather than sending `error_to_exception`
// past the end of the table.
static_assert(kKindClass.size() == error::kNumErrorKinds);
// A misplaced row would raise the wrong class for a kind, since the lookup does not check the
// `kind` it finds.
static_assert(types::rows_keyed_in_order<&KindClass::kind>(kKindClass));

// One slot for each `Exc`, at the same index as its row, filled by `exception_class`. Callers get
// borrowed pointers, so a class must stay alive once it has been handed out.
std::array<BuildOnce<PyObject>, kNumExceptions> classes;

// Builds one class, first making sure that its base exists. For `ModelNotQuadratic` the calls go
// to `Translation`, then to the root, then to Exception; each nested step fills a slot of its own
// in `classes`. A null `doc` is accepted by the interpreter and leaves the class without a
// docstring.
PyObject* create(Exc exc) {
  const ExcInfo& info = kExceptions[static_cast<std::size_t>(exc)];
  PyObject* base = exc == kRoot ? PyExc_Exception : exception_class(info.base);
  PyObject* cls = PyErr_NewExceptionWithDoc(info.qualified, info.doc, base, nullptr);
  if (cls == nullptr) {
    // Taking the exception also clears the error indicator, so the `PyObject_Str` below runs with
    // nothing pending.
    PyRef err = PyRef::steal(PyErr_GetRaisedException());
    PyRef text = PyRef::steal(err ? PyObject_Str(err.get()) : nullptr);
    // Points into the buffer of `text`, so it may be used just as long as `text` lives; the
    // message below copies it.
    const char* why = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
    // Either the str call or the UTF-8 conversion may have failed and left an error of its own. It
    // is dropped here, and the message falls back to "unknown error".
    PyErr_Clear();
    // Leaves by throwing, so a null class never reaches the return below or the slot in `classes`.
    error::internal_fault(std::string("Failed to initialize new exception type.: ") +
                          (why ? why : "unknown error"));
  }
  return cls;
}

}  // namespace

// `exc` must be a real enumerator, as it is used as an index without a check. `create` comes back
// here for the base class, with a different slot.
PyObject* exception_class(Exc exc) {
  return classes[static_cast<std::size_t>(exc)].get([exc] { return create(exc); });
}

// Cuts after the last dot: in "builtins.errors.PyDecodeError" that dot is at index 15, so the name
// starts at 16. The view points into a string literal and stays valid without an owner.
std::string_view exception_name(Exc exc) noexcept {
  std::string_view q = kExceptions[static_cast<std::size_t>(exc)].qualified;
  return q.substr(q.rfind('.') + 1);
}

namespace {

// `message` as a str, shown by the rule. Shown text is UTF-8 throughout: a byte that is none
// is written as its escape.
PyRef shown_str(std::string_view message, error::CutNote carried = {}) {
  // Bounding comes before decoding, because the limit counts bytes of UTF-8 and not characters.
  const std::string text = error::shown_within(message, error::kErrorTextBytes, carried).text;
  // The explicit size keeps the length independent of any terminator, and "replace" keeps a
  // malformed sequence from failing the decode. A failure such as lack of memory still gives an
  // empty result with its error pending, which `raise` and `warn` check for.
  return PyRef::steal(
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

// Kept apart from `classes` because it has no `Exc` value and does not derive from the root.
// `raise_fault_exception` fills it.
BuildOnce<PyObject> fault_class;

}  // namespace

namespace {

// Makes `cause` (a new reference, or nullptr) the `__cause__` of the pending exception.
void chain_pending(PyObject* cause) noexcept {
  // With no cause there is nothing to own or release, and the pending exception is left untouched.
  if (cause == nullptr) return;
  PyObject* const exc = PyErr_GetRaisedException();
  if (exc == nullptr) {
    // The reference was handed over by the caller, so it must be dropped even when there is no
    // exception to attach it to.
    Py_DECREF(cause);
    return;
  }
  // Takes over the reference to `cause`, as the next call takes over `exc`; neither may be
  // released here afterwards. Setting a cause also suppresses the display of the implicit context,
  // as `raise ... from` does.
  PyException_SetCause(exc, cause);
  PyErr_SetRaisedException(exc);
}

// Releases `held` (a record or an exception) with nothing pending: its clean-up may run
// Python code.
template <class Held>
void release_aside(Held held) noexcept {
  if (!held) return;
  // Finalizers that run with an exception pending could misread it as their own failure or
  // overwrite it, so it is moved out of the way first.
  PyObject* const pending = PyErr_GetRaisedException();
  // Drops the reference now, between the two steps. Left to the end of the parameter's life, the
  // release would happen after the pending exception is back in place.
  held = {};
  // Also runs when `pending` is null, which then clears anything the clean-up left behind.
  PyErr_SetRaisedException(pending);
}

}  // namespace

// The move leaves the release to `release_aside`, so that it happens while the pending exception
// is set aside.
void release_held(HeldException exc) noexcept { release_aside(std::move(exc)); }

// A state may own the last references to a recorded exception and its caller's part, so it needs
// the same care as an exception.
void detail::release_state(CallState state) noexcept { release_aside(std::move(state)); }

namespace {

// Records `callers` (a new reference, or nullptr) as the caller's part of the pending
// exception, in place of the running call stack's last record: an identity test against that
// exception, held, is exact, as no other object can take its address. Nothing else is recorded:
// an exception the module raised of its own has no record, and one the interpreter raised while
// the module worked neither.
void record_pending(PyRef callers) noexcept {
  PyObject* const exc = PyErr_GetRaisedException();
  // Without a pending exception no record is changed, and `callers` is released as the parameter
  // goes away.
  if (exc == nullptr) return;
  // The record takes a reference of its own. That keeps the object alive, so its address cannot be
  // reused and the later identity tests stay exact.
  detail::Recorded r{PyRef::borrow(exc), std::move(callers)};
  PyErr_SetRaisedException(exc);
  const void* const own = detail::running_call_stack();
  // The state is taken out whole and put back whole, so whatever else it holds is kept and just
  // the record changes.
  detail::CallState state = detail::take_state(own);
  // After the swap `r` holds the previous record, which keeps its references alive until the new
  // state is stored.
  std::swap(state.recorded, r);
  // Whatever state was found in the slot on storing is released with the pending exception set
  // aside.
  detail::release_state(detail::exchange_state(own, std::move(state)));
  release_aside(std::move(r));  // last: its clean-up may run Python code
}

// The running call stack's record, or nullptr.
const detail::Recorded* own_record() noexcept {
  // Asks first whether anything is recorded at all, which spares the stack lookup when nothing is.
  if (!detail::any_recorded()) return nullptr;
  const detail::CallState* const state = detail::find_state(detail::running_call_stack());
  // A state can exist with no record in it, which counts as none. The pointer leads into the
  // stored state, so callers read it at once and do not keep it across code that may replace that
  // state.
  return state != nullptr && state->recorded ? &state->recorded : nullptr;
}

}  // namespace

PyObject* raise(PyObject* cls, std::string_view message, error::CutNote carried) {
  const PyRef msg = shown_str(message, carried);
  // If the text could not be made, the error from making it stays pending instead. Either way an
  // exception is pending on return, so the nullptr result holds.
  if (msg) PyErr_SetObject(cls, msg.get());
  return nullptr;
}

PyObject* raise(Exc exc, std::string_view message, error::CutNote carried) {
  // The class is built before the message is touched; if the class cannot be built, this throws
  // and no exception of the class is set.
  return raise(exception_class(exc), message, carried);
}

// Takes the exception out and puts it back just to look at it, then records it as its own caller's
// part: exception and `callers` are the same object.
void raised_by_caller() noexcept {
  PyObject* const exc = PyErr_GetRaisedException();
  if (exc == nullptr) return;
  PyErr_SetRaisedException(exc);
  record_pending(PyRef::borrow(exc));
}

bool pending_from_caller() noexcept {
  // The lookup comes first, so the common case of no record leaves the pending exception alone.
  const detail::Recorded* const recorded = own_record();
  if (recorded == nullptr) return false;
  PyObject* const exc = PyErr_GetRaisedException();
  // The record may belong to an earlier failure of the same call, so its presence is not enough:
  // the pending object must be the very one recorded.
  const bool known = exc != nullptr && exc == recorded->exc.get() && recorded->callers;
  PyErr_SetRaisedException(exc);
  return known;
}

// Moves the pending exception out and pairs it with its recorded caller's part. The record itself
// stays, and the result holds its own references.
Failure Failure::take() noexcept {
  Failure f;
  f.exc = HeldException::take();
  if (!f.exc) return f;
  const detail::Recorded* const recorded = own_record();
  // A different object means the record is about some earlier failure; `callers` then stays empty,
  // and a wrap built from this failure gets no cause.
  if (recorded != nullptr && recorded->exc.get() == f.exc.get()) {
    f.callers = PyRef::borrow(recorded->callers.get());
  }
  return f;
}

// The order matters: the new exception must be pending before it can be chained and recorded. Say
// a callback raises V: the record is (V, V). Wrapping it in T sets T's cause to V and records (T,
// V). Wrapping T in turn gives the next exception V as its cause, not T, so the caller's exception
// stays one step away.
PyObject* raise_wrapping(PyObject* cls, std::string_view message, PyRef callers,
                         error::CutNote carried) {
  raise(cls, message, carried);
  if (!callers) return nullptr;
  // Chaining uses up one reference and the record below needs another, hence the extra one here.
  chain_pending(Py_NewRef(callers.get()));
  record_pending(std::move(callers));
  return nullptr;
}

PyObject* raise_attribute_error(std::string_view message, PyObject* name, PyObject* obj) {
  raise(PyExc_AttributeError, message);
  // Taken out while the attributes are set, because setting them calls into the interpreter and
  // may raise.
  PyObject* const exc = PyErr_GetRaisedException();
  if (exc == nullptr) return nullptr;
  if (PyObject_SetAttrString(exc, "name", name) != 0 ||
      PyObject_SetAttrString(exc, "obj", obj) != 0) {
    // The error from setting the attribute is pending now and replaces the AttributeError, whose
    // reference is dropped.
    Py_DECREF(exc);
    return nullptr;
  }
  PyErr_SetRaisedException(exc);
  return nullptr;
}

bool warn(PyObject* category, std::string_view message) {
  const PyRef msg = shown_str(message);
  // The text is passed as an argument to "%U", so a percent sign in it is not read as a format.
  // Stack level 1 names the Python line that is running. A message that could not be made gives
  // false with its error pending.
  return msg && PyErr_WarnFormat(category, 1, "%U", msg.get()) == 0;
}

// The interpreter hands out a new reference, which the private constructor takes over without
// adding one.
HeldException HeldException::take() noexcept { return HeldException(PyErr_GetRaisedException()); }

// Setting the exception takes over the reference, so it is released from the holder and not just
// read.
void restore_exception(HeldException exc) noexcept { PyErr_SetRaisedException(exc.release()); }

PyObject* raise_no_memory() noexcept { return PyErr_NoMemory(); }

PyObject* error_to_exception(const ZelkModelError& error) {
  // The error's number is the row index, which relies on the two checks below `kKindClass`.
  const Exc exc = kKindClass[error.number()].cls;
  // The markers are tested first, since `exception_class` would use 254 or 255 as an index into 37
  // slots.
  PyObject* const cls = exc == kIndexError          ? PyExc_IndexError
                        : exc == kKeyboardInterrupt ? PyExc_KeyboardInterrupt
                                                    : exception_class(exc);
  // The origin is empty for an error that no caller's exception caused; `raise_wrapping` then
  // stops after a plain `raise`.
  const error::ErrorOrigin& origin = error.origin();
  // Only this file makes origins, each holding an exception object.
  return raise_wrapping(cls, error.display(),
                        PyRef::borrow(static_cast<PyObject*>(const_cast<void*>(origin.get()))),
                        error.cut_note());
}

void report_unraisable(std::string_view context) {
  const std::string text = error::shown_within(context, error::kErrorTextBytes).text;
  // The text goes in as an argument and not as the format, so percent signs in it are shown as
  // they are.
  PyErr_FormatUnraisable("%s", text.c_str());
}

void report_unraisable(PyObject* cls, std::string_view message) {
  // The raise and report below use the same error indicator, so the earlier exception waits here
  // and is restored last.
  PyObject* const pending = PyErr_GetRaisedException();
  raise(cls, message);
  PyErr_WriteUnraisable(nullptr);
  PyErr_SetRaisedException(pending);
}

// Reports a failed class creation by its result, where `create` throws: faults are raised through
// here outside a guarded method body.
bool raise_fault_exception(std::string_view message, error::CutNote note) {
  PyObject* const cls = fault_class.get([] {
    return PyErr_NewExceptionWithDoc(
        "builtins.errors.BindingFault",
        "Raised when an internal fault arises outside a method body of the module.",
        PyExc_BaseException, nullptr);
  });
  if (cls == nullptr) return false;
  raise(cls, message, note);
  return true;
}

namespace {

// Appends the UTF-8 text of a str; false, with nothing pending, when there is none.
bool append_utf8(std::string& out, PyObject* s) {
  Py_ssize_t size = 0;
  // `s` may be null, the result of a call that failed; its error is then cleared below like a
  // failed conversion. The bytes belong to the str, and `out` is touched just on success, so
  // callers can go on with a fallback.
  const char* data = s == nullptr ? nullptr : PyUnicode_AsUTF8AndSize(s, &size);
  if (data == nullptr) {
    PyErr_Clear();
    return false;
  }
  out.append(data, static_cast<std::size_t>(size));
  return true;
}

}  // namespace

namespace {

constexpr std::string_view kStrFailed = "<exception str() failed>";

// What stands for the text of an exception whose str raised (pending): Ctrl-C or an exit while
// the text is read must stop the call as itself, and is kept for the entry point to raise.
std::string_view str_failed() {
  // A non-fatal exception comes back as a reference to drop; a fatal one is kept elsewhere and
  // gives null, which this call accepts.
  Py_XDECREF(take_unless_fatal());
  return kStrFailed;
}

// "{qualified class name}: {str}" of the exception object `exc`, the name quoted. The str is
// words, often a text of this module's own around quotes of its own, which a quote would cut:
// the error that carries it shows it within its bound.
std::string exception_text(PyObject* exc) {
  // Builds the text carried by core errors. `exc` must not be null, and nothing should be pending,
  // as `str_of` may run the exception's own Python code.
  std::string name;
  const PyRef qualname = PyRef::steal(PyType_GetQualName(Py_TYPE(exc)));
  // `append_utf8` has cleared the error and left `name` empty, so the type's plain C name can
  // simply take its place.
  if (!append_utf8(name, qualname.get())) name = Py_TYPE(exc)->tp_name;
  std::string out = error::quote(name);
  out += ": ";
  const PyRef text = PyRef::steal(str_of(exc));
  // Two failures end in the same words but differ: here str raised, and its exception must be
  // dealt with; below, a str exists but has no UTF-8 form, and that error is already cleared.
  if (!text) {
    out += str_failed();
  } else if (!append_utf8(out, text.get())) {
    out += kStrFailed;
  }
  return out;
}

}  // namespace

std::string utf8_text(PyObject* s) {
  std::string out;
  if (append_utf8(out, s)) return out;
  // A lone surrogate has no UTF-8: its escape stands for it.
  const PyRef bytes = PyRef::steal(PyUnicode_AsEncodedString(s, "utf-8", "backslashreplace"));
  if (!bytes) {
    PyErr_Clear();
    return "<text without UTF-8>";
  }
  // The size is passed along, so a null character inside the text does not cut it. The copy is
  // made before `bytes` is released.
  return {PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get()))};
}

std::optional<std::string> str_text(PyObject* o) {
  // Also true for subclasses of str, whose characters are read directly without calling a
  // `__str__` they define.
  if (PyUnicode_Check(o)) return utf8_text(o);
  const PyRef text = PyRef::steal(str_of(o));
  if (!text) return std::nullopt;
  return utf8_text(text.get());
}

std::string exception_str(PyObject* exc) {
  std::optional<std::string> text = str_text(exc);
  // `str_text` has left the error of str pending, and `str_failed` relies on that to drop or keep
  // it.
  return text ? std::move(*text) : std::string(str_failed());
}

// Uses the plain class name where `exception_text` uses the qualified one: a class Inner nested in
// Outer is shown as Inner here and as Outer.Inner there.
std::string describe_exception(PyObject* exc) {
  const PyRef name = PyRef::steal(PyType_GetName(Py_TYPE(exc)));
  // A heap type's name is a str it holds; only memory can fail here.
  std::string out = name ? quoted_str(name.get()) : error::quote(Py_TYPE(exc)->tp_name);
  // Cleared before the exception's str is read, which may run Python code.
  if (!name) PyErr_Clear();
  return out.append(": ").append(exception_str(exc));
}

std::string quoted_str(PyObject* s) { return error::quote(utf8_text(s)); }

std::string quoted_type_name(PyObject* o) { return error::quote(Py_TYPE(o)->tp_name); }

namespace {

// An origin holding `exc` (a new reference, taken over), leaked by a thread ended at exit.
error::ErrorOrigin origin_of(PyObject* exc) {
  // The release function may run wherever the last copy of the error dies, perhaps on a thread
  // that does not hold the GIL, so it acquires it itself. This also works when the thread already
  // holds it.
  return error::ErrorOrigin(exc, [](const void* p) {
    // Must come before the GIL is requested, since a thread may not get it once the interpreter is
    // shutting down.
    if (interpreter_out_of_reach()) return;
    const PyGILState_STATE gil = PyGILState_Ensure();
    Py_DECREF(static_cast<PyObject*>(const_cast<void*>(p)));
    PyGILState_Release(gil);
  });
}

// The text of `exc` (taken over), which is kept instead of released when it is fatal.
std::string text_of_taken(HeldException exc) {
  // The text is read first because the exception may be moved away on the next line. `exc` must
  // not be empty; both callers check that.
  std::string out = exception_text(exc.get());
  if (is_fatal(exc.get())) keep_exception(std::move(exc));
  return out;
}

}  // namespace

std::string take_exception_text() {
  HeldException exc = HeldException::take();
  if (!exc) return "<no exception>";
  return text_of_taken(std::move(exc));
}

// Hands the template a maker that builds an error of `kind`; the template reads the text, calls
// the maker and attaches the origin.
ZelkModelError error_of_pending(ErrorKind kind) {
  return error_of_pending(
      [kind](std::string text) { return ZelkModelError(kind, std::move(text)); });
}

namespace exceptions_detail {

// The part of `error_of_pending` that does not depend on the maker's type. `origin` is left as it
// was when no caller's code was involved.
std::string take_text_and_origin(error::ErrorOrigin& origin) {
  Failure failure = Failure::take();
  if (!failure.exc) return "<no exception>";
  // Gives the reference to the origin, which releases it later through its own function.
  if (failure.callers) origin = origin_of(failure.callers.release());
  return text_of_taken(std::move(failure.exc));
}

}  // namespace exceptions_detail

// Unlike `error_of_pending`, keeps the exception object whatever its class and attaches no origin:
// the object itself is to be raised again, so the returned error merely stands in for it.
ZelkModelError keep_pending_error() {
  HeldException exc = HeldException::take();
  if (!exc) return ZelkModelError(ErrorKind::Internal, "<no exception>");
  // The text must be read before the next line moves the exception away.
  ZelkModelError error(ErrorKind::Internal, exception_text(exc.get()));
  keep_exception(std::move(exc));
  return error;
}

}  // namespace zelkmodel::python
