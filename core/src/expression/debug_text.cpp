/*
 * Builds debug text from the inside out: a caller renders the inner values to strings first, then
 * passes them to the record, tuple, list or map form, which puts them between brackets. Those four
 * forms share one sequence writer that chooses separators and line breaks. Nested text is
 * re-indented as it is embedded, so no depth has to be passed down.
 */
#include "expression/debug_text.hpp"

#include "zelkmodel/types/number_text.hpp"

namespace zelkmodel::core::internal {
namespace {

// Appends `value` with every line after its first indented by one level, so nested values
// keep their shape inside the multi-line form.
void append_indented(std::string& out, std::string_view value) {
  for (const char c : value) {
    out += c;
    // The indent follows the break, so the first line continues the caller's line. Text nested two
    // levels deep passes through here twice and gains eight spaces.
    if (c == '\n') out += "    ";
  }
}

// The items between `open` and `close`, separated by ", " or one per line.
template <class Items, class Write>
std::string debug_sequence(std::string_view open, std::string_view close, const Items& items,
                           bool multiline, Write write) {
  std::string out(open);
  // Without this return, an empty multi-line sequence would have a line break between its
  // brackets.
  if (items.size() == 0) return out.append(close);
  bool first = true;
  for (const auto& item : items) {
    if (multiline) {
      out += "\n    ";
    } else if (!first) {
      out += ", ";
    }
    write(out, item);
    if (multiline) out += ',';
    first = false;
  }
  if (multiline) out += '\n';
  return out.append(close);
}

}  // namespace

std::string debug_record(std::string_view name, std::initializer_list<DebugField> fields,
                         bool multiline) {
  std::string out(name);
  out += multiline ? " {" : " { ";
  // The brackets are passed empty because a compact record, unlike a list or map, has spaces
  // inside its braces.
  out += debug_sequence("", "", fields, multiline, [](std::string& o, const DebugField& f) {
    o.append(f.name).append(": ");
    append_indented(o, f.value);
  });
  out += multiline ? "}" : " }";
  return out;
}

std::string debug_tuple(std::string_view name, const std::string& value, bool multiline) {
  // A sequence of one item gives the tuple the same line breaks and trailing comma as a list.
  const std::vector<std::string> one{value};
  std::string out(name);
  return out += debug_sequence("(", ")", one, multiline,
                               [](std::string& o, const std::string& v) { append_indented(o, v); });
}

std::string debug_list(const std::vector<std::string>& items, bool multiline) {
  return debug_sequence("[", "]", items, multiline,
                        [](std::string& o, const std::string& v) { append_indented(o, v); });
}

std::string debug_map(const std::vector<std::pair<std::string, std::string>>& pairs,
                      bool multiline) {
  return debug_sequence("{", "}", pairs, multiline, [](std::string& o, const auto& kv) {
    o.append(kv.first).append(": ");
    append_indented(o, kv.second);
  });
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  return out.append(text).append("\"");
}

std::string debug_number(double value) { return types::number_text(value); }

std::string debug_integer(std::uint64_t value) {
  std::string out;
  types::append_integer(out, value);
  return out;
}

}  // namespace zelkmodel::core::internal
