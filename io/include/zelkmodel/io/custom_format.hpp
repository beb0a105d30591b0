// custom_format.hpp: the str and repr texts of the core types.
//
// Each renderable type has `fmt` (the str form) and `dbg` (the repr form) overloads that
// append to a string; a type without a repr of its own has only `fmt`, and `repr` falls back
// to it. `str(value)` and `repr(value)` render with the default options; `try_str` and
// `try_repr` ask the cancellation check as they go, for objects large enough to take seconds.
#pragma once

#include <string>

#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/error/result.hpp"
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

/// `form(value, opt)` (`str` or `repr`, as a lambda) with a fresh cancellation countdown in
/// the options; `interrupted()` when the check stopped it, the unfinished text dropped.
template <class Form>
[[nodiscard]] Result<std::string> render_polled(FormatOpt opt, Form form) {
  RenderPoll poll;
  opt.poll = &poll;
  std::string out = form(opt);
  if (poll.stopped()) return core::interrupted();
  return out;
}

/// `str(value, opt)`, stopped by the cancellation check.
template <class T>
[[nodiscard]] Result<std::string> try_str(const T& value, const FormatOpt& opt = {}) {
  return render_polled(opt, [&](const FormatOpt& o) { return str(value, o); });
}

/// `repr(value, opt)`, stopped by the cancellation check.
template <class T>
[[nodiscard]] Result<std::string> try_repr(const T& value, const FormatOpt& opt = {}) {
  return render_polled(opt, [&](const FormatOpt& o) { return repr(value, o); });
}

}  // namespace zelkmodel::io
