// encode.hpp: what every payload message provides, and the two generic roads built on it:
// an object to a blob (`encode_as`), a read blob to an object (`decode<T>`).
//
// Adding a message: give it `create`, `write_fields`, `encode_to_bytes` and
// `decode_from_bytes` (the concepts below), then, for a core type of its own, an
// `encode` overload calling `encode_as` and a `Decodable<T>` specialisation that picks the
// reader by version (see encodables/environment.hpp).
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>

#include "zelkmodel/error/bounded_quote.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/compress.hpp"
#include "zelkmodel/serializer/versionize.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"

namespace zelkmodel::serializer {

/// A message built from a core value: `M::create(value)` gives the message, or the error
/// that prevents building it.
template <class M, class T>
concept Creatable = requires(const T& value) {
  { M::create(value) } -> std::convertible_to<Result<M>>;
};

/// A message that writes itself: `write_fields(sink)` for both encoding passes, and
/// `encode_to_bytes()` for the message alone, without envelope.
template <class M>
concept BytesEncodable = requires(const M& m, SizeCounter& counter, WireWriter& writer) {
  m.write_fields(counter);
  m.write_fields(writer);
  { m.encode_to_bytes() } -> std::same_as<Bytes>;
};

/// A new message `M` filled from `value` by `M::fill`: the `create` of a message that
/// cannot fail.
template <class M, class T>
[[nodiscard]] M filled(const T& value) {
  M m;
  m.fill(value);
  return m;
}

/// A new message `M` filled from `value` by `M::fill(value, args...)`, which returns a
/// `Status`: the `create` of a message that can refuse its value.
template <class M, class T, class... Args>
[[nodiscard]] Result<M> filled_or_refused(const T& value, Args&&... args) {
  M m;
  if (Status s = m.fill(value, std::forward<Args>(args)...); !s) {
    return std::unexpected(std::move(s.error()));
  }
  return m;
}

/// A message that rebuilds a core value `T` from its bytes within the decoding's options,
/// given `Context` (the environment, for types rebuilt inside one).
template <class M, class T, class... Context>
concept BytesDecodable =
    requires(ByteView bytes, const DecodeOptions& options, Context&&... context) {
      {
        M::decode_from_bytes(bytes, options, std::forward<Context>(context)...)
      } -> std::same_as<Result<T>>;
    };

/// `P::parse(bytes, options)`, then its `extract` as a `T`, given `options` first when it
/// reads within them (an extract that decodes nested messages or checks a limit), then
/// `context...`: the `decode_from_bytes` of a message read in two steps.
template <class T, class P, class... Context>
[[nodiscard]] Result<T> parse_then_extract(ByteView bytes, const DecodeOptions& options,
                                           Context&&... context) {
  Result<P> m = P::parse(bytes, options);
  if (!m) return std::unexpected(std::move(m.error()));
  if constexpr (requires { m->extract(options, std::forward<Context>(context)...); }) {
    return m->extract(options, std::forward<Context>(context)...);
  } else {
    return m->extract(std::forward<Context>(context)...);
  }
}

/// Reading a decompressed `Versioned` as a core type: specialised by the type's encodable
/// header with `static Result<T> decode(const Versioned&, Context...)`, which reads within
/// the blob's options, and with
/// `static bool refuses(ByteView prefix, std::optional<Version>, const DecodeOptions&,
/// EndWatch*)`, a `PrefixCheck` telling whether that reader fails on every payload beginning
/// with `prefix` (`refuses_prefix`).
template <class T>
struct Decodable;

/// Whether `parse(prefix, options, &watch)`, a message's parse step, fails without its
/// outcome hanging on the end of `prefix` (see `EndWatch`): then it fails in the same way on
/// every payload that begins with `prefix`, and so does the decoding that starts with that
/// parse within the same options. With `watch`, the parse reports to it (and it must start
/// empty).
template <class Parse>
[[nodiscard]] bool refuses_prefix(Parse&& parse, ByteView prefix, const DecodeOptions& options,
                                  EndWatch* watch = nullptr) {
  EndWatch own;
  if (watch == nullptr) watch = &own;
  return !parse(prefix, options, watch).has_value() && !watch->reached;
}

/// Reads the envelope of `input` and decompresses its payload for the reader of `T`, which
/// may stop the decompression early, all within `options`, which the blob keeps (see
/// `Versioned::decompress`): the road of every blob read as a `T`. `decode<T>` then gives what
/// it would give on the whole payload.
template <class T>
[[nodiscard]] std::expected<Versioned, IoFailure> open_blob(
    ByteView input, const DecodeOptions& options = DecodeOptions()) {
  return Versioned::from_bytes(input, options).decompress(&Decodable<T>::refuses);
}

/// Rebuilds a `T` from `blob`, whose data must already be the payload (`decompress` has
/// run), within the blob's options; the reader is chosen by the blob's version. A refusal
/// may quote the blob (a duplicate name): the decoders quote as `error::append_quote` does,
/// and the error type shows a failure of the core they pass on by the same rule.
template <class T, class... Context>
[[nodiscard]] Result<T> decode(const Versioned& blob, Context&&... context) {
  return Decodable<T>::decode(blob, std::forward<Context>(context)...);
}

/// The blob of the payload that `emit_payload(sink)` writes (see wire_writer.hpp), in
/// `version`'s envelope, compressed when `compress`. Fails only with `Compression`; throws
/// `WritingStopped` when a poll answers stop (see `stopped_writing`).
/// PERFORMANCE: uncompressed, the payload is written straight into the blob's one buffer;
/// compressed, it is counted, then written through a small window into `ZstdFrames`, so
/// that only the frames are ever held.
template <class Emit>
[[nodiscard]] Result<Bytes> encode_blob(Version version, bool compress,
                                        std::optional<std::int32_t> level, Emit&& emit_payload) {
  const auto number = static_cast<std::uint32_t>(version);
  if (!compress) {
    return encode_message([&](auto& blob) {
      blob.uint32_field(1, number);
      blob.nested(
          2, [&](auto& layer) { layer.nested(2, emit_payload, Presence::WhenNotEmpty); },
          Presence::WhenNotEmpty);
    });
  }
  SizeCounter counter(/*bound_zero_runs=*/true);
  emit_payload(counter);
  ZstdFrames frames(level.value_or(kDefaultCompressionLevel), counter.size(),
                    counter.longest_zero_run());
  drain_message(emit_payload, counter, frames);
  const Result<ByteView> data = frames.finish();
  if (!data) return std::unexpected(data.error());
  return encode_message([&](auto& blob) {
    blob.uint32_field(1, number);
    blob.nested(
        2, [&](auto& layer) { SerCompressed{true, *data}.write_fields(layer); },
        Presence::WhenNotEmpty);
  });
}

/// The blob of `value` written as message `M` in `version`'s envelope: the road of every
/// core type's `encode`. Fails where `M::create` fails, with `Compression`, or with
/// `Interrupted` when the cancellation check stops it (core/cancel.hpp).
template <class M, class T>
  requires Creatable<M, T> && BytesEncodable<M>
[[nodiscard]] Result<Bytes> encode_as(const T& value, Version version, bool compress,
                                      std::optional<std::int32_t> level) {
  return stopped_writing([&]() -> Result<Bytes> {
    Result<M> message = M::create(value);
    if (!message) return std::unexpected(std::move(message.error()));
    return encode_blob(version, compress, level, [&](auto& sink) { message->write_fields(sink); });
  });
}

}  // namespace zelkmodel::serializer
