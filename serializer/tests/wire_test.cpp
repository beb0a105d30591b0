/*
 * Pins down the Protobuf wire format from both sides: what encode_message emits, byte for byte,
 * and what WireReader accepts, refuses and says when it refuses. Writer results are compared with
 * hex written by hand. Reader input goes through read_probe, which sends each known field number
 * to a member of Probe, and probe_error reduces the outcome to its message. Two tests join the
 * sides by reading back what was written; they drive a WireReader themselves and ask failed()
 * after the loop, before comparing values.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <ranges>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"
#include "zelkmodel/serializer/wire_writer.hpp"

namespace zelkmodel::serializer {
namespace {

using testing::hex;
using testing::to_hex;

// The occurrence a field carrying a message is read with follows the type it is read into:
// bytes, even held in a vector, are one value; a list of them, of either form, repeats.
static_assert(kOccurrenceOf<ByteView> == Occurrence::Singular);
static_assert(kOccurrenceOf<Bytes> == Occurrence::Singular);
static_assert(kOccurrenceOf<std::optional<ByteView>> == Occurrence::Singular);
static_assert(kOccurrenceOf<std::vector<ByteView>> == Occurrence::Repeated);
static_assert(kOccurrenceOf<std::vector<Bytes>> == Occurrence::Repeated);

TEST(Wire, WriterFollowsProto3Conventions) {
  const std::vector<std::string> names{"", "a"};
  // vector<bool> hands out proxies, not bool references, so the packed writer has to cope with
  // such elements.
  const std::vector<bool> flags{true, false};
  struct Case {
    const char* label;
    Bytes got;
    const char* want;
  };
  const Case cases[] = {
      {"zero scalars are left out", encode_message([](auto& s) {
         s.uint32_field(1, 0);
         s.int64_field(2, 0);
         s.bool_field(3, false);
         s.double_field(4, 0.0);
         s.string_field(5, "");
         s.bytes_field(6, ByteView());
       }),
       ""},
      {"-0.0 is left out, NaN is written", encode_message([](auto& s) {
         // Only field 2 appears in the result, as key 11. -0.0 compares equal to 0.0 and is
         // dropped, so a plain double field loses its sign; NaN equals nothing and is kept.
         s.double_field(1, -0.0);
         s.double_field(2, std::numeric_limits<double>::quiet_NaN());
       }),
       "11 00 00 00 00 00 00 F8 7F"},
      {"varints", encode_message([](auto& s) {
         // 300 is 2 * 128 + 44: the low seven bits 2C with the continuation bit give AC, then
         // comes 02. The largest uint64 needs ten bytes, nine with seven bits each and a last one
         // holding bit 63.
         s.uint32_field(1, 300);
         s.bool_field(2, true);
         s.uint64_field(3, std::numeric_limits<std::uint64_t>::max());
       }),
       "08 AC 02 10 01 18 FF FF FF FF FF FF FF FF FF 01"},
      {"a negative int32 takes ten bytes", encode_message([](auto& s) { s.int32_field(1, -1); }),
       "08 FF FF FF FF FF FF FF FF FF 01"},
      {"optionals are written when present, 0 included", encode_message([](auto& s) {
         // Field 20 with wire type 0 gives the key 160, too large for seven bits, hence A0 01.
         // Field 21 is nullopt and leaves no bytes.
         s.optional_uint32(20, 0);
         s.optional_uint32(21, std::nullopt);
         s.optional_double(3, 0.0);
       }),
       "A0 01 00 19 00 00 00 00 00 00 00 00"},
      {"repeated strings write every element",
       encode_message([&](auto& s) { s.repeated_strings(1, names); }), "0A 00 0A 01 61"},
      {"packed lists", encode_message([&](auto& s) {
         // A packed list has one key and one length, counted in bytes and not in elements: 1 and
         // 300 make three bytes, hence 0A 03. Zeros inside a list are written, as the 00 for false
         // shows, while the empty list of field 4 leaves nothing.
         s.packed_varints(1, std::vector<std::uint32_t>{1, 300});
         s.packed_varints(2, flags);
         s.packed_doubles(3, std::array{1.0});
         s.packed_varints(4, std::vector<std::uint32_t>{});
       }),
       "0A 03 01 AC 02 12 02 01 00 1A 08 00 00 00 00 00 00 F0 3F"},
      {"nested records take the counted lengths", encode_message([](auto& s) {
         // The lengths add up from the inside: "hi" with its key and length takes 4 bytes, giving
         // 12 04. Those 6 bytes and the 3 of field 1 make 9, giving 0A 09. Of the two empty
         // records, field 2 is dropped by WhenNotEmpty and field 3 becomes 1A 00.
         s.nested(1, [](auto& a) {
           a.uint32_field(1, 150);
           a.nested(2, [](auto& b) { b.string_field(1, "hi"); });
         });
         s.nested(2, [](auto&) {}, Presence::WhenNotEmpty);
         s.nested(3, [](auto&) {});
       }),
       "0A 09 08 96 01 12 04 0A 02 68 69 1A 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(to_hex(c.got), to_hex(hex(c.want)));
  }
}

TEST(Wire, LazyRunsWriteLikeContainers) {
  // A dense run computed on the fly, as the expression writer produces its lists.
  const auto run = std::views::iota(0u, 2000u) | std::views::transform([](std::uint32_t i) {
                     // Mixes varint lengths: 0 takes one byte, 7000 two and 21000 three, so the
                     // length prefix cannot follow from the number of elements alone.
                     return i % 7 == 0 ? i * 1000 : 0u;
                   });
  // The same values held in memory. The run has no storage and is recomputed whenever it is
  // walked, yet its length prefix and its elements must agree.
  const std::vector<std::uint32_t> built(run.begin(), run.end());
  const Bytes lazy = encode_message([&](auto& s) {
    s.packed_varints(4, run);
    // Inside a record the list's length also feeds the record's own length, so an error in the
    // first would show in both.
    s.nested(5, [&](auto& inner) { inner.packed_varints(1, run); });
  });
  const Bytes eager = encode_message([&](auto& s) {
    s.packed_varints(4, built);
    s.nested(5, [&](auto& inner) { inner.packed_varints(1, built); });
  });
  EXPECT_EQ(lazy, eager);

  std::vector<std::uint32_t> back;
  std::vector<std::uint32_t> inner_back;
  WireReader r(lazy, "Run", DecodeOptions());
  while (r.next()) {
    if (r.field() == 4) r.read("values", back);
    if (r.field() == 5) {
      r.read_message("inner", "Inner", [&](WireReader& sub) {
        while (sub.next()) sub.read("values", inner_back);
      });
    }
  }
  // Comes before the comparisons because next() ends the loop on a failure too, which would leave
  // the lists short.
  ASSERT_FALSE(r.failed()) << r.error().to_error().display();
  EXPECT_EQ(back, built);
  EXPECT_EQ(inner_back, built);
}

// A message with one field of each kind the readers use.
struct Probe {
  std::uint32_t a = 0;
  std::string s;
  std::vector<std::uint32_t> r;
  double d = 0.0;
  std::vector<double> rd;
  // Comes from field 1 of the record in field 6, stored flat here.
  std::uint32_t inner_x = 0;
  bool b = false;
  std::vector<bool> flags;
  // Unlike a, tells a field sent as 0 from one that was not sent.
  std::optional<std::uint32_t> opt;
};

// Field 9 has no case, which lets groups() use it as an unknown field; giving it one would change
// the skip tests. The names passed to the reads become the context of the error texts, so
// ReaderFailureTexts depends on them.
Result<Probe> read_probe(ByteView bytes) {
  return read_message<Probe>(bytes, "Probe", DecodeOptions(), nullptr, [](Probe& p, WireReader& r) {
    switch (r.field()) {
      case 1:
        r.read("a", p.a);
        break;
      case 2:
        r.read("s", p.s);
        break;
      case 3:
        r.read("r", p.r);
        break;
      case 4:
        r.read("d", p.d);
        break;
      case 5:
        r.read("rd", p.rd);
        break;
      case 6:
        // The inner reader is drained by its own loop. An error inside carries both levels,
        // innermost first, as in "Inner.x: Probe.m: invalid varint".
        r.read_message("m", "Inner", [&](WireReader& sub) {
          while (sub.next()) {
            if (sub.field() == 1) sub.read("x", p.inner_x);
          }
        });
        break;
      case 7:
        r.read("b", p.b);
        break;
      case 8:
        r.read("flags", p.flags);
        break;
      case 10:
        r.read("opt", p.opt);
        break;
      // Leaving the value unread is enough: the reader steps over it. It still checks the form on
      // the way, so 4A 05 00, an unknown field cut short, fails with a buffer underflow.
      default:
        break;
    }
  });
}

std::string probe_error(const Bytes& bytes) {
  Result<Probe> p = read_probe(bytes);
  // Returned because a success holds no error to read; an input accepted by mistake then shows up
  // as a plain text mismatch.
  if (p) return "(no error)";
  EXPECT_EQ(p.error().kind(), ErrorKind::Decoding);
  return std::string(p.error().message());
}

// Puts the bytes of inside into the innermost group: groups(2, "08 01") gives 4B 4B 08 01 4C 4C.
// Each opened group is closed again, so without inner bytes only the depth can make the reader
// object.
Bytes groups(int depth, const char* inside = "") {
  Bytes out(static_cast<std::size_t>(depth), 0x4B);  // field 9, StartGroup
  const Bytes middle = hex(inside);
  out.insert(out.end(), middle.begin(), middle.end());
  out.insert(out.end(), static_cast<std::size_t>(depth), 0x4C);  // field 9, EndGroup
  return out;
}

// A varint fails when it does not end within ten bytes, and also when its tenth byte carries more
// than bit 63: 02 there would be bit 64. The string cases cover four ways to break UTF-8: FF,
// which never occurs in it, the overlong C0 80, the surrogate ED A0 80, and E2 82, which lacks its
// third byte.
TEST(Wire, ReaderFailureTexts) {
  const std::string prefix = "failed to decode Protobuf message: ";
  struct Case {
    Bytes input;
    std::string text;  // after the prefix
  };
  // A payload shorter than announced is a buffer underflow, while a value that runs past its
  // announced end is a length exceeded: in 1A 01 80 01 the varint needs a second byte beyond
  // length 1. Without that byte, 1A 01 80 is an invalid varint. For groups, 4B 54 opens field 9
  // but closes field 10. A varint inside 100 groups counts as one level more, so it fails although
  // 100 empty groups pass in the next test.
  const Case cases[] = {
      // Keys: no field context.
      {hex("80 80 80 80 80 80 80 80 80 80"), "invalid varint"},
      {hex("80 80 80 80 10"), "invalid key value: 4294967296"},
      {hex("0E"), "invalid wire type value: 6"},
      {hex("0F"), "invalid wire type value: 7"},
      {hex("00"), "invalid tag value: 0"},
      // Known fields: the field's context.
      {hex("08"), "Probe.a: invalid varint"},
      {hex("08 FF FF FF FF FF FF FF FF FF 02"), "Probe.a: invalid varint"},
      {hex("0A 00"), "Probe.a: invalid wire type: LengthDelimited (expected Varint)"},
      {hex("11 00 00 00 00 00 00 00 00"),
       "Probe.s: invalid wire type: SixtyFourBit (expected LengthDelimited)"},
      {hex("08 01 38 01 22 00"),
       "Probe.d: invalid wire type: LengthDelimited (expected SixtyFourBit)"},
      {hex("0C"), "Probe.a: invalid wire type: EndGroup (expected Varint)"},
      {hex("19 00 00 00 00 00 00 00 00"),
       "Probe.r: invalid wire type: SixtyFourBit (expected Varint)"},
      {hex("12 05 61"), "Probe.s: buffer underflow"},
      {hex("12 01 FF"), "Probe.s: invalid string value: data is not UTF-8 encoded"},
      {hex("12 02 C0 80"), "Probe.s: invalid string value: data is not UTF-8 encoded"},
      {hex("12 03 ED A0 80"), "Probe.s: invalid string value: data is not UTF-8 encoded"},
      {hex("12 02 E2 82"), "Probe.s: invalid string value: data is not UTF-8 encoded"},
      {hex("21 00 00"), "Probe.d: buffer underflow"},
      {hex("1A 02 01"), "Probe.r: buffer underflow"},
      {hex("1A 01 80 01"), "Probe.r: delimited length exceeded"},
      {hex("1A 01 80"), "Probe.r: invalid varint"},
      {hex("2A 04 00 00 00 00 00 00 00 00"), "Probe.rd: delimited length exceeded"},
      {hex("2A 08 00 00 00 00"), "Probe.rd: buffer underflow"},
      // Embedded messages: innermost field first.
      {hex("32 02 08 80"), "Inner.x: Probe.m: invalid varint"},
      {hex("32 01 08 05"), "Probe.m: delimited length exceeded"},
      {hex("32 05 08"), "Probe.m: buffer underflow"},
      // Skipped fields: no field context.
      {hex("4A 05 00"), "buffer underflow"},
      {hex("49 00 00 00"), "buffer underflow"},
      {hex("4D 00 00"), "buffer underflow"},
      {hex("4C"), "unexpected end group tag"},
      {hex("4B 54"), "unexpected end group tag"},
      {hex("4B"), "invalid varint"},
      {groups(101), "recursion limit reached"},
      {groups(100, "08 01"), "recursion limit reached"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_hex(c.input));
    EXPECT_EQ(probe_error(c.input), prefix + c.text);
  }
}

TEST(Wire, ReaderAcceptsEveryFormOfAField) {
  // The second value of a is 5 + 16 * 2^28 = 4294967301, whose low 32 bits are 5. r, rd and flags
  // each mix packed and single elements, and a later part must append to the list, not replace it.
  Bytes input =
      hex("08 01 08 85 80 80 80 10"        // a twice: the last wins, kept to its low 32 bits
          "1A 02 01 02 18 03 1A 01 04"     // r packed, unpacked, packed again: appended
          "2A 08 00 00 00 00 00 00 F0 3F"  // rd packed
          "29 00 00 00 00 00 00 00 40"     // rd unpacked
          "38 02"                          // b: any non-zero varint is true
          "42 02 01 00 40 01"              // flags packed then unpacked
          "A0 01 00"                       // field 20 unknown: skipped
          "50 00"                          // opt present with 0
          "12 03 E2 82 AC"                 // s: the euro sign
          "4B 08 01 4B 4C 4C"              // a nested group, skipped
          "75 00 00 00 00");               // a 32-bit field, skipped
  // The group skipped earlier must not count towards this depth: 100 is the limit, so a level left
  // over from it would make this input fail.
  const Bytes nested100 = groups(100);
  input.insert(input.end(), nested100.begin(), nested100.end());
  Result<Probe> p = read_probe(input);
  ASSERT_TRUE(p.has_value()) << p.error().display();
  EXPECT_EQ(p->a, 5u);
  EXPECT_EQ(p->r, (std::vector<std::uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(p->rd, (std::vector<double>{1.0, 2.0}));
  EXPECT_TRUE(p->b);
  EXPECT_EQ(p->flags, (std::vector<bool>{true, false, true}));
  // Compares with a present 0; a reader that took zero for absence would give nullopt.
  EXPECT_EQ(p->opt, std::optional<std::uint32_t>(0));
  EXPECT_EQ(p->s, "\xE2\x82\xAC");
}

TEST(Wire, RoundTripOfEveryScalarKind) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // -0.0 must survive in a list, where zeros are written too, although a plain double field drops
  // it.
  const std::vector<double> doubles{-0.0, 1e300, -2.5, nan,
                                    std::numeric_limits<double>::infinity()};
  // Both negative values need ten bytes; the minimum has only bit 63 set, which sits alone in the
  // tenth byte.
  const std::vector<std::int64_t> signed_values{-1, std::numeric_limits<std::int64_t>::min(), 7};
  const Bytes bytes = encode_message([&](auto& s) {
    s.packed_doubles(1, doubles);
    s.packed_varints(2, signed_values);
    // Goes out sign-extended to 64 bits, in ten bytes, and must come back as -7 in a 32-bit
    // variable.
    s.int32_field(3, -7);
  });
  std::vector<double> d;
  std::vector<std::int64_t> i;
  std::int32_t small = 0;
  WireReader r(bytes, "Scalars", DecodeOptions());
  while (r.next()) {
    if (r.field() == 1) r.read("d", d);
    if (r.field() == 2) r.read("i", i);
    if (r.field() == 3) r.read("small", small);
  }
  ASSERT_FALSE(r.failed());
  // Has to stop the test on a mismatch, since the loop indexes both lists up to d.size().
  ASSERT_EQ(d.size(), doubles.size());
  for (std::size_t k = 0; k < d.size(); ++k) {
    // Bits again, since plain equality would reject the NaN and accept 0.0 for -0.0.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(d[k]), std::bit_cast<std::uint64_t>(doubles[k]));
  }
  EXPECT_EQ(i, signed_values);
  EXPECT_EQ(small, -7);
}

}  // namespace
}  // namespace zelkmodel::serializer
