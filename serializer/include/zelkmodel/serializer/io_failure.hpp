// io_failure.hpp: why the payload of a blob could not be decompressed.
#pragma once

#include <string>

namespace zelkmodel::serializer {

/// A decompression failure: "incomplete frame", or the name zstd gives its error. It is an
/// I/O failure rather than a `ZelkModelError`; the Python layer raises it as OSError. Or the
/// cancellation check stopped the decompression (`interrupted`, message "interrupted"),
/// which the Python layer raises as the failure `Interrupted`.
struct IoFailure {
  std::string message;
  bool interrupted = false;
  friend bool operator==(const IoFailure&, const IoFailure&) = default;
};

}  // namespace zelkmodel::serializer
