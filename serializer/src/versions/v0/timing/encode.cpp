/*
 * Converts a timing to its message and the message to bytes. `create` takes start before end and
 * stops at the first failure, so when both lie before the epoch the error names the start.
 */
#include "zelkmodel/serializer/encode.hpp"

#include <string>

#include "versions/v0/timing.hpp"

namespace zelkmodel::serializer::v0 {
namespace {

// Whole seconds and the nanoseconds converted apart, so that neither loses digits to the
// other before the one rounding of the sum.
Result<double> seconds_since_epoch(core::TimePoint t, const char* field) {
  if (t.seconds() < 0) {
    return fail(ErrorKind::Internal,
                std::string("timing ") + field + " lies before the Unix epoch");
  }
  // 3 seconds and 250000000 nanoseconds give 3.0 + 0.25 = 3.25.
  return static_cast<double>(t.seconds()) + static_cast<double>(t.nanos()) / 1e9;
}

}  // namespace

// These stop the build when a signature no longer fits what the shared codec helpers ask for.
static_assert(Creatable<SerTiming, core::Timing>);
static_assert(BytesEncodable<SerTiming>);
static_assert(BytesDecodable<SerTiming, core::Timing>);

Result<SerTiming> SerTiming::create(const core::Timing& timing) {
  const Result<double> start = seconds_since_epoch(timing.start, "start");
  if (!start) return std::unexpected(start.error());
  const Result<double> end = seconds_since_epoch(timing.end, "end");
  if (!end) return std::unexpected(end.error());
  return SerTiming{*start, *end, timing.qpu};
}

template <class Sink>
void SerTiming::write_fields(Sink& sink) const {
  sink.double_field(1, start);
  sink.double_field(2, end);
  sink.optional_double(3, qpu);
}

// `write_nested` in the header calls `write_fields` where its body is not visible; these
// instantiations are what such callers link to.
template void SerTiming::write_fields(SizeCounter&) const;
template void SerTiming::write_fields(WireWriter&) const;

Bytes SerTiming::encode_to_bytes() const {
  return encode_message([this](auto& sink) { write_fields(sink); });
}

}  // namespace zelkmodel::serializer::v0
