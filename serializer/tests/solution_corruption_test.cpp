// Truncations and byte flips of valid solution blobs of both versions: each must give an
// error or a solution whose columns and result vectors all have one entry per row, never a
// crash or an unexpected fault.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "versions/v0/solution.hpp"
#include "versions/v0/timing.hpp"
#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/serializer/encodables/solution.hpp"

namespace zelkmodel::serializer {
namespace {

using core::Solution;

// Builds one solution per message version and puts each into an envelope, plain and compressed.
// The test first proves that each blob decodes, then hands it to `testing::mutate` with
// `check_outcome` as the callback. That callback sorts what a damaged blob gives: a failed frame
// ends the check, a decoding error must be of a listed kind, an accepted solution goes on to
// `check_valid`, and a thrown fault must carry a known text. Fatal assertions in these helpers
// leave only the helper, so the test itself has to ask whether one failed.
core::Timing present_day() {
  const std::chrono::seconds start(1'714'564'800);
  return {core::TimePoint(start), core::TimePoint(start + std::chrono::milliseconds(1500)), 0.25};
}

Solution sample() {
  Solution s = Solution::with_sense(types::Sense::Maximize);
  // The last integer is 2^53, the end of the range in which a double holds every integer exactly.
  const double x[] = {1, 0, 1}, sp[] = {-1, 1, -1}, i[] = {-3, 400, 9007199254740992.0};
  s.add_binary("x", x).value();
  s.add_spin("s", sp).value();
  s.add_integer("i", i).value();
  s.add_real("r", {0.5, -1.5, std::numeric_limits<double>::quiet_NaN()}).value();
  s.set_counts({1, 2, 3}).value();
  s.set_raw_energies(std::vector<double>{1.0, 2.0, 3.0});
  s.set_obj_values(std::vector<double>{-1.0, 0.0, 1.0});
  s.set_constraint_results("c", std::vector<bool>{true, false, true}).value();
  s.set_constraint_results("d", std::vector<bool>{true, true, false}).value();
  s.set_bound_results("x", std::vector<bool>{true, true, true}).value();
  s.set_timing(present_day());
  return s;
}

v0::SerSolution sample_v0() {
  v0::SerSolution m;
  m.num_samples = 2;
  // Code 4 marks a column without values: the four value lists below hold two entries each, one
  // per row, for codes 0 to 3, and "none" takes nothing from them.
  m.sample_types = {0, 1, 2, 3, 4};
  m.variable_names = {"x", "s", "i", "r", "none"};
  m.bins = {1, 0};
  m.spins = {-1, 1};
  m.ints = {-7, 12};
  m.reals = {0.25, 2.5};
  m.counts = {4, 5};
  m.obj_values = {1.0, 2.0};
  m.has_obj_value = {true, true};
  m.raw_energies = {3.0, 1.0};
  m.has_raw_energy = {true, true};
  m.best_sample_idx = 1;
  m.timing = v0::SerTiming::create(present_day()).value().encode_to_bytes();
  // Version 0 keeps one list of flags per row, not per constraint: row 0 passes the first
  // constraint and fails the second, row 1 passes both. The bounds below have five flags per row,
  // one for each name, "none" included.
  m.constraints = {{v0::BoolVec{{true, false}}}, {v0::BoolVec{{true, true}}}};
  m.variable_bounds = {{v0::BoolVec{{true, true, true, true, true}}},
                       {v0::BoolVec{{true, false, true, true, true}}}};
  return m;
}

void check_valid(const Solution& s) {
  const std::size_t rows = s.num_rows();
  for (const auto& [name, column] : s.columns()) ASSERT_EQ(column.size(), rows) << name;
  for (const core::ResultMap* map : {&s.constraints(), &s.variable_bounds()}) {
    for (const auto& [name, flags] : *map) ASSERT_EQ(flags.size(), rows) << name;
  }
  if (s.feasible()) {
    ASSERT_EQ(s.feasible()->size(), rows);
  }
  // What decodes also encodes and decodes again.
  const Result<Bytes> again = encode(s, false, std::nullopt);
  ASSERT_TRUE(again.has_value()) << again.error().display();
  std::expected<Versioned, IoFailure> v = Versioned::from_bytes(*again).decompress();
  ASSERT_TRUE(v.has_value());
  const Result<Solution> back = decode<Solution>(*v);
  ASSERT_TRUE(back.has_value()) << back.error().display();
  // Values are not compared, since damage may have changed them to anything, NaN included; only
  // the row count has to survive.
  ASSERT_EQ(back->num_rows(), rows);
}

void check_outcome(const Bytes& blob) {
  try {
    std::expected<Versioned, IoFailure> v = Versioned::from_bytes(blob).decompress();
    if (!v) return;  // a damaged frame: the failure Python raises as OSError
    const Result<Solution> s = decode<Solution>(*v);
    // This runs inside the `try`, so a fault thrown while encoding again is also held against the
    // texts below.
    if (s) return check_valid(*s);
    const ErrorKind kind = s.error().kind();
    // Counts adding up past 2^64 - 1 are refused as when a solution is built.
    ASSERT_TRUE(kind == ErrorKind::Decoding || kind == ErrorKind::SampleIncompatibleVtype ||
                kind == ErrorKind::Computation)
        << s.error().display();
  } catch (const error::InternalFault& fault) {
    // The faults callers rely on: a flipped version number or column code, and timing
    // seconds no time point holds.
    const std::string what = fault.what();
    // The texts are compared exactly, spelling included, so rewording a fault in the library means
    // changing it here too.
    ASSERT_TRUE(what == "unkown version" || what == "invalid vtype number" ||
                what.starts_with("SerTiming."))
        << what;
  }
}

std::vector<Bytes> valid_blobs() {
  std::vector<Bytes> blobs;
  const Bytes v0 = sample_v0().encode_to_bytes();
  for (const bool compress : {false, true}) {
    blobs.push_back(encode(sample(), compress, std::nullopt).value());
    // `encode` writes version 1 only, so the version-0 message is encoded beforehand and copied
    // unchanged into an envelope that names V0.
    blobs.push_back(encode_blob(Version::V0, compress, std::nullopt, [&](auto& sink) {
                      sink.raw_bytes(ByteView(v0));
                    }).value());
  }
  return blobs;
}

TEST(SolutionCorruption, TruncationsAndByteFlipsNeverCrash) {
  for (const Bytes& blob : valid_blobs()) {
    SCOPED_TRACE(testing::to_hex(blob));
    std::expected<Versioned, IoFailure> whole = Versioned::from_bytes(blob).decompress();
    ASSERT_TRUE(whole.has_value());
    const Result<Solution> valid = decode<Solution>(*whole);
    ASSERT_TRUE(valid.has_value()) << valid.error().display();
    check_valid(*valid);
    testing::mutate(blob, check_outcome);
    // An assertion that fails in a helper does not end this loop by itself; without this check the
    // remaining blobs would run as well.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace zelkmodel::serializer
