#include "translate/model/text_translator.hpp"

#include <utility>

#include "binding/args.hpp"
#include "binding/entry.hpp"
#include "binding/exceptions.hpp"
#include "model/model.hpp"
#include "translate/model/args.hpp"
#include "translate/model/text_io.hpp"

namespace zelkmodel::python {
namespace {

constexpr auto kToZm = params<1>("to_zm", "file");
constexpr auto kFromZm = params<1>("from_zm", "model", "filepath");

// The core writer opens the path as a C string; a NUL byte would name another file, so such
// a path is refused once the text has been rendered (a rendering error comes first).
Result<std::optional<std::string>> write_text(const TextFormat& format, const core::Model& model,
                                              const std::optional<std::string>& path) {
  if (path && path->find('\0') != std::string::npos) {
    Result<std::optional<std::string>> text = format.back_translate(model, std::nullopt);
    if (!text) return text;
    return std::unexpected(nul_in_path_error(ErrorKind::Translation));
  }
  return format.back_translate(model, path);
}

}  // namespace

PyObject* text_to_zm(const TextFormat& format, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[1];
    if (!parse_args(kToZm.view(), args, nargs, kwnames, arg)) return nullptr;
    std::optional<TextSource> source = text_source_arg(format.input_union, arg[0]);
    if (!source) return nullptr;
    return catch_panic([&]() -> PyObject* {
      const Result<std::string> text = source_text(std::move(*source));
      if (!text) return error_to_exception(text.error());
      Result<core::Model> model = format.translate(*text);
      if (!model) return error_to_exception(model.error());
      return new_model(std::move(*model));
    });
  });
}

PyObject* text_from_zm(const TextFormat& format, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) {
  return catch_outside([&]() -> PyObject* {
    PyObject* arg[2];
    if (!parse_args(kFromZm.view(), args, nargs, kwnames, arg)) return nullptr;
    const std::optional<PyModelContent> copy = model_copy_arg("model", arg[0]);
    if (!copy) return nullptr;
    std::optional<std::string> path;
    if (arg[1] != nullptr && arg[1] != Py_None) {
      path = path_arg("filepath", arg[1]);
      if (!path) return nullptr;
    }
    return catch_panic([&]() -> PyObject* {
      const Result<std::optional<std::string>> text =
          write_text(format, *copy->model.read(), path);
      if (!text) return error_to_exception(text.error());
      if (!*text) Py_RETURN_NONE;
      return PyUnicode_FromStringAndSize((*text)->data(), std::ssize(**text));
    });
  });
}

}  // namespace zelkmodel::python
