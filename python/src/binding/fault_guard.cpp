#include "binding/fault_guard.hpp"

#include <pthread.h>
#include <unistd.h>

#include <string>

#include "binding/exceptions.hpp"
#include "binding/hold.hpp"

namespace zelkmodel::python {
namespace {

void write_all(std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t n = ::write(2, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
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
    report += message;
    report += '\n';
    write_all(report);
  } catch (...) {
    write_all("internal fault (report could not be built)\n");
  }
}

void raise_panic(std::string_view message, const std::source_location* where) noexcept {
  report_fault(message, where);
  try {
    const std::string text = "internal panic: " + std::string(message);
    set_exception(exception_class(Exc::InternalPanic), text);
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
  set_exception(cls, message);
}

}  // namespace zelkmodel::python
