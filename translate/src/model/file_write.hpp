// file_write.hpp: writing a translator's text to a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zelkmodel/error/result.hpp"

namespace zelkmodel::translate::internal {

/// Creates or truncates `path` (mode 0666 before the umask), writes all of `text` and closes
/// the file. A failure is `Translation` "{system error text} (os error {number})"; a failed
/// write may leave a partial file.
[[nodiscard]] Status write_text_file(std::string_view text, const std::string& path);

/// The end of every writer's `back_translate`: without `path` the text itself; with one,
/// the text written there and nothing returned. Errors of building or writing pass through.
[[nodiscard]] Result<std::optional<std::string>> text_or_file(
    Result<std::string> text, const std::optional<std::string>& path);

}  // namespace zelkmodel::translate::internal
