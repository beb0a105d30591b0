/*
 * Writes finished text to a file through POSIX calls and turns a failed call's errno into a
 * `Translation` error. A failed build returns before the path is opened, so an existing file keeps
 * its content.
 */
#include "model/file_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "model/refusal.hpp"

namespace zelkmodel::translate::internal {
namespace {

ZelkModelError os_error(int number) {
  return translation("{} (os error {})",
                     {Whole{std::error_code(number, std::system_category()).message()},
                      Whole{std::to_string(number)}});
}

}  // namespace

Status write_text_file(std::string_view text, const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(os_error(errno));
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before the close below, which may overwrite errno.
      const int number = errno;
      ::close(fd);
      return std::unexpected(os_error(number));
    }
    // write may take fewer bytes than asked; the loop goes on with the rest.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  // Some file systems report a failed write no earlier than close, so its result counts too.
  if (::close(fd) != 0) return std::unexpected(os_error(errno));
  return {};
}

Result<std::optional<std::string>> text_or_file(Result<std::string> text,
                                                const std::optional<std::string>& path) {
  if (!text) return std::unexpected(std::move(text.error()));
  if (!path) return std::optional<std::string>(std::move(*text));
  if (Status ok = write_text_file(*text, *path); !ok) return std::unexpected(std::move(ok.error()));
  return std::optional<std::string>();
}

}  // namespace zelkmodel::translate::internal
