// layer_internal.hpp: the message loop shared by the two outer layers of a blob.
#pragma once

#include <expected>
#include <string_view>

#include "zelkmodel/serializer/wire_reader.hpp"

namespace zelkmodel::serializer::internal {

/// Parses `bytes` as a layer message `M` named `message` within `options`: field 1, named
/// `flag_name`, into `M::*flag`, field 2 into `data` (a view into `bytes`); other fields are
/// skipped.
template <class M, class Flag>
[[nodiscard]] std::expected<M, WireError> parse_layer(ByteView bytes, std::string_view message,
                                                      const DecodeOptions& options,
                                                      std::string_view flag_name, Flag M::* flag) {
  M m;
  WireReader r(bytes, message, options);
  while (r.next()) {
    switch (r.field()) {
      case 1:
        r.read(flag_name, m.*flag);
        break;
      case 2:
        r.read("data", m.data);
        break;
      default:
        break;
    }
  }
  if (r.failed()) return std::unexpected(r.error());
  return m;
}

}  // namespace zelkmodel::serializer::internal
