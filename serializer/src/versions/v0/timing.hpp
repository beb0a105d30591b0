// timing.hpp: the timing message, nested already encoded in both solution messages.
#pragma once

#include <cstdint>
#include <optional>

#include "zelkmodel/core/timing.hpp"
#include "zelkmodel/error/result.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"

namespace zelkmodel::serializer::v0 {

/// `SerTiming`: `start` (1) and `end` (2) as double seconds since the Unix epoch, `qpu` (3)
/// with explicit presence. It has no version of its own; both solution versions nest it.
struct SerTiming {
  double start = 0.0;
  double end = 0.0;
  std::optional<double> qpu;

  /// The message of `timing`. Fails with `Internal` when its start or end lies before the
  /// epoch, which double seconds since the epoch do not represent here.
  [[nodiscard]] static Result<SerTiming> create(const core::Timing& timing);
  /// Writes the fields in tag order: `start` and `end` unless 0.0, `qpu` whenever present.
  template <class Sink>
  void write_fields(Sink& sink) const;
  /// The message as one length-delimited record of `field`, written even when empty: the
  /// form a solution message stores a present timing in.
  template <class Sink>
  void write_nested(Sink& sink, std::uint32_t field) const {
    sink.nested(field, [this](auto& inner) { this->write_fields(inner); }, Presence::Always);
  }
  /// The message's bytes alone (at most 27).
  [[nodiscard]] Bytes encode_to_bytes() const;

  /// Parses `bytes` whole within `options`; tags other than 1 to 3 are skipped. Fails with
  /// `Decoding`. `watch`, when given, records whether the outcome hung on the end of `bytes`.
  [[nodiscard]] static Result<SerTiming> parse(ByteView bytes, const DecodeOptions& options,
                                               EndWatch* watch = nullptr);
  /// The timing: each of `start` then `end` rounded to the nearest nanosecond (ties to
  /// even). Negative, NaN, infinite or too large seconds are an internal fault: no encoder
  /// writes them, only damaged or crafted bytes hold them.
  [[nodiscard]] core::Timing extract() const;
  /// `parse`, then `extract`; the solution readers return its error unchanged.
  [[nodiscard]] static Result<core::Timing> decode_from_bytes(ByteView bytes,
                                                              const DecodeOptions& options);
};

}  // namespace zelkmodel::serializer::v0
