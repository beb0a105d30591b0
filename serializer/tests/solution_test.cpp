// The version-1 solution message and the solution blob: golden bytes, round trips, the
// reading rules and the refusals of malformed messages.
#include "versions/v1/solution.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "test_support.hpp"
#include "zelkmodel/core/assignment.hpp"
#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/serializer/encodables/solution.hpp"

namespace zelkmodel::serializer {
namespace {

using core::Solution;
using testing::hex;
using testing::to_hex;
using types::Sense;

// Compares the version-1 writer and reader with bytes spelled out in hex and with messages emitted
// field by field. `payload_of` and `read_payload` handle the bare message, while `encode` and
// `read_blob` add the envelope and the optional compression. `expect_same` is the common judge of
// what was read, and `read_error` gives the text of a refusal. The worked example ties the tests
// together: its solution and its bytes are written independently and checked in both directions.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Field 3 with its length, 8, and the text. The sense is written even for an empty solution, where
// these ten bytes are the whole payload.
constexpr const char* kMinimize = "1A 08 4D 69 6E 69 6D 69 7A 65";

core::TimePoint at(std::int64_t seconds) { return core::TimePoint(std::chrono::seconds(seconds)); }

// Comparing bit patterns lets a NaN equal itself and tells -0.0 from 0.0, neither of which `==` on
// doubles does.
std::vector<std::uint64_t> bits_of(std::span<const double> values) {
  std::vector<std::uint64_t> bits;
  for (const double v : values) bits.push_back(std::bit_cast<std::uint64_t>(v));
  return bits;
}

// The temporary vector lives until the end of the full expression, so the span over it stays valid
// while the bits are copied out.
std::vector<std::uint64_t> bits_of(const core::ColumnValues& values) {
  return bits_of(std::span<const double>(std::vector<double>(values.begin(), values.end())));
}

std::vector<std::uint64_t> bits_of(const std::optional<std::vector<double>>& values) {
  // A present but empty list gives no bits at all, so it differs from an absent one too.
  // `expect_same` compares `has_value()` as well, which settles the one case the marker cannot.
  if (!values) return {1};  // differs from every present list's bits (a list of one 0x1 aside)
  return bits_of(std::span<const double>(*values));
}

// As a vector of pairs, two maps are equal only if their entries also come in the same order.
std::vector<std::pair<std::string, std::vector<bool>>> entries(const core::ResultMap& map) {
  return {map.begin(), map.end()};
}

// Everything, in order and bit for bit: column order, kinds, floats (NaN and -0.0 included),
// result maps both ways and in their order.
void expect_same(const Solution& got, const Solution& want) {
  // The loop below walks the columns of `want` only, so a surplus column in `got` is noticed here.
  EXPECT_EQ(got.variable_names(), want.variable_names());
  for (const auto& [name, column] : want.columns()) {
    SCOPED_TRACE(name);
    auto it = got.columns().find(name);
    // Fatal, because the next lines dereference `it`. It leaves only this function; the other
    // checks are non-fatal and report each difference.
    ASSERT_NE(it, got.columns().end());
    EXPECT_EQ(it->second.kind(), column.kind());
    EXPECT_EQ(bits_of(it->second.values()), bits_of(column.values()));
  }
  EXPECT_EQ(got.counts(), want.counts());
  EXPECT_EQ(got.raw_energies().has_value(), want.raw_energies().has_value());
  EXPECT_EQ(bits_of(got.raw_energies()), bits_of(want.raw_energies()));
  EXPECT_EQ(got.obj_values().has_value(), want.obj_values().has_value());
  EXPECT_EQ(bits_of(got.obj_values()), bits_of(want.obj_values()));
  EXPECT_EQ(got.feasible(), want.feasible());
  EXPECT_EQ(entries(got.constraints()), entries(want.constraints()));
  EXPECT_EQ(entries(got.variable_bounds()), entries(want.variable_bounds()));
  EXPECT_EQ(got.timing(), want.timing());
  EXPECT_EQ(got.sense(), want.sense());
}

Result<Solution> read_blob(ByteView blob) {
  std::expected<Versioned, IoFailure> v = Versioned::from_bytes(blob).decompress();
  // A decompression failure becomes an ordinary error with its own prefix, so callers handle one
  // result type and can still tell it from a decoding error.
  if (!v) return fail(ErrorKind::Internal, "decompression: " + v.error().message);
  return decode<Solution>(*v);
}

Result<Solution> read_payload(ByteView payload) {
  return v1::SerSolution::decode_from_bytes(payload, DecodeOptions());
}

std::string read_error(ByteView payload) {
  Result<Solution> s = read_payload(payload);
  if (s) {
    // Non-fatal: the caller receives an empty text, and its comparison with the expected message
    // then fails as well.
    ADD_FAILURE() << "expected an error for " << to_hex(payload);
    return {};
  }
  return s.error().display();
}

Bytes payload_of(const Solution& s) { return v1::SerSolution::create(s).value().encode_to_bytes(); }

// x Binary (1, 0), s Spin (-1, +1), i Integer (3, -2), r Real (0.5, 1.5), counts 2 and 1.
Solution worked_example() {
  Solution s = Solution::with_sense(Sense::Minimize);
  const double x[] = {1, 0}, sp[] = {-1, 1}, i[] = {3, -2};
  s.add_binary("x", x).value();
  s.add_spin("s", sp).value();
  s.add_integer("i", i).value();
  s.add_real("r", {0.5, 1.5}).value();
  s.set_counts({2, 1}).value();
  return s;
}

// The bars only separate fields for the eye and add no bytes. Bits fill from the lowest up: x (1,
// 0) gives 01, and s (-1, +1) also gives 01 because the set bit stands for -1. The integer -2
// takes ten bytes, as a negative varint is sign-extended to 64 bits.
constexpr const char* kWorkedExample =
    "08 02 | 12 01 78 | 12 01 73 | 12 01 69 | 12 01 72 | 1A 08 4D 69 6E 69 6D 69 7A 65 |"
    "2A 04 00 01 02 03 | 32 01 01 | 38 01 | 42 01 01 | 48 01 |"
    "52 0B 03 FE FF FF FF FF FF FF FF FF 01 |"
    "5A 10 00 00 00 00 00 00 E0 3F 00 00 00 00 00 00 F8 3F | 62 02 02 01";

TEST(SolutionMessage, GoldenBytes) {
  struct Case {
    const char* label;
    Solution solution;
    std::string want;
  };
  Solution with_result = worked_example();
  with_result.set_constraint_results("c", std::vector<bool>{true, false}).value();
  Solution spins;
  // Rows 0 and 2 hold -1, so bits 0 and 2 are set: 05.
  const double spin_values[] = {-1, 1, -1};
  spins.add_spin("s", spin_values).value();
  Solution nine;
  // Nine rows need nine bits: row 0 is bit 0 of the first byte and row 8 is bit 0 of the second,
  // hence 01 01.
  const double nine_values[] = {1, 0, 0, 0, 0, 0, 0, 0, 1};
  nine.add_binary("x", nine_values).value();
  Solution two;
  // Columns are not padded to whole bytes: a takes bits 0 to 2, all clear, and b takes bits 3 to
  // 5, all set, which gives 38 in a single byte.
  const double zeros[] = {0, 0, 0}, ones[] = {1, 1, 1};
  two.add_binary("a", zeros).value();
  two.add_binary("b", ones).value();
  const Case cases[] = {
      {"the worked example", worked_example(), kWorkedExample},
      {"with one constraint result", std::move(with_result),
       std::string(kWorkedExample) + "8A 01 01 01 | 90 01 01 | AA 01 01 63"},
      {"an empty solution", Solution::empty(), kMinimize},
      {"spins set their bit for -1", std::move(spins),
       std::string("08 03 | 12 01 73 |") + kMinimize + "| 2A 01 01 | 42 01 05 | 48 01"},
      {"bits run on into a second byte", std::move(nine),
       std::string("08 09 | 12 01 78 |") + kMinimize + "| 2A 01 00 | 32 02 01 01 | 38 01"},
      {"binary columns follow each other", std::move(two),
       std::string("08 03 | 12 01 61 | 12 01 62 |") + kMinimize +
           "| 2A 02 00 00 | 32 01 38 | 38 02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Bytes bytes = payload_of(c.solution);
    EXPECT_EQ(to_hex(bytes), to_hex(hex(c.want)));
    // Holds only if the buffer was allocated at its exact final size and did not grow while being
    // written.
    EXPECT_EQ(bytes.capacity(), bytes.size());
  }
  EXPECT_EQ(hex(kWorkedExample).size(), 75u);
}

TEST(SolutionMessage, WorkedExampleDecodes) {
  expect_same(read_payload(hex(kWorkedExample)).value(), worked_example());
  Solution want = worked_example();
  want.set_constraint_results("c", std::vector<bool>{true, false}).value();
  // The payload has no field for feasibility. The reader derives it from the results, so the
  // single constraint (true, false) gives the same list.
  want.set_feasible(std::vector<bool>{true, false}).value();
  expect_same(
      read_payload(hex(std::string(kWorkedExample) + "8A 01 01 01 90 01 01 AA 01 01 63")).value(),
      want);
}

TEST(SolutionBlob, GoldenEnvelopeAndCompression) {
  const Bytes blob = encode(worked_example(), false, std::nullopt).value();
  // The lengths nest: 4B is the 75-byte payload, and 4D is 77, the payload plus its own tag and
  // length byte. For the empty solution they are 10 and 12.
  EXPECT_EQ(to_hex(blob), to_hex(hex(std::string("08 01 12 4D 12 4B") + kWorkedExample)));
  EXPECT_EQ(to_hex(encode(Solution::empty(), false, std::nullopt).value()),
            to_hex(hex(std::string("08 01 12 0C 12 0A") + kMinimize)));
  const Bytes compressed = encode(worked_example(), true, 19).value();
  const Versioned outer = Versioned::from_bytes(compressed);
  EXPECT_EQ(outer.version, Version::V1);
  // Compressed content starts with a field 1 set to 1 ahead of its data field, which the plain
  // form above leaves out. The compressed bytes themselves are not pinned, only that they read
  // back.
  EXPECT_EQ(to_hex(ByteView(outer.data).first(3)), "08 01 12");
  for (const Bytes* b : {&blob, &compressed}) expect_same(read_blob(*b).value(), worked_example());
}

// Each case: a solution and what reading its blob gives (feasibility rebuilt from the
// results, empty optional lists absent).
struct RoundTrip {
  const char* label;
  Solution in;
  Solution want;
};

std::vector<RoundTrip> round_trips() {
  std::vector<RoundTrip> cases;
  {
    Solution s = Solution::with_sense(Sense::Maximize);
    const double x[] = {1, 0, 1}, sp[] = {-1, 1, 1};
    // -2^63 is the lowest 64-bit integer and 2^53 the end of the exact range; a double holds both
    // without rounding.
    const double i[] = {-9223372036854775808.0, 9007199254740992.0, -7};
    s.add_binary("x", x).value();
    s.add_spin("s", sp).value();
    s.add_integer("i", i).value();
    s.add_real("r", {kNaN, -0.0, -kInf}).value();
    // The counts add up to exactly 2^64 - 1, the largest total accepted.
    s.set_counts({0, std::numeric_limits<std::uint64_t>::max(), 0}).value();
    s.set_raw_energies(std::vector<double>{1.5, -2.0, kNaN});
    s.set_obj_values(std::vector<double>{0.1, 0.2, -0.0});
    s.set_feasible(std::vector<bool>{true, true, true}).value();  // not stored: rebuilt
    // "zeta" goes in before "alpha", so a writer or reader that sorted by name would be caught.
    s.set_constraint_results("zeta", std::vector<bool>{true, false, true}).value();
    s.set_constraint_results("alpha", std::vector<bool>{true, true, true}).value();
    s.set_bound_results("x", std::vector<bool>{true, true, false}).value();
    s.set_timing(core::Timing{at(1'714'564'800), at(1'714'568'400), 0.0});
    Solution want = s;
    // A row is feasible when its constraints and its bounds all hold: row 1 fails "zeta" and row 2
    // fails the bound of x, leaving only row 0.
    want.set_feasible(std::vector<bool>{true, false, false}).value();
    cases.push_back({"every kind, extreme values, results", std::move(s), std::move(want)});
  }
  {
    // Pushed Integer assignments from 2^63 - 512 up are held as 2^63.
    Solution s;
    core::SampleRow row;
    // 2^63 - 1 has no exact double and rounds up to 2^63, one past the largest `std::int64_t`. The
    // round trip must still return that same double.
    row.emplace("i", core::Assignment::integer(std::numeric_limits<std::int64_t>::max()));
    s.push(row, 1, std::nullopt).value();
    Solution want = s;
    cases.push_back({"an Integer column holding 2^63", std::move(s), std::move(want)});
  }
  {
    Solution s;
    // Counts survive without any column. The empty objective list reads back as absent, and the
    // feasibility goes because there are no results to rebuild it from.
    s.set_counts({3, 4}).value();
    s.set_obj_values(std::vector<double>{});
    s.set_feasible(std::vector<bool>{false}).value();
    Solution want;
    want.set_counts({3, 4}).value();
    cases.push_back({"no columns; empty and unbacked lists drop", std::move(s), std::move(want)});
  }
  {
    Solution s;
    // Columns without rows keep their names and kinds, while the empty result "c" is dropped
    // without an error.
    s.add_empty_binary("x").value();
    s.add_empty_real("r").value();
    s.set_constraint_results("c", std::vector<bool>{}).value();
    Solution want;
    want.add_empty_binary("x").value();
    want.add_empty_real("r").value();
    cases.push_back({"columns without rows; their results drop", std::move(s), std::move(want)});
  }
  return cases;
}

TEST(SolutionBlob, RoundTrips) {
  for (const RoundTrip& c : round_trips()) {
    SCOPED_TRACE(c.label);
    for (const bool compress : {false, true}) {
      SCOPED_TRACE(compress);
      const Result<Bytes> blob = encode(c.in, compress, std::nullopt);
      ASSERT_TRUE(blob.has_value()) << blob.error().display();
      const Result<Solution> back = read_blob(*blob);
      ASSERT_TRUE(back.has_value()) << back.error().display();
      expect_same(*back, c.want);
    }
  }
}

TEST(SolutionBlob, ReaderFollowsTheVersion) {
  const Bytes v1_payload = hex(kWorkedExample);
  for (const std::optional<Version> version :
       {std::optional<Version>(), std::optional(Version::V1)}) {
    // A blob without a version is read like version 1.
    const Result<Solution> s = decode<Solution>(Versioned{v1_payload, version, nullptr, {}});
    ASSERT_TRUE(s.has_value()) << s.error().display();
    expect_same(*s, worked_example());
  }
  // The version-0 reader takes the sense from field 18, which this message lacks.
  const Result<Solution> v0 =
      decode<Solution>(Versioned{hex("92 01 03 4D 61 78"), Version::V0, nullptr, {}});
  ASSERT_TRUE(v0.has_value()) << v0.error().display();
  EXPECT_EQ(v0->sense(), Sense::Maximize);
  // The same bytes fail in version 1, where field 18 is the number of constraints, a varint, and
  // not a text.
  EXPECT_EQ(read_error(hex("92 01 03 4D 61 78")),
            "decoding failed: failed to decode Protobuf message: SerSolution.n_constraints: "
            "invalid wire type: LengthDelimited (expected Varint)");
}

TEST(SolutionBlob, WriterRefusals) {
  struct Case {
    const char* label;
    Solution solution;
    std::string error;
  };
  Solution early = worked_example();
  // One second before the epoch is enough for a refusal, and it comes back as an error value, not
  // as a thrown fault.
  early.set_timing(core::Timing{at(-1), at(5), std::nullopt});
  // Removing every column keeps the results, which no row holds any more.
  Solution leftover = worked_example();
  // Two entries for zero rows are refused, unlike the empty result in the round trips, whose zero
  // entries match its zero rows.
  leftover.set_bound_results("x", std::vector<bool>{true, true}).value();
  (void)leftover.remove_cols(leftover.variable_names());
  const Case cases[] = {
      {"a timing before the epoch", std::move(early),
       "internal ZelkModel error: 'timing start lies before the Unix epoch'"},
      {"results without rows", std::move(leftover),
       "error during computation: cannot encode: variable bound result 'x' has 2 entries for "
       "0 rows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const bool compress : {false, true}) {
      const Result<Bytes> blob = encode(c.solution, compress, std::nullopt);
      ASSERT_FALSE(blob.has_value());
      EXPECT_EQ(blob.error().display(), c.error);
    }
  }
}

// A message written field by field, as a test describes it.
template <class Emit>
Bytes message(Emit&& emit) {
  // Fields go out in the order and as often as the callable asks, which allows messages that
  // `create` would not produce: fields out of order, repeated, cut short or contradicting each
  // other.
  return encode_message(std::forward<Emit>(emit));
}

TEST(SolutionMessage, SenseTexts) {
  struct Case {
    const char* text;
    std::optional<Sense> sense;
  };
  // Both the long and the short spelling are accepted, but the case must match exactly.
  const Case cases[] = {{"Minimize", Sense::Minimize},
                        {"Min", Sense::Minimize},
                        {"Maximize", Sense::Maximize},
                        {"Max", Sense::Maximize},
                        {"minimize", std::nullopt},
                        {"MAX", std::nullopt},
                        {"", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Bytes bytes = message([&](auto& s) { s.optional_string(3, std::string_view(c.text)); });
    const Result<Solution> got = read_payload(bytes);
    if (c.sense) {
      ASSERT_TRUE(got.has_value()) << got.error().display();
      EXPECT_EQ(got->sense(), *c.sense);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().display(), "decoding failed: Matching variant not found");
    }
  }
}

TEST(SolutionMessage, NamesAndColumnPositions) {
  const std::vector<std::string> names{"a", "b", "a", "d"};
  // Columns a (Binary), b (skipped), a again (Binary: replaces a in place), d (Real); two
  // constraints without names, bound names taken from the column names.
  const Bytes bytes = message([&](auto& s) {
    s.uint64_field(1, 2);
    s.repeated_strings(2, names);
    s.string_field(3, "Max");
    // The skipped column b takes no bits from the binary list, so the second a starts at bit 2,
    // right after the two rows of the first.
    s.bytes_field(5, hex("00 04 00 03"));
    s.bytes_field(6, hex("0E"));  // a: 0, 1; then 1, 1
    s.uint64_field(7, 2);
    s.packed_doubles(11, std::vector<double>{2.5, 3.5});
    // Results are packed row by row, unlike the columns. The bits 1, 0, 1, 1 are therefore turned
    // around: c0 gets bits 0 and 2 (true, true), and c1 gets bits 1 and 3 (false, true).
    s.bytes_field(17, hex("0D"));  // rows (1, 0), (1, 1)
    s.uint64_field(18, 2);
    s.bytes_field(19, hex("09"));  // rows (1, 0), (0, 1)
    s.uint64_field(20, 2);
  });
  // The bound names are the first n_variable_bounds column names, a and b, skipped column
  // included; the repeated a lies beyond them.
  Solution want = Solution::with_sense(Sense::Maximize);
  const double a[] = {1, 1};
  want.add_binary("a", a).value();
  want.add_real("d", {2.5, 3.5}).value();
  want.set_constraint_results("c0", std::vector<bool>{true, true}).value();
  want.set_constraint_results("c1", std::vector<bool>{false, true}).value();
  want.set_bound_results("a", std::vector<bool>{true, false}).value();
  want.set_bound_results("b", std::vector<bool>{false, true}).value();
  // Row 0 fails c1 and row 1 fails the bound of a, so neither is feasible. The bound of the
  // skipped b counts here like the others.
  want.set_feasible(std::vector<bool>{false, false}).value();
  const Result<Solution> got = read_payload(bytes);
  ASSERT_TRUE(got.has_value()) << got.error().display();
  expect_same(*got, want);
}

TEST(SolutionMessage, CountsMustFitTheRowsAndSixtyFourBits) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const auto with_counts = [](std::vector<std::uint64_t> counts) {
    return message([&](auto& s) {
      s.uint64_field(1, 2);
      s.repeated_strings(2, std::vector<std::string>{"i"});
      s.string_field(3, "Min");
      s.bytes_field(5, hex("02"));
      s.packed_varints(10, std::vector<std::int64_t>{5, 6});
      s.packed_varints(12, counts);
    });
  };
  // In 64 bits this sum would wrap around to 1, so the reader has to notice the overflow while
  // adding.
  EXPECT_EQ(read_error(with_counts({kMax, 2})),
            "error during computation: the counts add up to more than 18446744073709551615");
  EXPECT_EQ(read_error(with_counts({1})), "decoding failed: expected 2 values for counts, is 1");
  // A total of exactly 2^64 - 1 is still allowed; `n_samples()` is the sum of the counts, not the
  // number of rows.
  EXPECT_EQ(read_payload(with_counts({kMax - 1, 1})).value().n_samples(), kMax);
}

TEST(SolutionMessage, ReadingIsStandardProto3) {
  // Fields out of order, packed lists split over several records, skipped tags 15 and 16,
  // the last sense kept, empty energies absent.
  const Bytes bytes = message([&](auto& s) {
    s.repeated_strings(2, std::vector<std::string>{"i"});
    s.string_field(3, "Maximize");
    s.packed_varints(10, std::vector<std::int64_t>{5});
    s.uint64_field(15, 7);
    s.string_field(16, "ignored");
    // A packed list and a single unpacked value of the same field join in the order they arrive,
    // giving 5, -6.
    s.int64_field(10, -6);  // unpacked
    s.bytes_field(5, hex("02"));
    // The row count arrives after the values, so columns can be split into rows only once the
    // whole message has been read.
    s.uint64_field(1, 2);
    s.packed_varints(12, std::vector<std::uint64_t>{4});
    s.packed_varints(12, std::vector<std::uint64_t>{9});
    s.string_field(3, "Min");
  });
  // A default solution minimizes, which matches the later "Min" and not the earlier "Maximize".
  Solution want;
  const double i[] = {5, -6};
  want.add_integer("i", i).value();
  want.set_counts({4, 9}).value();
  const Result<Solution> got = read_payload(bytes);
  ASSERT_TRUE(got.has_value()) << got.error().display();
  expect_same(*got, want);
}

TEST(SolutionMessage, TimingIsReadWithItsOwnMessage) {
  const Bytes empty_timing = message([&](auto& s) {
    s.string_field(3, "Min");
    // The field is present with length zero. That gives a timing whose start and end are at the
    // epoch and whose `qpu` is absent, not a solution without timing.
    s.optional_bytes(4, ByteView());
  });
  const Result<Solution> got = read_payload(empty_timing);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->timing(), (core::Timing{at(0), at(0), std::nullopt}));
  EXPECT_EQ(
      read_error(message([&](auto& s) {
        s.string_field(3, "Min");
        // The tag announces a fixed eight-byte value and only two bytes follow. The error names
        // the field of the nested message, not the solution's.
        s.optional_bytes(4, ByteView(hex("09 00 00")));
      })),
      "decoding failed: failed to decode Protobuf message: SerTiming.start: buffer underflow");
}

TEST(SolutionMessage, MalformedMessagesFail) {
  const std::vector<std::string> xy{"x", "y"};
  // Rows, names and sense are valid here, so each case fails only through its column codes and the
  // fields that `more` adds.
  const auto with = [&](std::uint64_t rows, const char* types, auto&& more) {
    return message([&](auto& s) {
      s.uint64_field(1, rows);
      s.repeated_strings(2, xy);
      s.string_field(3, "Min");
      s.bytes_field(5, hex(types));
      more(s);
    });
  };
  struct Case {
    const char* label;
    Bytes bytes;
    std::string error;
  };
  const Case cases[] = {
      {"sense with the wrong wire type", hex("18 01"),
       "decoding failed: failed to decode Protobuf message: SerSolution.sense: invalid wire "
       "type: Varint (expected LengthDelimited)"},
      {"ints cut short", hex("1A 03 4D 69 6E 52 05 01"),
       "decoding failed: failed to decode Protobuf message: SerSolution.ints: buffer underflow"},
      {"bins short of the second column",
       with(5, "00 00",
            [](auto& s) {
              // Two columns of 5 rows need 10 bits and one byte has 8, so the announced column
              // count does not help.
              s.bytes_field(6, hex("3F"));
              s.uint64_field(7, 2);
            }),
       "decoding failed: bins holds 8 values; 10 are needed"},
      {"n_bins below the Binary columns",
       with(3, "00 00",
            [](auto& s) {
              s.bytes_field(6, hex("FF"));
              // The byte has 8 bits, but one announced column of 3 rows makes only 3 of them
              // usable, and the two Binary codes need 6.
              s.uint64_field(7, 1);
            }),
       "decoding failed: bins holds 3 values; 6 are needed"},
      {"spins missing", with(1, "01", [](auto&) {}),
       "decoding failed: spins holds 0 values; 1 are needed"},
      {"ints short",
       with(2, "02 02", [](auto& s) { s.packed_varints(10, std::vector<std::int64_t>{1, 2, 3}); }),
       "decoding failed: ints holds 3 values; 4 are needed"},
      {"reals short", with(2, "03", [](auto& s) { s.packed_doubles(11, std::vector{1.0}); }),
       "decoding failed: reals holds 1 values; 2 are needed"},
      {"a huge row count is never allocated",
       with(std::uint64_t{1} << 62, "00",
            [](auto& s) {
              // The need of 2^62 values is held against the 8 bits present before any column is
              // allocated.
              s.bytes_field(6, hex("FF"));
              s.uint64_field(7, 1);
            }),
       "decoding failed: bins holds 8 values; 4611686018427387904 are needed"},
      {"constraint matrix short",
       with(2, "03 03",
            [](auto& s) {
              s.packed_doubles(11, std::vector{1.0, 2.0, 3.0, 4.0});
              s.bytes_field(17, hex("FF"));
              // Five constraints over 2 rows need 10 bits, and one byte holds 8.
              s.uint64_field(18, 5);
            }),
       "decoding failed: constraints holds 8 values; 10 are needed"},
      {"constraint names repeated",
       with(1, "03",
            [](auto& s) {
              s.packed_doubles(11, std::vector{1.0});
              s.bytes_field(17, hex("03"));
              s.uint64_field(18, 2);
              s.repeated_strings(21, std::vector<std::string>{"c", "c"});
            }),
       "decoding failed: constraint_names repeats the name 'c'"},
      {"constraint names holding a terminal control repeated",
       with(1, "03",
            [](auto& s) {
              s.packed_doubles(11, std::vector{1.0});
              s.bytes_field(17, hex("03"));
              s.uint64_field(18, 2);
              s.repeated_strings(21, std::vector<std::string>{"c\x1b[31m", "c\x1b[31m"});
            }),
       "decoding failed: constraint_names repeats the name 'c\\u{1b}[31m'"},
      {"bound names from repeated column names", message([](auto& s) {
         s.uint64_field(1, 1);
         s.repeated_strings(2, std::vector<std::string>{"x", "x"});
         s.string_field(3, "Min");
         s.bytes_field(5, hex("03 03"));
         s.packed_doubles(11, std::vector{1.0, 2.0});
         s.bytes_field(19, hex("03"));
         // Both columns are called x and both bounds take their name from them, so the two would
         // collide. In NamesAndColumnPositions the repeated name is harmless because it lies
         // beyond the bounds.
         s.uint64_field(20, 2);
       }),
       "decoding failed: variable_names repeats the name 'x'"},
      {"results for rows without columns", message([](auto& s) {
         s.uint64_field(1, 2);
         s.string_field(3, "Min");
         s.bytes_field(17, hex("03"));
         s.uint64_field(18, 1);
       }),
       "decoding failed: results are announced for rows no column holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(read_error(c.bytes), c.error);
  }
}

// Results named by position (no `constraint_names`) need a byte of the matrix each beyond
// the first 4096: a count and a few bits do not make millions of names.
TEST(SolutionMessage, ResultsNamedByPositionNeedAByteEach) {
  const auto numbered = [](std::uint64_t rows, std::uint64_t n) {
    return message([&](auto& s) {
      s.uint64_field(1, rows);
      s.repeated_strings(2, std::vector<std::string>{"x"});
      s.string_field(3, "Min");
      s.bytes_field(5, hex("00"));
      s.bytes_field(6, Bytes((rows + 7) / 8, 0));
      s.uint64_field(7, 1);
      // One bit for each row and result, rounded up to whole bytes: 7 rows of 5000 results make
      // 35000 bits, or 4375 bytes, too few. With 8 rows there are exactly 5000 bytes, one per
      // result, which is enough.
      s.bytes_field(17, Bytes((rows * n + 7) / 8, 0xFF));
      s.uint64_field(18, n);
    });
  };
  struct Case {
    std::uint64_t rows;
    std::uint64_t n;
    std::string error;  // empty: reads
  };
  const Case cases[] = {
      {1, 4096, ""},
      {1, 4097,
       "decoding failed: n_constraints announces 4097 results named by position; constraints "
       "holds 513 bytes, fewer than one per result"},
      {8, 5000, ""},
      {7, 5000,
       "decoding failed: n_constraints announces 5000 results named by position; constraints "
       "holds 4375 bytes, fewer than one per result"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const Result<Solution> got = read_payload(numbered(c.rows, c.n));
    if (!c.error.empty()) {
      EXPECT_EQ(got.error().display(), c.error);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().display();
    ASSERT_EQ(got->constraints().size(), c.n);
    // Positions count from 0, so the last of 4096 names is "c4095".
    EXPECT_EQ((got->constraints().begin() + static_cast<std::ptrdiff_t>(c.n - 1))->first,
              "c" + std::to_string(c.n - 1));
  }

  // Ten million of them over one row: 107 bytes of blob, refused at once where making
  // them would take seconds and gigabytes.
  if (testing::mapped_bytes() == 0) GTEST_SKIP() << "no /proc/self/statm";
  // The matrix alone is 10,000,000 bits, 1.25 MB of equal bytes before compression. It satisfies
  // the size check for its single row, so only the byte-per-result rule stands between this tiny
  // blob and ten million names.
  const Bytes blob = encode_blob(Version::V1, true, std::nullopt, [&](auto& sink) {
                       sink.raw_bytes(ByteView(numbered(1, 10'000'000)));
                     }).value();
  ASSERT_LT(blob.size(), 200u);
  EXPECT_EQ(testing::run_limited([&] {
              // Counts as passed only when the reader refuses with the text about names by
              // position; any other error is a failure too.
              const Result<Solution> s = read_blob(blob);
              return !s && s.error().display().find("10000000 results named by position") !=
                               std::string::npos;
            }),
            0);
}

TEST(SolutionMessage, UnknownColumnCodeIsAnInternalFault) {
  const Bytes bytes = message([](auto& s) {
    s.uint64_field(1, 1);
    s.repeated_strings(2, std::vector<std::string>{"x"});
    s.string_field(3, "Min");
    // Code 4 is a skipped column and reads without complaint; 5 is the first code with no meaning,
    // and it throws where other malformed input returns an error.
    s.bytes_field(5, hex("05"));
  });
  try {
    (void)read_payload(bytes);
    ADD_FAILURE() << "no fault";
  } catch (const error::InternalFault& fault) {
    EXPECT_STREQ(fault.what(), "invalid vtype number");
  }
}

}  // namespace
}  // namespace zelkmodel::serializer
