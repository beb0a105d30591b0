/*
 * Writes a solution as one line of nested text, field after field, onto the end of the caller's
 * string. `append_structural` fixes the field order and hands the values on: maps go through
 * `append_map` with a callback for the value, lists through `append_seq`, and lists that may be
 * absent through `append_optional`. The overloads of `append_value` pick the wording of a list
 * element, so one list template serves numbers and flags alike.
 */
#include "sol/structural_text.hpp"

#include <string_view>

#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::io::sol {
namespace {

using core::ColKind;

void append_value(std::string& out, double v) { types::append_number(out, v); }
void append_value(std::string& out, bool v) { out += v ? "true" : "false"; }
void append_value(std::string& out, std::uint64_t v) { types::append_integer(out, v); }
void append_value(std::string& out, std::int64_t v) { types::append_integer(out, v); }
// Widened before writing, so that an 8-bit value goes through the same integer writer as the
// 64-bit ones and a stored 1 comes out as the digit 1.
void append_value(std::string& out, std::uint8_t v) {
  types::append_integer(out, std::uint64_t{v});
}
void append_value(std::string& out, std::int8_t v) { types::append_integer(out, std::int64_t{v}); }

template <class List>
void append_seq(std::string& out, const List& list) {
  out += '[';
  bool first = true;
  // Taken by value because `std::vector<bool>` has no real bool to refer to; the copy selects the
  // bool overload, so flags print as true or false.
  for (const auto v : list) {
    if (!first) out += ", ";
    first = false;
    append_value(out, v);
  }
  out += ']';
}

template <class List>
void append_optional(std::string& out, const std::optional<List>& list) {
  if (!list) {
    out += "None";
    return;
  }
  out += "Some(";
  append_seq(out, *list);
  out += ')';
}

// `T` must be the storage type of the column's kind, as the result of `element` is dereferenced
// without a check. `append_column` keeps the two paired.
template <core::ColElementType T>
void append_element(std::string& out, const core::Column& column) {
  out += "(ColElement { values: ";
  append_seq(out, column.element<T>()->data());
  out += " })";
}

void append_column(std::string& out, const core::Column& column) {
  switch (column.kind()) {
    case ColKind::Binary:
      out += "Binary";
      return append_element<std::uint8_t>(out, column);
    case ColKind::Spin:
      out += "Spin";
      return append_element<std::int8_t>(out, column);
    case ColKind::Integer:
      out += "Integer";
      return append_element<std::int64_t>(out, column);
    case ColKind::Real:
      out += "Real";
      return append_element<double>(out, column);
  }
}

// `append` gets the value alone and must write to the same string, since the quoted key and the
// colon are already there when it is called.
template <class Map, class AppendValue>
void append_map(std::string& out, const Map& map, AppendValue append) {
  out += '{';
  bool first = true;
  for (const auto& [name, value] : map) {
    if (!first) out += ", ";
    first = false;
    out += '"';
    out += name;
    out += "\": ";
    append(value);
  }
  out += '}';
}

void append_time_point(std::string& out, core::TimePoint t) {
  out += "TimePoint { secs: ";
  types::append_integer(out, t.seconds());
  out += ", nanos: ";
  types::append_integer(out, std::uint64_t{t.nanos()});
  out += " }";
}

void append_timing(std::string& out, const std::optional<core::Timing>& timing) {
  if (!timing) {
    out += "None";
    return;
  }
  out += "Some(Timing { start: ";
  append_time_point(out, timing->start);
  out += ", end: ";
  append_time_point(out, timing->end);
  out += ", qpu: ";
  if (timing->qpu) {
    out += "Some(";
    types::append_number(out, *timing->qpu);
    out += ')';
  } else {
    out += "None";
  }
  out += " })";
}

}  // namespace

void append_structural(std::string& out, const core::Solution& s) {
  // Constraints and variable bounds both hold a list of flags under each name, so one callback
  // serves both maps.
  const auto flags = [&](const std::vector<bool>& list) { append_seq(out, list); };
  out += "Solution { samples: ";
  append_map(out, s.columns(), [&](const core::Column& c) { append_column(out, c); });
  out += ", counts: ";
  append_seq(out, s.counts());
  out += ", raw_energies: ";
  append_optional(out, s.raw_energies());
  out += ", obj_values: ";
  append_optional(out, s.obj_values());
  out += ", feasible: ";
  append_optional(out, s.feasible());
  out += ", constraints: ";
  append_map(out, s.constraints(), flags);
  out += ", variable_bounds: ";
  append_map(out, s.variable_bounds(), flags);
  out += ", timing: ";
  append_timing(out, s.timing());
  out += ", sense: ";
  out += types::text(s.sense());
  out += " }";
}

}  // namespace zelkmodel::io::sol
