/*
 * Wraps a payload in a `SerCompressed` message whose flag tells a reader whether the bytes beside
 * it are a zstd frame or the payload as given.
 */
#include "zelkmodel/serializer/compress.hpp"

#include "layer_internal.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"
#include "zstd_stream_internal.hpp"

namespace zelkmodel::serializer {

Bytes SerCompressed::encode_to_bytes() const {
  return encode_message([this](auto& sink) { write_fields(sink); });
}

std::expected<SerCompressed, WireError> SerCompressed::decode_from_bytes(
    ByteView bytes, const DecodeOptions& options) {
  return internal::parse_layer(bytes, "SerCompressed", options, "compressed",
                               &SerCompressed::compressed);
}

Result<Bytes> compress(Bytes payload, bool enabled, std::optional<std::int32_t> level) {
  // `level` has no effect on this path.
  if (!enabled) return SerCompressed{false, payload}.encode_to_bytes();
  Result<Bytes> frame = internal::zstd_compress(payload, level.value_or(kDefaultCompressionLevel));
  // A failed compression is returned as its error, with no fallback to the uncompressed form.
  if (!frame) return std::unexpected(std::move(frame.error()));
  return SerCompressed{true, *frame}.encode_to_bytes();
}

}  // namespace zelkmodel::serializer
