// zstd_stream_internal.hpp: zstd's streaming compressor and decompressor over whole buffers.
#pragma once

#include <cstdint>
#include <expected>

#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/io_failure.hpp"
#include "zelkmodel/serializer/wire_format.hpp"

namespace zelkmodel::serializer::internal {

/// One frame holding `payload`, made with the level as the only parameter set. Fails with
/// `Compression` carrying zstd's error name.
[[nodiscard]] Result<Bytes> zstd_compress(ByteView payload, std::int32_t level);

/// The concatenated contents of the frames in `frames`. Fails with "incomplete frame" when
/// the input ends inside a frame (an empty input included), or with zstd's error name.
[[nodiscard]] std::expected<Bytes, IoFailure> zstd_decompress(ByteView frames);

}  // namespace zelkmodel::serializer::internal
