#include <bit>
#include <cstdint>
#include <string>

#include "versions/v0/timing.hpp"
#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/serializer/encode.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"

namespace zelkmodel::serializer::v0 {
namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;

struct WholeDuration {
  std::uint64_t seconds;
  std::uint64_t nanos;
};

[[noreturn]] void bad_seconds(const char* field, const char* what) {
  error::internal_fault(std::string("SerTiming.") + field + ": " + what);
}

// The exact binary value of x rounded to whole nanoseconds, ties to even: doubles near the
// present carry about 2^-22 s, so a product in double would round twice.
WholeDuration duration_of(double x, const char* field) {
  if (x < 0.0) bad_seconds(field, "negative seconds");
  if (!(x < 0x1p64)) bad_seconds(field, "seconds too big or not a number");
  if (x < 0x1p-31) return {0, 0};  // below half a nanosecond
  if (x >= 0x1p52) return {static_cast<std::uint64_t>(x), 0};
  // x = m * 2^-shift with shift in 1 ..= 83 for the normal values left.
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const int shift = 1075 - static_cast<int>(bits >> 52);
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const std::uint64_t seconds = shift < 64 ? m >> shift : 0;
  const std::uint64_t fraction = shift < 64 ? m & ((std::uint64_t{1} << shift) - 1) : m;
  const Wide scaled = Wide{fraction} * kNanosPerSecond;
  auto nanos = static_cast<std::uint64_t>(scaled >> shift);
  const Wide rest = scaled - (Wide{nanos} << shift);
  const Wide half = Wide{1} << (shift - 1);
  if (rest > half || (rest == half && (nanos & 1) != 0)) ++nanos;
  if (nanos == kNanosPerSecond) return {seconds + 1, 0};
  return {seconds, nanos};
}

// A time point counts its seconds in a signed 64-bit integer; the seconds a double names
// reach up to 2^64.
core::TimePoint time_point_of(double x, const char* field) {
  const WholeDuration d = duration_of(x, field);
  if (d.seconds >= std::uint64_t{1} << 63) bad_seconds(field, "seconds overflow the time point");
  return core::TimePoint::from_parts(static_cast<std::int64_t>(d.seconds),
                                     static_cast<std::uint32_t>(d.nanos));
}

}  // namespace

Result<SerTiming> SerTiming::parse(ByteView bytes, const DecodeOptions& options, EndWatch* watch) {
  return read_message<SerTiming>(bytes, "SerTiming", options, watch,
                                 [](SerTiming& m, WireReader& r) {
                                   switch (r.field()) {
                                     case 1:
                                       r.read("start", m.start);
                                       break;
                                     case 2:
                                       r.read("end", m.end);
                                       break;
                                     case 3:
                                       r.read("qpu", m.qpu);
                                       break;
                                     default:
                                       break;
                                   }
                                 });
}

core::Timing SerTiming::extract() const {
  core::Timing timing;
  timing.start = time_point_of(start, "start");
  timing.end = time_point_of(end, "end");
  timing.qpu = qpu;
  return timing;
}

Result<core::Timing> SerTiming::decode_from_bytes(ByteView bytes, const DecodeOptions& options) {
  return parse_then_extract<core::Timing, SerTiming>(bytes, options);
}

}  // namespace zelkmodel::serializer::v0
