#include "zelkmodel/serializer/versionize.hpp"

#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/serializer/compress.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"
#include "zstd_stream_internal.hpp"

namespace zelkmodel::serializer {

Version version_from(std::uint32_t number) {
  switch (number) {
    case 0:
      return Version::V0;
    case 1:
      return Version::V1;
    default:
      error::internal_fault("unkown version");
  }
}

Bytes SerVersioned::encode_to_bytes() const {
  return encode_message([this](auto& sink) { write_fields(sink); });
}

std::expected<SerVersioned, WireError> SerVersioned::decode_from_bytes(ByteView bytes) {
  SerVersioned m;
  WireReader r(bytes, "SerVersioned");
  while (r.next()) {
    switch (r.field()) {
      case 1:
        r.read("version", m.version);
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

Versioned Versioned::from_bytes(ByteView input) {
  const std::expected<SerVersioned, WireError> outer = SerVersioned::decode_from_bytes(input);
  if (!outer) return Versioned{Bytes(input.begin(), input.end()), std::nullopt};
  return Versioned{Bytes(outer->data.begin(), outer->data.end()), version_from(outer->version)};
}

std::expected<Versioned, IoFailure> Versioned::decompress() && {
  const std::expected<SerCompressed, WireError> layer = SerCompressed::decode_from_bytes(data);
  if (!layer) return std::move(*this);
  if (!layer->compressed) {
    Bytes payload(layer->data.begin(), layer->data.end());
    return std::move(*this).finalize(std::move(payload));
  }
  std::expected<Bytes, IoFailure> payload = internal::zstd_decompress(layer->data);
  if (!payload) return std::unexpected(std::move(payload.error()));
  return std::move(*this).finalize(std::move(*payload));
}

}  // namespace zelkmodel::serializer
