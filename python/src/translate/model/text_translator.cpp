#include "translate/model/text_translator.hpp"

#include <utility>

#include "binding/args.hpp"
#include "binding/exceptions.hpp"
#include "model/model.hpp"
#include "translate/model/text_io.hpp"

namespace zelkmodel::python {
namespace {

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

PyObject* text_to_zm(const TextFormat& format, TextSource file) {
  const Result<std::string> text = source_text(std::move(file));
  if (!text) return error_to_exception(text.error());
  Result<core::Model> model = format.translate(*text);
  if (!model) return error_to_exception(model.error());
  return new_model(std::move(*model));
}

PyObject* text_from_zm(const TextFormat& format, const PyModelContent& model,
                       const std::optional<std::string>& filepath) {
  const Result<std::optional<std::string>> text = write_text(format, *model.model.read(), filepath);
  if (!text) return error_to_exception(text.error());
  if (!*text) Py_RETURN_NONE;
  return PyUnicode_FromStringAndSize((*text)->data(), std::ssize(**text));
}

}  // namespace zelkmodel::python
