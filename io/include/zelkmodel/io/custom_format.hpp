// custom_format.hpp: the str and repr texts of the core types.
//
// Each renderable type has `fmt` (the str form) and `dbg` (the repr form) overloads that
// append to a string; a type without a repr of its own has only `fmt`, and `repr` falls back
// to it. `str(value)` and `repr(value)` render with the default options.
#pragma once

#include <string>

#include "zelkmodel/io/format_opt.hpp"

namespace zelkmodel::io {

template <class T>
concept HasDbg = requires(std::string& out, const T& v, const FormatOpt& o) { dbg(out, v, o); };

/// The str form of `value`.
template <class T>
[[nodiscard]] std::string str(const T& value, const FormatOpt& opt = {}) {
  std::string out;
  fmt(out, value, opt);
  return out;
}

/// The repr form of `value`: its `dbg`, or its str form when it has none.
template <class T>
[[nodiscard]] std::string repr(const T& value, const FormatOpt& opt = {}) {
  std::string out;
  if constexpr (HasDbg<T>) {
    dbg(out, value, opt);
  } else {
    fmt(out, value, opt);
  }
  return out;
}

}  // namespace zelkmodel::io
