#include "zelkmodel/serializer/compress.hpp"

#include "zelkmodel/serializer/wire_writer.hpp"
#include "zstd_stream_internal.hpp"

namespace zelkmodel::serializer {

Bytes SerCompressed::encode_to_bytes() const {
  return encode_message([this](auto& sink) { write_fields(sink); });
}

std::expected<SerCompressed, WireError> SerCompressed::decode_from_bytes(ByteView bytes) {
  SerCompressed m;
  WireReader r(bytes, "SerCompressed");
  while (r.next()) {
    switch (r.field()) {
      case 1:
        r.read("compressed", m.compressed);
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

Result<Bytes> compress(Bytes payload, bool enabled, std::optional<std::int32_t> level) {
  if (!enabled) return SerCompressed{false, payload}.encode_to_bytes();
  Result<Bytes> frame = internal::zstd_compress(payload, level.value_or(kDefaultCompressionLevel));
  if (!frame) return std::unexpected(std::move(frame.error()));
  return SerCompressed{true, *frame}.encode_to_bytes();
}

}  // namespace zelkmodel::serializer
