// text_translator.hpp: the static methods that PyLpTranslator and PyMpsTranslator share; the
// two classes differ only in the core translator they call.
#pragma once

#include <Python.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "binding/entry.hpp"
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
PyObject* text_to_zm(const TextFormat& format, PyObject* file);

/// `from_zm(model, filepath=None)`: the text of a copy of `model` as a str, or None after
/// writing it to `filepath` (absent: nullptr). The text is rendered before any file is
/// touched.
PyObject* text_from_zm(const TextFormat& format, PyObject* model, PyObject* filepath);

/// The method table of a translator class for `Format`: the two static methods above.
template <const TextFormat& Format>
struct TextTranslatorMethods {
  static constexpr auto kToZm = static_method("to_zm", "file");
  static PyObject* to_zm(PyObject* file) { return text_to_zm(Format, file); }

  static constexpr auto kFromZm = static_method("from_zm", "model", opt("filepath", "None"));
  static PyObject* from_zm(PyObject* model, PyObject* filepath) {
    return text_from_zm(Format, model, filepath);
  }

  static inline auto table =
      method_table(std::array{def<kToZm, to_zm>(), def<kFromZm, from_zm>()});
};

}  // namespace zelkmodel::python
