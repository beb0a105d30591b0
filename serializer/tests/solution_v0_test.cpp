// The version-0 solution message, which solutions are only read from: row-by-row value
// lists, result rows in nested messages, the sense inferred when missing.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_support.hpp"
#include "versions/v0/solution.hpp"
#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/serializer/encodables/solution.hpp"

namespace zelkmodel::serializer {
namespace {

using core::ColKind;
using core::Solution;
using testing::hex;
using types::Sense;
using v0::BoolVec;
using v0::OptBoolVec;
using v0::SerSolution;

// The road of a version-0 blob: envelope version 0, then the reader it selects.
Result<Solution> read(ByteView payload, bool compress = false) {
  // The payload goes into the envelope as raw bytes, so hand-written messages that the encoder
  // would not produce reach the reader unchanged.
  const Bytes blob = encode_blob(Version::V0, compress, std::nullopt, [&](auto& sink) {
                       sink.raw_bytes(payload);
                     }).value();
  std::expected<Versioned, IoFailure> v = Versioned::from_bytes(blob).decompress();
  // An envelope failure is returned as an Internal error instead of ending the test, so a case
  // that compares error text shows it as a mismatch.
  if (!v) return fail(ErrorKind::Internal, v.error().message);
  EXPECT_EQ(v->version, Version::V0);
  return decode<Solution>(*v);
}

Result<Solution> read(const SerSolution& m) { return read(m.encode_to_bytes()); }

// For cases that expect success. ASSERT macros cannot be used in a function that returns a value,
// so a failure is recorded and an empty Solution returned; the caller then runs on, and its later
// checks may fail as well.
Solution must_read(const SerSolution& m) {
  Result<Solution> s = read(m);
  if (!s) {
    ADD_FAILURE() << s.error().display();
    return {};
  }
  return std::move(*s);
}

// Whatever its kind, the column is copied out as doubles, so one comparison form serves all kinds.
// A missing column records a failure and gives an empty list.
std::vector<double> values(const Solution& s, std::string_view name) {
  auto it = s.columns().find(name);
  if (it == s.columns().end()) {
    ADD_FAILURE() << "no column " << name;
    return {};
  }
  return {it->second.values().begin(), it->second.values().end()};
}

// The pairs keep the map's iteration order, and the expected lists are compared in that order.
std::vector<std::pair<std::string, std::vector<bool>>> entries(const core::ResultMap& map) {
  return {map.begin(), map.end()};
}

// The vector is set here even for an empty list of flags, unlike in OptBoolVec{}, which stands for
// a row without a vector.
OptBoolVec row(std::vector<bool> flags) { return OptBoolVec{BoolVec{std::move(flags)}}; }

// Two rows of a, b (Binary) and c (Real), the layout of every case below that needs rows.
SerSolution two_rows() {
  SerSolution m;
  m.num_samples = 2;
  m.sample_types = {0, 0, 3};
  // Each value list must hold its own columns times the rows: the two Binary columns need 4 bins,
  // the Real one 2 reals. Cases that change a type or the row count have to adjust these lists
  // too.
  m.bins = {1, 0, 0, 1};
  m.reals = {0.5, 1.5};
  m.variable_names = {"a", "b", "c"};
  return m;
}

// The same literal bytes are checked against the encoder and then read, so a matching change on
// both sides would still fail here.
TEST(SolutionMessageV0, GoldenRowByRowLayout) {
  // sample_types 00 00 03; bins a0 b0 a1 b1; reals c0 c1.
  const Bytes bytes =
      hex("08 02 | 1A 03 00 00 03 | 22 04 01 00 00 01 |"
          "3A 10 00 00 00 00 00 00 E0 3F 00 00 00 00 00 00 F8 3F | 7A 01 61 | 7A 01 62 | 7A 01 63");
  EXPECT_EQ(testing::to_hex(two_rows().encode_to_bytes()), testing::to_hex(bytes));
  const Solution s = read(bytes).value();
  EXPECT_EQ(s.variable_names(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(s.columns().find("b")->second.kind(), ColKind::Binary);
  EXPECT_EQ(s.columns().find("c")->second.kind(), ColKind::Real);
  EXPECT_EQ(values(s, "a"), (std::vector<double>{1, 0}));
  EXPECT_EQ(values(s, "b"), (std::vector<double>{0, 1}));
  EXPECT_EQ(values(s, "c"), (std::vector<double>{0.5, 1.5}));
  // Without constraint or bound rows feasibility is absent, not true for each row.
  EXPECT_FALSE(s.feasible().has_value());
  EXPECT_EQ(s.sense(), Sense::Minimize);
}

TEST(SolutionMessageV0, GoldenConstraintRows) {
  // Rows [true, false] and [true, true], each an OptBoolVec holding a BoolVec.
  const Bytes rows = hex("82 01 06 0A 04 0A 02 01 00 | 82 01 06 0A 04 0A 02 01 01");
  SerSolution m = two_rows();
  m.constraints = {row({true, false}), row({true, true})};
  // The rows are field 16 and the last field of two_rows(), variable_names, is field 15 (tag 7A),
  // so appending their bytes gives exactly what the encoder writes for the whole message.
  EXPECT_EQ(testing::to_hex(m.encode_to_bytes()),
            testing::to_hex(testing::concat(two_rows().encode_to_bytes(), rows)));
  const Solution s =
      read(testing::concat(two_rows().encode_to_bytes(), rows), /*compress=*/true).value();
  // Rows in the message are samples, while the result map holds one list per constraint, named by
  // position. c1 takes the second flag of each row, false then true, and sample 0 is infeasible
  // because of it.
  EXPECT_EQ(entries(s.constraints()), (std::vector<std::pair<std::string, std::vector<bool>>>{
                                          {"c0", {true, true}}, {"c1", {false, true}}}));
  EXPECT_EQ(s.feasible(), (std::vector<bool>{false, true}));
}

TEST(SolutionMessageV0, ColumnsByType) {
  SerSolution m;
  m.num_samples = 2;
  m.sample_len = 77;  // not read
  // Codes 0, 1, 2 and 3 draw from bins, spins, ints and reals. Code 4 takes no value from these
  // lists and yields no column, yet it uses up its place in variable_names, so the names after it
  // stay aligned.
  m.sample_types = {1, 4, 2, 0, 4, 1};
  m.variable_names = {"s", "skipped", "i", "x", "gone", "t"};
  m.spins = {-1, 1, 1, -1};  // s, t per row
  m.ints = {-5, 7};
  m.bins = {1, 0};
  const Solution s = must_read(m);
  EXPECT_EQ(s.variable_names(), (std::vector<std::string>{"s", "i", "x", "t"}));
  EXPECT_EQ(values(s, "s"), (std::vector<double>{-1, 1}));
  EXPECT_EQ(values(s, "t"), (std::vector<double>{1, -1}));
  EXPECT_EQ(values(s, "i"), (std::vector<double>{-5, 7}));
  EXPECT_EQ(s.columns().find("t")->second.kind(), ColKind::Spin);
  EXPECT_EQ(s.columns().find("i")->second.kind(), ColKind::Integer);

  m.num_samples = 0;  // no rows: no columns, whatever the lists hold
  // With two rows a surplus value is an error; with none the leftover values are accepted.
  EXPECT_TRUE(must_read(m).columns().empty());
}

TEST(SolutionMessageV0, ValuesTheColumnKindRefuses) {
  SerSolution bins = two_rows();
  // Index 2 is column a in row 1. The list still holds 4 values, so the length check passes and
  // the refusal comes from the column, with its own error kind.
  bins.bins[2] = 2;
  EXPECT_EQ(read(bins).error().kind(), ErrorKind::SampleIncompatibleVtype);
  SerSolution spins;
  spins.num_samples = 1;
  spins.sample_types = {1};
  spins.variable_names = {"s"};
  // 0 would do for a Binary column, but a Spin column takes -1 and 1.
  spins.spins = {0};
  EXPECT_EQ(read(spins).error().display(), "sample contains incompatible variable assignments");
}

TEST(SolutionMessageV0, EnergiesNeedEveryFlag) {
  SerSolution m = two_rows();
  m.obj_values = {1.0, 2.0};
  m.raw_energies = {3.0, 4.0};
  // One false flag drops the whole list, including the 3.0 whose flag is true. obj_values has no
  // flags at all and is kept.
  m.has_raw_energy = {true, false};
  Solution s = must_read(m);
  EXPECT_EQ(s.obj_values(), (std::vector<double>{1.0, 2.0}));
  EXPECT_FALSE(s.raw_energies().has_value());
  SerSolution none;  // no flags: present, and empty
  EXPECT_EQ(must_read(none).obj_values(), std::vector<double>{});
}

TEST(SolutionMessageV0, ResultRows) {
  SerSolution m = two_rows();
  m.constraints = {row({true}), OptBoolVec{}};  // a row without vector drops them all
  m.variable_bounds = {row({true, true, false}), row({true, true, true})};
  m.variable_names.push_back("unlisted");  // beyond sample_types: a bound result all the same
  // Bound rows need one flag per entry of variable_names, now four, so both rows grow along with
  // the added name.
  m.variable_bounds[0].vector->values.push_back(true);
  m.variable_bounds[1].vector->values.push_back(true);
  m.sample_types[1] = 4;  // b: no column, yet a bound result
  // Only a still draws from bins, so two rows need 2 values instead of 4.
  m.bins = {1, 0};
  Solution s = must_read(m);
  EXPECT_TRUE(s.constraints().empty());
  EXPECT_EQ(entries(s.variable_bounds()),
            (std::vector<std::pair<std::string, std::vector<bool>>>{{"a", {true, true}},
                                                                    {"b", {true, true}},
                                                                    {"c", {false, true}},
                                                                    {"unlisted", {true, true}}}));
  // The constraints were dropped, so feasibility rests on the bounds alone: c fails in row 0.
  EXPECT_EQ(s.feasible(), (std::vector<bool>{false, true}));

  m.variable_bounds[0] = OptBoolVec{};
  s = must_read(m);
  EXPECT_TRUE(s.variable_bounds().empty());
  EXPECT_FALSE(s.feasible().has_value());
}

TEST(SolutionMessageV0, Sense) {
  struct Case {
    const char* label;
    std::optional<std::string> sense;
    std::optional<std::uint64_t> best;
    std::vector<double> raw;
    bool with_results;
    std::optional<Sense> want;  // nullopt: "Matching variant not found"
  };
  // A missing sense is inferred: a feasible row whose raw energy is below that of the best sample
  // means Maximize. With best 0 and energies 5.0 and 3.0, row 1 is below, so Maximize; with 3.0
  // and 5.0 it is Minimize. A plain less-than would be false for NaN and give Minimize, so that
  // case pins the other outcome.
  const Case cases[] = {
      {"Max", "Max", std::nullopt, {}, false, Sense::Maximize},
      {"Minimize", "Minimize", 1, {5.0, 3.0}, true, Sense::Minimize},
      {"letter case differs", "maximize", std::nullopt, {}, false, std::nullopt},
      {"present but empty", "", std::nullopt, {}, false, std::nullopt},
      {"no sense, no best sample", std::nullopt, std::nullopt, {5.0, 3.0}, true, Sense::Minimize},
      {"a feasible row below the best", std::nullopt, 0, {5.0, 3.0}, true, Sense::Maximize},
      {"no feasible row below the best", std::nullopt, 0, {3.0, 5.0}, true, Sense::Minimize},
      {"NaN compares as below", std::nullopt, 0, {3.0, std::nan("")}, true, Sense::Maximize},
      {"no results, no feasibility", std::nullopt, 0, {5.0, 3.0}, false, Sense::Minimize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SerSolution m = two_rows();
    m.sense = c.sense;
    m.best_sample_idx = c.best;
    m.raw_energies = c.raw;
    // One true result per row makes both rows feasible. Without results no row is known to be
    // feasible, and the inference ends at Minimize.
    if (c.with_results) m.constraints = {row({true}), row({true})};
    const Result<Solution> s = read(m);
    if (c.want) {
      // ASSERT, because the next line reads the value. It leaves the whole test, so the cases
      // after a failing one do not run.
      ASSERT_TRUE(s.has_value()) << s.error().display();
      EXPECT_EQ(s->sense(), *c.want);
    } else {
      ASSERT_FALSE(s.has_value());
      EXPECT_EQ(s.error().display(), "decoding failed: Matching variant not found");
    }
  }
}

TEST(SolutionMessageV0, TimingAndNestedFailureContexts) {
  SerSolution m = two_rows();
  // Timing is held as the encoded nested message: tag 11 is field 2 as a 64-bit value, and the
  // eight bytes are 2.0 in little-endian order.
  m.timing = hex("11 00 00 00 00 00 00 00 40");  // end 2 s
  const Solution s = must_read(m);
  ASSERT_TRUE(s.timing().has_value());
  EXPECT_EQ(s.timing()->end, core::TimePoint(std::chrono::seconds(2)));

  // values sent as a double inside the second row.
  const Bytes bad = hex("82 01 02 0A 00 | 82 01 0B 0A 09 09 00 00 00 00 00 00 00 00");
  // The contexts run from the innermost field outwards. The first row is valid with an empty
  // vector, so the failure comes from the second, where tag 09 announces a 64-bit value for field
  // 1.
  EXPECT_EQ(read(bad).error().display(),
            "decoding failed: failed to decode Protobuf message: BoolVec.values: "
            "OptBoolVec.vector: SerSolution.constraints: invalid wire type: SixtyFourBit "
            "(expected Varint)");
}

TEST(SolutionMessageV0, MalformedMessagesFail) {
  struct Case {
    const char* label;
    SerSolution message;
    std::string error;
  };
  // Each case changes a fresh, valid message, so the error can come only from that change.
  const auto with = [](auto&& change) {
    SerSolution m = two_rows();
    change(m);
    return m;
  };
  // Surplus values are refused while the field is parsed, hence the Protobuf wording; missing ones
  // are reported by comparing the counts. The needed count saturates: 2 columns of 2^63 rows make
  // 2^64, reported as 2^64 - 1 instead of wrapping to 0.
  const Case cases[] = {
      {"bins shorter than the rows", with([](SerSolution& m) { m.bins = {1}; }),
       "bins holds 1 values; 2 columns of 2 rows need 4"},
      {"bins longer than the rows", with([](SerSolution& m) { m.bins.push_back(1); }),
       "failed to decode Protobuf message: SerSolution.bins: more values than the 4 expected"},
      {"reals missing", with([](SerSolution& m) { m.reals.clear(); }),
       "reals holds 0 values; 1 columns of 2 rows need 2"},
      {"a huge row count", with([](SerSolution& m) { m.num_samples = std::uint64_t{1} << 63; }),
       "bins holds 4 values; 2 columns of 9223372036854775808 rows need 18446744073709551615"},
      {"constraint rows fewer than the rows",
       with([](SerSolution& m) { m.constraints = {row({true})}; }),
       "constraints holds 1 rows; the solution has 2"},
      {"a constraint row shorter than the first",
       with([](SerSolution& m) { m.constraints = {row({true, false}), row({true})}; }),
       "constraints row 1 holds 1 results; the first row holds 2"},
      {"a constraint row longer than the first",
       with([](SerSolution& m) { m.constraints = {row({true}), row({true, false})}; }),
       "failed to decode Protobuf message: BoolVec.values: OptBoolVec.vector: "
       "SerSolution.constraints: more values than the 1 expected"},
      {"a bound row shorter than the names",
       with([](SerSolution& m) { m.variable_bounds = {row({true, true, true}), row({true})}; }),
       "variable_bounds row 1 holds 1 results; variable_names holds 3"},
      {"a repeated name with bound results", with([](SerSolution& m) {
         // Bound results are keyed by name, so two of them would land on 'a'. The rows keep three
         // flags to satisfy the length check.
         m.variable_names[1] = "a";
         m.variable_bounds = {row({true, true, true}), row({true, true, true})};
       }),
       "variable_names repeats the name 'a'"},
      {"counts not one per row", with([](SerSolution& m) { m.counts = {1, 2, 3}; }),
       "failed to decode Protobuf message: SerSolution.counts: more values than the 2 "
       "expected"},
      {"best sample beyond the raw energies", with([](SerSolution& m) {
         // Two energies allow indices 0 and 1. The sense is unset and both rows have results, so
         // the best sample is needed to infer it.
         m.best_sample_idx = 2;
         m.raw_energies = {1.0, 2.0};
         m.constraints = {row({true}), row({true})};
       }),
       "best_sample_idx 2 is beyond the 2 raw energies"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Result<Solution> s = read(c.message);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().display(), "decoding failed: " + c.error);
  }
}

TEST(SolutionMessageV0, CountsAddUpWithinSixtyFourBits) {
  SerSolution m = two_rows();
  m.counts = {std::numeric_limits<std::uint64_t>::max(), 2};
  EXPECT_EQ(read(m).error().display(),
            "error during computation: the counts add up to more than 18446744073709551615");
  // The sum is exactly 2^64 - 1, the largest total accepted; one more would overflow.
  m.counts = {std::numeric_limits<std::uint64_t>::max() - 2, 2};
  EXPECT_EQ(must_read(m).n_samples(), std::numeric_limits<std::uint64_t>::max());
}

TEST(SolutionMessageV0, UnknownColumnCodeIsAnInternalFault) {
  SerSolution m = two_rows();
  // The codes the other cases use end at 4. An unknown one is thrown as a fault, not returned in
  // the Result, so read() does not come back here.
  m.sample_types[2] = 5;
  try {
    (void)read(m);
    ADD_FAILURE() << "no fault";
  } catch (const error::InternalFault& fault) {
    EXPECT_STREQ(fault.what(), "invalid vtype number");
  }
}

}  // namespace
}  // namespace zelkmodel::serializer
