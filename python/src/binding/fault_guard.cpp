/*
 * Turns a failure caught at the boundary to Python into a pending Python exception, or ends the
 * process where that cannot be done. The panic and binding-fault paths write their report to
 * descriptor 2 before they raise, so it is out even if raising then aborts. Building the text may
 * itself throw, so the handlers fall back to fixed text, a MemoryError or an abort.
 */
#include "binding/fault_guard.hpp"

#include <pthread.h>
#include <unistd.h>

#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "binding/exceptions.hpp"
#include "binding/hold.hpp"
#include "zelkmodel/error/bounded_quote.hpp"

namespace zelkmodel::python {
namespace {

void write_all(std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t n = ::write(2, text.data(), text.size());
    // An error, EINTR included, drops the rest of the text; a short write only loops for the
    // remainder.
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

constexpr std::string_view kPanic = "internal panic: ";

}  // namespace

void report_fault(std::string_view message, error::CutNote note,
                  const std::source_location* where) noexcept {
  try {
    char name[64] = "<unnamed>";
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::string report = "thread '";
    report += name;
    report += "' hit an internal fault";
    if (where != nullptr) {
      report += " at ";
      report += where->file_name();
      report += ':';
      report += std::to_string(where->line());
      report += ':';
      report += std::to_string(where->column());
    }
    report += ":\n";
    report += error::shown_within(message, error::kErrorTextBytes, note).text;
    report += '\n';
    write_all(report);
  } catch (...) {
    write_all("internal fault (report could not be built)\n");
  }
}

void raise_panic(std::string_view message, error::CutNote note,
                 const std::source_location* where) noexcept {
  report_fault(message, note, where);
  try {
    // The offset counts from the start of `message`, so the 16-byte prefix shifts it: 100 becomes
    // 116.
    if (note.bytes != 0) note.at += kPanic.size();
    raise(Exc::InternalPanic, std::string(kPanic).append(message), note);
  } catch (...) {
    // Raising itself failed: no sound state is left to return to.
    write_all("fatal: an internal fault crossed the foreign-call boundary\n");
    std::abort();
  }
}

void raise_refused_take(bool exclusive) noexcept {
  try {
    // Shared holders alone can refuse an exclusive take, hence the weaker text; a shared take is
    // refused by an exclusive holder.
    raise(PyExc_RuntimeError, exclusive ? kHeldAlready : kHeldExclusively);
  } catch (...) {
    raise_no_memory();
  }
}

void raise_binding_fault(std::string_view message, error::CutNote note,
                         const std::source_location* where) noexcept {
  report_fault(message, note, where);
  bool raised = false;
  try {
    // False leads to the abort below, a throw to one more try with a short fixed message and no
    // note.
    raised = raise_fault_exception(message, note);
  } catch (...) {
    try {
      raised = raise_fault_exception(kFaultWithoutMessage);
    } catch (...) {
      // MemoryError stands in for the fault, so the abort is skipped.
      raise_no_memory();
      raised = true;
    }
  }
  if (!raised) {
    // The fault class cannot be made: no sound state is left to return to.
    write_all("fatal: an internal fault crossed the foreign-call boundary\n");
    std::abort();
  }
}

void foreign_exception_reached() noexcept {
  report_fault("an exception of another language's runtime reached the module", {}, nullptr);
  write_all("fatal: the interpreter's frames it unwound cannot be restored\n");
  std::abort();
}

void forced_unwind_seen() noexcept {
#if defined(__SANITIZE_ADDRESS__)
  // The interpreter, not instrumented, began the unwind with `pthread_exit`: the frames it
  // left below this one without returning still hold their poisoned guards.
  __asan_handle_no_return();
#endif
}

}  // namespace zelkmodel::python
