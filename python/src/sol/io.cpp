// The texts of PySolution: `print` with the caller's layout and limits, `str` with the
// defaults, `repr` as a constructor-like line.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "binding/args.hpp"
#include "sol/solution.hpp"
#include "utilities/operands.hpp"
#include "zelkmodel/io/custom_format.hpp"
#include "zelkmodel/io/solution_text.hpp"

namespace zelkmodel::python {
namespace {

// A str naming one of `choices`; ValueError "Invalid spec '{}'. Expected one of {}." else.
template <class T>
std::optional<T> spec_arg(const char* param, PyObject* o,
                          std::optional<T> (*parse)(std::string_view) noexcept,
                          std::string_view choices) {
  const std::optional<std::string_view> text = arg_str(param, o);
  if (!text) return std::nullopt;
  std::optional<T> v = parse(*text);
  if (!v) {
    const std::string message = "Invalid spec '" + std::string(*text) + "'. Expected one of " +
                                std::string(choices) + ".";
    PyErr_SetString(PyExc_ValueError, message.c_str());
  }
  return v;
}

std::optional<std::uint64_t> limit_arg(const char* param, PyObject* o) {
  std::optional<std::uint64_t> v = py_usize(o);
  if (!v) rewrap_type_error(param);
  return v;
}

bool limit_error(const char* text, std::uint64_t value) {
  PyErr_Format(PyExc_ValueError, "%s; actual value: %llu", text,
               static_cast<unsigned long long>(value));
  return false;
}

constexpr auto kPrint =
    method<SolutionHold>("print", "layout", "max_line_len", "max_col_len", "max_lines",
                         "max_var_name_len", "show_metadata");

// The options in parameter order, the first failure deciding; then the lower bounds.
std::optional<io::SolutionPrintOptions> print_options(PyObject* layout_arg,
                                                      PyObject* max_line_len,
                                                      PyObject* max_col_len, PyObject* max_lines,
                                                      PyObject* max_var_name_len,
                                                      PyObject* show_metadata) {
  io::SolutionPrintOptions o;
  const auto layout = spec_arg<io::PrintLayout>("layout", layout_arg, io::parse_print_layout,
                                                io::kPrintLayoutChoices);
  if (!layout) return std::nullopt;
  o.layout = *layout;
  const std::pair<PyObject*, std::uint64_t*> limits[] = {
      {max_line_len, &o.max_line_len},
      {max_col_len, &o.max_col_len},
      {max_lines, &o.max_lines},
      {max_var_name_len, &o.max_var_name_len},
  };
  for (std::size_t i = 0; i < std::size(limits); ++i) {
    const std::optional<std::uint64_t> v = limit_arg(kPrint.names[i + 1], limits[i].first);
    if (!v) return std::nullopt;
    *limits[i].second = *v;
  }
  const auto show = spec_arg<io::ShowMetadata>("show_metadata", show_metadata,
                                               io::parse_show_metadata, io::kShowMetadataChoices);
  if (!show) return std::nullopt;
  o.show_metadata = *show;
  if (o.max_line_len < 5) {
    return limit_error("`max_line_len needs` to be at least 5", o.max_line_len), std::nullopt;
  }
  if (o.max_col_len == 0) {
    return limit_error("`max_col_len` needs to be at least 1", 0), std::nullopt;
  }
  if (o.max_lines == 0) return limit_error("`max_lines` needs to be at least 1", 0), std::nullopt;
  if (o.max_var_name_len == 0) {
    return limit_error("`max_var_name_len` needs to be at least 1", 0), std::nullopt;
  }
  return o;
}

PyObject* solution_print(const SolutionCell& cell, PyObject* layout, PyObject* max_line_len,
                         PyObject* max_col_len, PyObject* max_lines, PyObject* max_var_name_len,
                         PyObject* show_metadata) {
  const std::optional<io::SolutionPrintOptions> options = print_options(
      layout, max_line_len, max_col_len, max_lines, max_var_name_len, show_metadata);
  if (!options) return nullptr;
  const std::string text = io::str(*cell.read(), io::FormatOpt::py_sol(*options));
  return py_text(text);
}

PyMethodDef io_methods[] = {
    def<kPrint, solution_print>(),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

MethodBlock solution_io_block() { return {io_methods, nullptr}; }

PyObject* solution_text(const SolutionCell& cell) {
  const std::string text = io::str(*cell.read());
  return py_text(text);
}

PyObject* solution_debug_text(const SolutionCell& cell) {
  const std::string text = io::repr(*cell.read());
  return py_text(text);
}

}  // namespace zelkmodel::python
