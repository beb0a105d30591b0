#include "translate/model/text_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

#include "binding/args.hpp"
#include "binding/py_ref.hpp"
#include "translate/model/args.hpp"

namespace zelkmodel::python {
namespace {

constexpr std::size_t kReadBuffer = 8192;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (s.size() - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return false;
    }
    i += len;
  }
  return true;
}

ZelkModelError io_failure(int number) {
  return error::io_error(std::error_code(number, std::system_category()));
}

// The path of a path-like object; nullopt with the reason set.
std::optional<std::string> fspath(PyObject* o) {
  PyRef path = PyRef::steal(PyOS_FSPath(o));
  if (!path) return std::nullopt;
  if (!PyUnicode_Check(path.get())) {
    PyErr_Format(PyExc_TypeError, "expected a path of type 'str', got '%.200s'",
                 Py_TYPE(path.get())->tp_name);
    return std::nullopt;
  }
  PyRef encoded = PyRef::steal(PyUnicode_EncodeFSDefault(path.get()));
  if (!encoded) return std::nullopt;
  return std::string(PyBytes_AS_STRING(encoded.get()),
                     static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.get())));
}

// Whether the system reports on `path`, following symbolic links.
bool path_exists(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::optional<TextSource> text_source_arg(const char* union_name, PyObject* o) {
  if (std::optional<std::string> text = str_item(o)) {
    return TextSource{TextSource::Kind::Str, std::move(*text)};
  }
  const std::string field = std::string(union_name) + "::";
  PyRef str_reason = PyRef::steal(take_field_error((field + "Str").c_str()));
  if (!str_reason) return std::nullopt;
  if (std::optional<std::string> path = fspath(o)) {
    return TextSource{TextSource::Kind::Buf, std::move(*path)};
  }
  PyObject* buf_reason = take_field_error((field + "Buf").c_str());
  raise_union_error(union_name, {"Str", "Buf"}, {str_reason.release(), buf_reason});
  rewrap_type_error("file");
  return std::nullopt;
}

std::optional<std::string> path_arg(const char* param, PyObject* o) {
  std::optional<std::string> path = fspath(o);
  if (!path) rewrap_type_error(param);
  return path;
}

Result<std::string> source_text(TextSource source) {
  if (source.kind == TextSource::Kind::Buf || path_exists(source.value)) {
    return read_text_file(source.value);
  }
  return std::move(source.value);
}

Result<std::string> read_text_file(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    return std::unexpected(nul_in_path_error(ErrorKind::Compression));
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(io_failure(errno));
  std::string text;
  std::array<char, kReadBuffer> buffer;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int number = errno;
      ::close(fd);
      return std::unexpected(io_failure(number));
    }
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!valid_utf8(text)) return fail(ErrorKind::Compression, "stream did not contain valid UTF-8");
  return text;
}

ZelkModelError nul_in_path_error(ErrorKind kind) {
  return ZelkModelError(kind, "file name contained an unexpected NUL byte");
}

}  // namespace zelkmodel::python
