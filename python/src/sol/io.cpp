// The texts of PySolution: `print` with the caller's layout and limits, `str` with the
// defaults, `repr` as a constructor-like line.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "binding/args.hpp"
#include "binding/exceptions.hpp"
#include "binding/result_to_py.hpp"
#include "sol/solution.hpp"
#include "utilities/operands.hpp"
#include "zelkmodel/error/bounded_quote.hpp"
#include "zelkmodel/io/custom_format.hpp"
#include "zelkmodel/io/solution_text.hpp"

namespace zelkmodel::python {
namespace {

// A str that `Parse` reads; ValueError "Invalid spec '{}'. Expected one of {Choices}." else.
template <auto Parse, const std::string_view& Choices>
struct SpecArg {
  using Value = typename std::invoke_result_t<decltype(Parse), std::string_view>::value_type;
  static constexpr const char* kAnnotation = "str";
  // An empty optional tells the caller that conversion failed. The text is only a view, so what
  // leaves here is the parsed value and not the view.
  static std::optional<Value> convert(PyObject* o, const char* param) {
    const std::optional<std::string_view> text = arg_str(param, o);
    if (!text) return std::nullopt;
    std::optional<Value> v = Parse(*text);
    if (!v) {
      raise(PyExc_ValueError, "Invalid spec '" + error::quote(*text) + "'. Expected one of " +
                                  std::string(Choices) + ".");
    }
    // Reached on both outcomes: after a failed parse `v` is empty, so the same return hands back
    // nullopt with the ValueError already set.
    return v;
  }
};

using LayoutArg = SpecArg<io::parse_print_layout, io::kPrintLayoutChoices>;
using ShowArg = SpecArg<io::parse_show_metadata, io::kShowMetadataChoices>;
using LimitArg = Rewrapped<py_usize, "SupportsIndex">;

// Sets the error for a limit that is too low. With `max_lines` 0 the message ends in "; actual
// value: 0". The callers discard the returned false through a comma expression and return nullopt
// themselves.
bool limit_error(const char* text, std::uint64_t value) {
  raise(PyExc_ValueError, std::string(text) + "; actual value: " +
                              std::to_string(static_cast<unsigned long long>(value)));
  return false;
}

// The arguments stand in the order of `solution_print`'s parameters after the cell. The four
// limits share one integer type, so swapping two of them would still compile and mix up their
// meanings.
constexpr auto kPrint =
    method<SolutionHold>(
        "print",
        arg<LayoutArg>("layout").about(
            "\"column\": a line per sample; \"row\": a line per variable"),
        arg<LimitArg>("max_line_len").about("the longest line, in characters"),
        arg<LimitArg>("max_col_len").about("the width of a value's cell, in characters"),
        arg<LimitArg>("max_lines")
            .about("the most samples (column layout) or variables (row) shown"),
        arg<LimitArg>("max_var_name_len").about("the longest variable name shown (row layout)"),
        arg<ShowArg>("show_metadata")
            .about("where the summary goes: \"before\", \"after\" or \"hide\""))
        .returns("str");

// The options converted in parameter order, the first failure deciding; then the lower
// bounds.
std::optional<io::SolutionPrintOptions> print_options(
    io::PrintLayout layout, std::uint64_t max_line_len, std::uint64_t max_col_len,
    std::uint64_t max_lines, std::uint64_t max_var_name_len, io::ShowMetadata show_metadata) {
  // Filled by position, in an order unlike the parameter list: `layout` comes first there and last
  // here.
  const io::SolutionPrintOptions o{max_line_len,     max_col_len,   max_lines,
                                   max_var_name_len, show_metadata, layout};
  // The checks run in sequence and the first failure is the one reported: `max_line_len` 4 with
  // `max_lines` 0 names only the line length. Exactly 5 passes.
  if (o.max_line_len < 5) {
    return limit_error("`max_line_len needs` to be at least 5", o.max_line_len), std::nullopt;
  }
  // The limits are unsigned, so zero is the one value below 1 and can be passed on as a literal.
  if (o.max_col_len == 0) {
    return limit_error("`max_col_len` needs to be at least 1", 0), std::nullopt;
  }
  if (o.max_lines == 0) return limit_error("`max_lines` needs to be at least 1", 0), std::nullopt;
  if (o.max_var_name_len == 0) {
    return limit_error("`max_var_name_len` needs to be at least 1", 0), std::nullopt;
  }
  return o;
}

PyObject* solution_print(const SolutionCell& cell, io::PrintLayout layout,
                         std::uint64_t max_line_len, std::uint64_t max_col_len,
                         std::uint64_t max_lines, std::uint64_t max_var_name_len,
                         io::ShowMetadata show_metadata) {
  // The limits are checked before the cell is read, so a bad one fails without taking the read
  // lock.
  const std::optional<io::SolutionPrintOptions> options =
      print_options(layout, max_line_len, max_col_len, max_lines, max_var_name_len, show_metadata);
  if (!options) return nullptr;
  // The guard from `cell.read()` is a temporary that lives to the end of the full expression, so
  // the solution stays locked for reading while its text is built and converted.
  return result_to_py(io::try_str(*cell.read(), io::FormatOpt::py_sol(*options)), py_text);
}

// The all-null entry ends the table; Python reads entries until it meets a null name.
PyMethodDef io_methods[] = {
    def<kPrint, solution_print>(),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

MethodBlock solution_io_block() { return {io_methods, nullptr}; }

PyObject* solution_text(const SolutionCell& cell) {
  return result_to_py(io::try_str(*cell.read()), py_text);
}

PyObject* solution_debug_text(const SolutionCell& cell) {
  return result_to_py(io::try_repr(*cell.read()), py_text);
}

}  // namespace zelkmodel::python
