// text_translator.hpp: the static methods that PyLpTranslator and PyMpsTranslator share; the
// two classes differ only in the core translator they call.
#pragma once

#include <Python.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "binding/entry.hpp"
#include "model/model.hpp"
#include "translate/model/text_io.hpp"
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
/// file that `file` stands for (`source_text`).
PyObject* text_to_zm(const TextFormat& format, TextSource file);

/// `from_zm(model, filepath=None)`: the text of a copy of `model` as a str, or None after
/// writing it to `filepath`. The text is rendered before any file is touched.
PyObject* text_from_zm(const TextFormat& format, const PyModelContent& model,
                       const std::optional<std::string>& filepath);

/// The text source of format `Format` (`text_source_arg` with its union's name).
template <const TextFormat& Format>
struct TextSourceArg {
  using Value = TextSource;
  static constexpr const char* kAnnotation = "str | os.PathLike[str]";
  static std::optional<TextSource> convert(PyObject* o, const char* param) {
    return text_source_arg(Format.input_union, param, o);
  }
};

/// The method table of a translator class for `Format`: the two static methods above.
template <const TextFormat& Format>
struct TextTranslatorMethods {
  static constexpr auto kToZm =
      static_method("to_zm", arg<TextSourceArg<Format>>("file")).returns("PyModel");
  static PyObject* to_zm(TextSource file) { return text_to_zm(Format, std::move(file)); }

  // The text comes back only when no file is written.
  static constexpr auto kFromZm =
      static_method("from_zm", arg<ModelCopyArg>("model"), opt<OrNone<PathArg>>("filepath", "None"))
          .returns("str | None")
          .overload("(model: PyModel, filepath: None = None) -> str")
          .overload("(model: PyModel, filepath: str | os.PathLike[str]) -> None");
  static PyObject* from_zm(const PyModelContent& model,
                           const std::optional<std::string>& filepath) {
    return text_from_zm(Format, model, filepath);
  }

  static inline auto table = method_table(std::array{def<kToZm, to_zm>(), def<kFromZm, from_zm>()});
};

}  // namespace zelkmodel::python
