// extract.hpp: the texts of failed extractions of pass results and pass objects.
//
//   cast_as_error(obj, "PyModel");          // TypeError "'int' object cannot be cast as 'PyModel'"
//   PyObject* e = field_error("Out", "model");
//   // TypeError "failed to extract field Out.model, caused by TypeError: 'int' object ..."
#pragma once

#include <Python.h>

namespace zelkmodel::python {

/// Sets TypeError "'{type}' object cannot be cast as '{target}'" (the object's type name).
/// Returns false.
bool cast_as_error(PyObject* value, const char* target);

/// Takes the pending exception as the cause of a failed field: a new TypeError (returned,
/// not set) "failed to extract field {owner}.{field}, caused by {Class}: {text}", where the
/// cause's text already carries its own causes, and the caller's part of the cause is its
/// `__cause__` (`raise_wrapping`). nullptr with an error set when the text cannot be made.
[[nodiscard]] PyObject* field_error(const char* owner, const char* field);

/// `field_error` raised. Returns false.
bool raise_field_error(const char* owner, const char* field);

}  // namespace zelkmodel::python
