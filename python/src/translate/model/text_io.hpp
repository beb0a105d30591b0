// text_io.hpp: where the LP and MPS translators take their text from and write it to.
#pragma once

#include <Python.h>

#include <optional>
#include <string>

#include "binding/converter.hpp"
#include "zelkmodel/error/result.hpp"

namespace zelkmodel::python {

/// The `file` argument of `to_zm`: a str is a file when a path of that name exists, else the
/// text itself; a path-like object is always a file.
struct TextSource {
  enum class Kind : unsigned char { Str, Buf };
  Kind kind;
  /// UTF-8 text for `Str`; the path in the file system's encoding for `Buf`.
  std::string value;
};

/// Extracts a text source: a str (subclasses too) as `Str`, else the path of a path-like
/// object whose path is a str as `Buf`. Anything else, bytes paths included, gives nullopt
/// with the TypeError "argument '{param}': ..." of the union `union_name` and its variants.
[[nodiscard]] std::optional<TextSource> text_source_arg(const char* union_name, const char* param,
                                                        PyObject* o);

/// A path from a str or a path-like object whose path is a str, encoded as the file system
/// wants it (undecodable names survive); nullopt with TypeError "argument '{param}': ...".
[[nodiscard]] std::optional<std::string> path_arg(const char* param, PyObject* o);
using PathArg = Conv<path_arg, "str | os.PathLike[str]">;

/// The text `source` stands for: the file's content for `Buf`, and for `Str` the content of
/// the path of that name when the system can report on it (whatever it is: a directory
/// fails to read), else the string itself.
[[nodiscard]] Result<std::string> source_text(TextSource source);

/// The whole content of the file at `path`, which must be UTF-8. Every failure is
/// `Compression` with the I/O error's text ("{strerror} (os error N)", "stream did not contain
/// valid UTF-8", or `nul_in_path_error` for a path holding a NUL byte), except a file larger
/// than memory, which throws `std::bad_alloc` (MemoryError).
[[nodiscard]] Result<std::string> read_text_file(const std::string& path);

/// The error of `kind` for a path holding a NUL byte. The system cannot take such a path, and
/// handing it on would cut the name short at the NUL and name another file.
[[nodiscard]] ZelkModelError nul_in_path_error(ErrorKind kind);

}  // namespace zelkmodel::python
