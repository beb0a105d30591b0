// extract.hpp: the texts of failed extractions of pass results and pass objects.
//
//   cast_as_error(obj, "PyModel");          // TypeError "'int' object cannot be cast as 'PyModel'"
//   std::optional<Reason> r = field_error("Out", "model");
//   // "TypeError: failed to extract field Out.model, caused by TypeError: 'int' object ..."
#pragma once

#include <Python.h>

#include <optional>

#include "binding/args.hpp"

namespace zelkmodel::python {

/// Sets TypeError "'{type}' object cannot be cast as '{target}'" (the object's type name).
/// Returns false.
bool cast_as_error(PyObject* value, const char* target);

/// `take_field_reason` of field `{owner}.{field}`: a reason of a union's refusal.
[[nodiscard]] std::optional<Reason> field_error(const char* owner, const char* field);

/// `raise_field_error` of field `{owner}.{field}`. Returns false.
bool raise_field_error(const char* owner, const char* field);

}  // namespace zelkmodel::python
