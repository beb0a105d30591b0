/*
 * Checks how SerTiming carries a core Timing to Protobuf bytes and back. The road under test is
 * SerTiming::create, encode_to_bytes and decode_from_bytes; encode and must_decode walk it and
 * turn an error into a test failure. Values at the edge of the range skip the bytes and go through
 * extract on a SerTiming built by hand. Failures come in two forms that the tests keep apart:
 * malformed bytes and a time before the epoch give an error Result, while seconds that cannot
 * become a time point raise InternalFault, even out of decode_from_bytes.
 */
#include "versions/v0/timing.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "test_support.hpp"
#include "zelkmodel/error/internal_fault.hpp"

namespace zelkmodel::serializer {
namespace {

using core::TimePoint;
using core::Timing;
using testing::hex;
using testing::to_hex;
using v0::SerTiming;

// A negative nanos steps back across the second: at(0, -1) is the last nanosecond before the
// epoch.
TimePoint at(std::int64_t seconds, std::int64_t nanos = 0) {
  return TimePoint(std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos));
}

// Fits 64 bits only while seconds stay within about 9'223'372'036 either way; the product
// overflows beyond that, so the test with larger seconds compares with TimePoint::from_parts
// instead.
std::int64_t nanos_of(TimePoint t) { return t.seconds() * 1'000'000'000 + t.nanos(); }

// An error is recorded without stopping the test. The empty bytes then returned are also the valid
// encoding of the epoch without QPU time, so the recorded failure is what tells the two apart.
Bytes encode(const Timing& timing) {
  Result<SerTiming> m = SerTiming::create(timing);
  if (!m) {
    ADD_FAILURE() << m.error().display();
    return {};
  }
  return m->encode_to_bytes();
}

// Handles only an error held in the Result; an InternalFault thrown by the conversion passes
// through to the caller.
Timing must_decode(ByteView bytes) {
  Result<Timing> t = SerTiming::decode_from_bytes(bytes, DecodeOptions());
  if (!t) {
    ADD_FAILURE() << t.error().display();
    return {};
  }
  return *t;
}

// The text of the internal fault that converting `m` must raise.
std::string extract_fault(const SerTiming& m) {
  // Another exception type is not caught here and escapes to the test. Getting past the try block
  // means extract returned, which is reported with both inputs.
  try {
    (void)m.extract();
  } catch (const error::InternalFault& e) {
    return e.what();
  }
  ADD_FAILURE() << "no fault for start " << m.start << ", end " << m.end;
  return {};
}

// Each string is a key byte and the eight little-endian bytes of a double. The key is field number
// * 8 + wire type 1: 09 for field 1, 11 for field 2, 19 for field 3. 1.5 is 3FF8000000000000,
// hence F8 3F at the end.
constexpr const char* kStart = "09 00 00 00 00 00 00 F8 3F";  // 1.5
constexpr const char* kEnd = "11 00 00 00 00 00 00 00 40";    // 2.0
constexpr const char* kQpu = "19 00 00 00 00 00 00 D0 3F";    // 0.25

TEST(TimingMessage, GoldenBytes) {
  struct Case {
    const char* label;
    Timing timing;
    std::string want;
  };
  // start and end are plain doubles, for which 0.0 equals an absent field, so the writer leaves
  // them out. qpu has a presence of its own: without the nine bytes of the fourth case a reader
  // could not tell 0.0 from nullopt.
  const Case cases[] = {
      {"all three fields", {at(1, 500'000'000), at(2), 0.25}, std::string(kStart) + kEnd + kQpu},
      {"without QPU time", {at(1, 500'000'000), at(2), std::nullopt}, std::string(kStart) + kEnd},
      {"a start at the epoch is left out", {at(0), at(2), std::nullopt}, kEnd},
      {"a QPU time of 0.0 is written", {at(0), at(0), 0.0}, "19 00 00 00 00 00 00 00 00"},
      {"the epoch without QPU time is empty", {at(0), at(0), std::nullopt}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Bytes bytes = encode(c.timing);
    EXPECT_EQ(to_hex(bytes), to_hex(hex(c.want)));
    // The buffer must come back without spare capacity; growth by appending could leave some and
    // fail here.
    EXPECT_EQ(bytes.capacity(), bytes.size());
    const Timing back = must_decode(bytes);
    // Exact equality holds because the times used here, 1.5 s among them, are exact in binary.
    EXPECT_EQ(back, c.timing);
  }
}

TEST(TimingMessage, NestedRecordIsWrittenEvenWhenEmpty) {
  const SerTiming full = SerTiming::create({at(1, 500'000'000), at(2), 0.25}).value();
  const SerTiming empty = SerTiming::create({at(0), at(0), std::nullopt}).value();
  const Bytes bytes = encode_message([&](auto& sink) {
    full.write_nested(sink, 4);
    empty.write_nested(sink, 14);
  });
  // Key 22 is field 4 with wire type 2, and 1B is 27, the length of three fields of nine bytes.
  // Key 72 is field 14; its length 00 lets a reader tell an empty record from a missing one.
  EXPECT_EQ(to_hex(bytes), to_hex(hex("22 1B" + std::string(kStart) + kEnd + kQpu + "72 00")));
}

TEST(TimingMessage, RoundTrips) {
  // 2024-05-01T12:00:00Z: a double there resolves 2^-22 s, so the way back is within half
  // of that plus the rounding to nanoseconds.
  const std::int64_t may_day = 1'714'564'800;
  for (const std::int64_t ns : {0LL, 1LL, 123'456'789LL, 999'999'999LL}) {
    SCOPED_TRACE(ns);
    // end runs its nanoseconds the other way, so each pass checks two different fractions.
    const Timing t{at(may_day, ns), at(may_day + 3600, 999'999'999 - ns), 12.5};
    const Timing back = must_decode(encode(t));
    // 2^-22 s is about 238.4 ns, half of it 119.2 ns, and rounding to a whole nanosecond adds at
    // most 0.5: 119.7, hence 120.
    EXPECT_LE(std::abs(nanos_of(back.start) - nanos_of(t.start)), 120);
    EXPECT_LE(std::abs(nanos_of(back.end) - nanos_of(t.end)), 120);
    EXPECT_EQ(back.qpu, t.qpu);
  }
  // Whole seconds of this size are exact in a double, which holds every integer up to 2^53, so
  // equality replaces the tolerance.
  const Timing whole{at(may_day), at(may_day + 86'400), std::nullopt};
  EXPECT_EQ(must_decode(encode(whole)), whole);
  // QPU seconds come back bit for bit, whatever they hold.
  for (const double qpu : {0.1, -0.0, -3.0, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::denorm_min()}) {
    const Timing back = must_decode(encode({at(0), at(0), qpu}));
    ASSERT_TRUE(back.qpu.has_value());
    // Compares bits because NaN is unequal to itself and -0.0 equals 0.0.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*back.qpu), std::bit_cast<std::uint64_t>(qpu));
  }
}

TEST(TimingMessage, TimingsBeforeTheEpochCannotBeWritten) {
  // One nanosecond is enough to be refused, and create reports it as an error value, not as a
  // thrown fault.
  const Result<SerTiming> start = SerTiming::create({at(0, -1), at(1), std::nullopt});
  ASSERT_FALSE(start.has_value());
  EXPECT_EQ(start.error().kind(), ErrorKind::Internal);
  EXPECT_EQ(start.error().display(),
            "internal ZelkModel error: 'timing start lies before the Unix epoch'");
  // start is valid here, so the error must come from end.
  const Result<SerTiming> end = SerTiming::create({at(1), at(-86'400), 1.0});
  ASSERT_FALSE(end.has_value());
  EXPECT_EQ(end.error().display(),
            "internal ZelkModel error: 'timing end lies before the Unix epoch'");
}

TEST(TimingMessage, ReaderTakesAnyOrderLastValueAndSkipsOtherFields) {
  std::string nested_groups;
  // 23 opens and 24 closes a group of field 4, which the reader does not know. A hundred levels
  // still pass; MalformedBytesFail shows 101 failing.
  for (int k = 0; k < 100; ++k) nested_groups += "23 ";
  for (int k = 0; k < 100; ++k) nested_groups += "24 ";
  // The known fields come as qpu, end, start, with field 4 as a varint and field 5 as two raw
  // bytes between them. start appears twice, 1.5 and then 3.5, and the later value must win.
  const Bytes bytes = hex(std::string(kQpu) + "20 07" + kEnd + "2A 02 AB CD" + kStart +
                          "09 00 00 00 00 00 00 0C 40" + nested_groups);  // start 3.5
  const Timing t = must_decode(bytes);
  EXPECT_EQ(t, (Timing{at(3, 500'000'000), at(2), 0.25}));
  // No bytes at all is a valid message: start and end fall back to the epoch and qpu stays absent.
  EXPECT_EQ(must_decode({}), (Timing{at(0), at(0), std::nullopt}));
}

TEST(TimingMessage, MalformedBytesFail) {
  const std::string protocol = "decoding failed: failed to decode Protobuf message: ";
  std::string deep_groups;
  for (int k = 0; k < 101; ++k) deep_groups += "23 ";
  for (int k = 0; k < 101; ++k) deep_groups += "24 ";
  struct Case {
    const char* label;
    std::string bytes;
    std::string error;
  };
  // Errors in a known field name it; errors in a key do not. The key 80 80 80 80 10 is 16 * 2^28 =
  // 4294967296, one more than 32 bits hold; 0F is field 1 with wire type 7, and 01 is field 0 with
  // wire type 1. The cut inside qpu follows a complete start, so a good prefix must not yield a
  // Timing.
  const Case cases[] = {
      {"start as a varint", "08 01",
       "SerTiming.start: invalid wire type: Varint (expected SixtyFourBit)"},
      {"end as a record", "12 00",
       "SerTiming.end: invalid wire type: LengthDelimited (expected SixtyFourBit)"},
      {"cut inside start", "09 00 00 00", "SerTiming.start: buffer underflow"},
      {"cut inside qpu", std::string(kStart) + "19 00 00 00 00 00 00 D0",
       "SerTiming.qpu: buffer underflow"},
      {"a key above 2^32 - 1", "80 80 80 80 10", "invalid key value: 4294967296"},
      {"wire type 7", "0F", "invalid wire type value: 7"},
      {"field number 0", "01", "invalid tag value: 0"},
      {"groups nested 101 deep", deep_groups, "recursion limit reached"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Result<Timing> t = SerTiming::decode_from_bytes(hex(c.bytes), DecodeOptions());
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().kind(), ErrorKind::Decoding);
    EXPECT_EQ(t.error().display(), protocol + c.error);
  }
}

TEST(TimingMessage, SecondsRoundToNearestNanosecondTiesToEven) {
  const std::int64_t may_day = 1'714'564'800;
  struct Case {
    double seconds;
    std::int64_t nanos;
  };
  // The ties need values a double holds exactly: 976562.5 goes down to 976562 and 2929687.5 up to
  // 2929688, both even; rounding half up would get the first one wrong. 0.9999999999 s is
  // 999999999.9 ns and must become a full second.
  const Case cases[] = {
      {-0.0, 0},
      {0x1p-31, 0},  // below half a nanosecond
      {1e-9, 1},
      {0.1, 100'000'000},
      {0x1p-10, 976'562},             // exactly 976562.5 ns
      {0x3p-10, 2'929'688},           // exactly 2929687.5 ns
      {0.9999999999, 1'000'000'000},  // the fraction carries into the seconds
      {1714564800.1, may_day * 1'000'000'000 + 99'999'905},  // 1714564800.0999999046... s
      {static_cast<double>(may_day) + 0x1p-10, may_day * 1'000'000'000 + 976'562},
      {9223372036.0, 9'223'372'036'000'000'000},  // the last whole second a time point holds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    // extract is called on the message itself, so the exact double reaches the conversion; the
    // same value in both fields checks start and end alike.
    const Timing t = SerTiming{c.seconds, c.seconds, std::nullopt}.extract();
    EXPECT_EQ(nanos_of(t.start), c.nanos);
    EXPECT_EQ(nanos_of(t.end), c.nanos);
  }
}

TEST(TimingMessage, EverySecondBelowTwoToTheSixtyThreeDecodes) {
  struct Case {
    double seconds;
    std::int64_t whole;
    std::uint32_t nanos;
  };
  // Doubles just below 2^52 lie 0.5 apart, so 2^52 - 0.5 is the largest one with a fraction. Just
  // below 2^63 they lie 1024 apart, which makes 2^63 - 1024 the last input before the overflow
  // that the next test expects at 2^63.
  const Case cases[] = {
      {9223372037.0, 9'223'372'037, 0},      // past the year 2262
      {253402300799.0, 253'402'300'799, 0},  // 9999-12-31T23:59:59Z
      {1e12, 1'000'000'000'000, 0},          // past the calendar: held, not written
      {0x1p52 - 0.5, 4'503'599'627'370'495, 500'000'000},
      {0x1p63 - 1024.0, 9'223'372'036'854'774'784, 0},  // the last double below 2^63
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    const Timing t = SerTiming{0.0, c.seconds, 0.5}.extract();
    EXPECT_EQ(t.start, at(0));
    EXPECT_EQ(t.end, TimePoint::from_parts(c.whole, c.nanos));
    // Whole seconds come back exactly through the writer.
    if (c.nanos == 0) {
      EXPECT_EQ(must_decode(encode(t)), t);
    }
  }
}

TEST(TimingMessage, UnrepresentableSecondsAreInternalFaults) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const std::string negative = "SerTiming.end: negative seconds";
  const std::string too_big = "SerTiming.end: seconds too big or not a number";
  const std::string overflow = "SerTiming.end: seconds overflow the time point";
  struct Case {
    double end;
    // Refers to one of the three strings above, which must outlive the array.
    const std::string& fault;
  };
  // A negative value is reported as such whatever its size, so -infinity is negative, while NaN is
  // not below zero and falls to the size fault. Even -1e-300 is refused, not rounded to 0,
  // although -0.0 passes in the rounding test. 2^63 and 2^64 give different faults: the first fits
  // an unsigned 64-bit count but not a signed one.
  const Case cases[] = {
      {-1e-300, negative}, {-kInf, negative}, {kNaN, too_big},    {kInf, too_big},
      {1e300, too_big},    {0x1p64, too_big}, {0x1p63, overflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    EXPECT_EQ(extract_fault(SerTiming{1.0, c.end, std::nullopt}), c.fault);
  }
  // start is converted first.
  EXPECT_EQ(extract_fault(SerTiming{-1.0, kNaN, std::nullopt}),
            "SerTiming.start: negative seconds");
  // The reader converts too: an end of 1e300 in the bytes stops the decoding.
  EXPECT_THROW(
      (void)SerTiming::decode_from_bytes(hex("11 9C 75 00 88 3C E4 37 7E"), DecodeOptions()),
      error::InternalFault);
}

}  // namespace
}  // namespace zelkmodel::serializer
