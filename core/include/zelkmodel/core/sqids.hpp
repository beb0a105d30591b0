// Sqids encoding (default alphabet, no minimum length, default block list): short, URL-safe,
// non-offensive codes for lists of integers.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zelkmodel::core {

/// Sqids code of `numbers`, identical to the reference Sqids encoders with default settings;
/// the empty list gives "". Any uint64 is accepted. An internal fault only if every
/// re-attempt hits the block list, which does not happen with the default settings.
[[nodiscard]] std::string sqids_encode(std::span<const std::uint64_t> numbers);

}  // namespace zelkmodel::core
