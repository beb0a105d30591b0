/*
 * Turns Python arguments into text sources and paths, and loads files as checked UTF-8. A file
 * argument is tried as a str and then as a path-like object, with both refusals kept for one
 * combined TypeError; source_text later decides whether a str names a file or is the text itself.
 * Argument conversion fails with a pending Python exception, while loading fails through a Result
 * that the caller still has to convert.
 */
#include "translate/model/text_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "binding/args.hpp"
#include "binding/exceptions.hpp"
#include "binding/protocols.hpp"
#include "binding/py_ref.hpp"
#include "translate/model/args.hpp"

namespace zelkmodel::python {
namespace {

// Blocks a file is read in when it is larger than it said, or does not say.
constexpr std::size_t kReadBlock = std::size_t{1} << 16;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // ASCII eight bytes at a time.
    if (s.size() - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    // lo and hi bound only the second byte; later ones span 0x80 to 0xBF. ED A0 80 would decode to
    // the surrogate U+D800, so a lead of 0xED lowers hi to 0x9F and the sequence is refused.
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
    // A sequence cut off by the end of the text is refused before the loop could read past it.
    if (s.size() - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return false;
    }
    i += len;
  }
  return true;
}

struct FileCloser {
  int fd;
  ~FileCloser() { ::close(fd); }
};

ZelkModelError io_failure(int number) {
  return error::io_error(std::error_code(number, std::system_category()));
}

// The path of a path-like object; nullopt with the reason set.
std::optional<std::string> fspath(PyObject* o) {
  PyRef path = PyRef::steal(fspath_of(o));
  if (!path) return std::nullopt;
  if (!PyUnicode_Check(path.get())) {
    raise(PyExc_TypeError,
          "expected a path of type 'str', got '" + quoted_type_name(path.get()) + "'");
    return std::nullopt;
  }
  PyRef encoded = PyRef::steal(PyUnicode_EncodeFSDefault(path.get()));
  if (!encoded) return std::nullopt;
  // The explicit length keeps an embedded NUL in the string, where path_exists and read_text_file
  // can find it.
  return std::string(PyBytes_AS_STRING(encoded.get()),
                     static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.get())));
}

// Whether the system reports on `path`, following symbolic links.
bool path_exists(const std::string& path) {
  // No file can have such a name, and c_str() would test only the part before the NUL, so a str
  // like this is taken as text.
  if (path.find('\0') != std::string::npos) return false;
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::optional<TextSource> text_source_arg(const char* union_name, const char* param, PyObject* o) {
  if (std::optional<std::string> text = str_item(o)) {
    return TextSource{TextSource::Kind::Str, std::move(*text)};
  }
  const std::string field = std::string(union_name) + "::";
  std::optional<Reason> str_reason = take_field_error((field + "Str").c_str());
  if (!str_reason) return std::nullopt;
  if (std::optional<std::string> path = fspath(o)) {
    return TextSource{TextSource::Kind::Buf, std::move(*path)};
  }
  std::optional<Reason> buf_reason = take_field_error((field + "Buf").c_str());
  raise_union_error(union_name, {"Str", "Buf"}, {&str_reason, &buf_reason});
  rewrap_type_error(param);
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
  const FileCloser closer{fd};
  std::string text;
  // The size the file reports is a first guess (it may change, or be 0 for special files);
  // one it cannot have in memory is MemoryError, as when the text outgrows memory later.
  struct stat info{};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    // reserve would throw std::length_error above max_size(), so this check turns that case into
    // std::bad_alloc; it also keeps the + 1 below in range.
    if (static_cast<std::uint64_t>(info.st_size) >= text.max_size()) throw std::bad_alloc();
    text.reserve(static_cast<std::size_t>(info.st_size) + 1);
  }
  std::size_t size = 0;
  for (;;) {
    // Leaves at least 32768 bytes of room on each pass, so a read of 0 means the end of the file
    // and not a full buffer. Once 100000 bytes fill a buffer of about that size, it grows to at
    // least 200000 before the next read.
    if (text.capacity() - size < kReadBlock / 2) text.reserve(std::max(2 * size, kReadBlock));
    const std::size_t room = text.capacity() - size;
    ssize_t n = 0;
    int number = 0;
    // Reads straight into the buffer without zeroing it first; the returned length drops the part
    // not filled. errno is saved inside the callback, before further string work could change it.
    text.resize_and_overwrite(size + room, [&](char* data, std::size_t) {
      n = ::read(fd, data + size, room);
      number = errno;
      return size + static_cast<std::size_t>(std::max<ssize_t>(n, 0));
    });
    if (n == 0) break;
    if (n < 0) {
      if (number == EINTR) continue;
      return std::unexpected(io_failure(number));
    }
    size += static_cast<std::size_t>(n);
  }
  // Checked once over the whole text, because a multi-byte character may be split between two
  // reads.
  if (!valid_utf8(text)) return fail(ErrorKind::Compression, "stream did not contain valid UTF-8");
  return text;
}

ZelkModelError nul_in_path_error(ErrorKind kind) {
  return ZelkModelError(kind, "file name contained an unexpected NUL byte");
}

}  // namespace zelkmodel::python
