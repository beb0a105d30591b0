// text_translator.hpp: the static methods that PyLpTranslator and PyMpsTranslator share; the
// two classes differ only in the core translator they call.
#pragma once

#include <Python.h>

#include <optional>
#include <string>
#include <string_view>

#include "binding/type_cell.hpp"
#include "zelkmodel/core/model.hpp"

namespace zelkmodel::python {

/// One text format: the name of the `file` argument's union type and the core translator.
struct TextFormat {
  const char* input_union;
  Result<core::Model> (*translate)(std::string_view text);
  Result<std::optional<std::string>> (*back_translate)(const core::Model& model,
                                                       const std::optional<std::string>& path);
};

/// `to_zm(file)`: a new PyModel (new environment, empty metadata) read from the text or
/// file that `file` stands for (`text_source_arg`, `source_text`).
PyObject* text_to_zm(const TextFormat& format, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames);

/// `from_zm(model, filepath=None)`: the text of a copy of `model` as a str, or None after
/// writing it to `filepath`. The text is rendered before any file is touched.
PyObject* text_from_zm(const TextFormat& format, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames);

/// The method table of a translator class for `Format`: the two static methods above.
template <const TextFormat& Format>
struct TextTranslatorMethods {
  static PyObject* to_zm(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return text_to_zm(Format, args, nargs, kwnames);
  }
  static PyObject* from_zm(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
    return text_from_zm(Format, args, nargs, kwnames);
  }
  static inline PyMethodDef table[] = {
      {"to_zm", as_cfunction(to_zm), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
       "to_zm(file)\n--\n\n"},
      {"from_zm", as_cfunction(from_zm), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
       "from_zm(model, filepath=None)\n--\n\n"},
      {nullptr, nullptr, 0, nullptr},
  };
};

}  // namespace zelkmodel::python
