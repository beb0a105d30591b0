#include "binding/fault_guard.hpp"

#include <pthread.h>
#include <unistd.h>

#include <string>

#include "binding/exceptions.hpp"
#include "binding/hold.hpp"
#include "zelkmodel/error/bounded_quote.hpp"

namespace zelkmodel::python {
namespace {

void write_all(std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t n = ::write(2, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A fault's message may quote anything the code had at hand: shown as every error text is.
std::string shown_fault(std::string_view prefix, std::string_view message) {
  return std::string(prefix) +
         error::shown(std::string(message),
                      error::kErrorTextBytes - error::kCutNoteBytes - prefix.size());
}

void set_exception(PyObject* cls, std::string_view text) noexcept {
  PyObject* msg =
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (msg != nullptr) {
    PyErr_SetObject(cls, msg);
    Py_DECREF(msg);
  }
}

}  // namespace

void report_fault(std::string_view message, const std::source_location* where) noexcept {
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
    report += error::shown(std::string(message), error::kErrorTextBytes - error::kCutNoteBytes);
    report += '\n';
    write_all(report);
  } catch (...) {
    write_all("internal fault (report could not be built)\n");
  }
}

void raise_panic(std::string_view message, const std::source_location* where) noexcept {
  report_fault(message, where);
  try {
    set_exception(exception_class(Exc::InternalPanic), shown_fault("internal panic: ", message));
  } catch (...) {
    // Raising itself failed: no sound state is left to return to.
    write_all("fatal: an internal fault crossed the foreign-call boundary\n");
    std::abort();
  }
}

void raise_refused_take(bool exclusive) noexcept {
  PyErr_SetString(PyExc_RuntimeError, exclusive ? kHeldAlready : kHeldExclusively);
}

void raise_binding_fault(std::string_view message, const std::source_location* where) noexcept {
  report_fault(message, where);
  PyObject* cls = binding_fault_class();
  if (cls == nullptr) {
    write_all("fatal: an internal fault crossed the foreign-call boundary\n");
    std::abort();
  }
  try {
    set_exception(cls, shown_fault("", message));
  } catch (...) {
    set_exception(cls, kFaultWithoutMessage);
  }
}

}  // namespace zelkmodel::python
