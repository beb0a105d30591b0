// Encoding and decoding stop when the cancellation check says so, with `Interrupted`.
#include "zelkmodel/core/cancel.hpp"

#include <gtest/gtest.h>

#include <string>

#include "hand_made.hpp"
#include "versions/v0/environment.hpp"
#include "versions/v0/solution.hpp"
#include "versions/v1/environment.hpp"
#include "zelkmodel/serializer/encodables/environment.hpp"
#include "zelkmodel/serializer/encodables/model.hpp"
#include "zelkmodel/serializer/encodables/solution.hpp"

namespace zelkmodel::serializer {
namespace {

// The installed check is a plain function with no state of its own, so a test sets its answer
// through this variable.
bool stop = false;
bool stop_when_told() noexcept { return stop; }

// A model whose objective holds rows x rows quadratic terms and as many linear ones (600 rows
// make a payload of megabytes).
core::Model square_model(int rows) {
  core::ArcEnv env;
  std::vector<core::VarId> ids;
  for (int k = 0; k < rows; ++k) {
    ids.push_back(env.insert("x" + std::to_string(k), core::Vtype::Binary, std::nullopt)->id());
  }
  core::Expression objective(env, 1.0);
  core::Quadratic q;
  for (const core::VarId a : ids) {
    objective.linear_part().add(a, 0.5);
    // Both (a, b) and (b, a) are added, so 3 rows make 9 calls and 600 rows make 360,000: that gap
    // separates the model that must be stopped from the one that must not.
    for (const core::VarId b : ids) q.add(a, b, 1.0 + a);
  }
  objective.quadratic_part() = std::move(q);
  core::Model m = core::Model::with_env("square", types::Sense::Minimize, env);
  m.set_objective(std::move(objective));
  return m;
}

// The overloads turn results of different types into the same kind of text, so one table of cases
// can compare them all with a plain string.
std::string outcome_of(const Result<Bytes>& r) {
  return r ? "done" : std::string(kind_name(r.error().kind()));
}
std::string outcome_of(const Result<core::Solution>& r) {
  return r ? "done" : std::string(kind_name(r.error().kind()));
}
std::string outcome_of(const Result<core::Model>& r) {
  return r ? "done" : std::string(kind_name(r.error().kind()));
}

TEST(Cancel, EncodingAndDecodingStopWhenTheCheckSaysSo) {
  // The check being replaced is kept and put back at the end, so that this one does not stay
  // installed for later tests.
  const core::CancelCheck previous = core::set_cancel_check(stop_when_told);
  const core::Model big = square_model(600);
  const core::Model small = square_model(3);
  stop = false;
  // The decoding cases need a whole blob, so the check must not say stop while it is encoded.
  const Bytes blob = encode(big, true, std::nullopt).value();
  struct Case {
    const char* label;
    bool stop;
    // A plain function pointer takes only lambdas without captures, so the models and the blob
    // come in as arguments even where a case ignores them.
    std::string (*run)(const core::Model& big, const core::Model& small, const Bytes& blob);
    const char* want;
  };
  const Case cases[] = {
      {"encode", false, [](auto& b, auto&, auto&) { return outcome_of(encode(b, false, {})); },
       "done"},
      {"encode stopped", true,
       [](auto& b, auto&, auto&) { return outcome_of(encode(b, false, {})); }, "Interrupted"},
      {"encode compressed stopped", true,
       [](auto& b, auto&, auto&) { return outcome_of(encode(b, true, {})); }, "Interrupted"},
      // Too little work to ask the check at all.
      {"a small model", true, [](auto&, auto& s, auto&) { return outcome_of(encode(s, true, {})); },
       "done"},
      {"decompression stopped", true,
       [](auto&, auto&, auto& bytes) {
         // Opening fails with an `IoFailure`, not an error with a kind, so this case compares the
         // message and expects it in lower case.
         const std::expected<Versioned, IoFailure> opened = open_blob<core::Model>(bytes);
         return opened ? std::string("opened") : opened.error().message;
       },
       "interrupted"},
      {"decoding results named by position stopped", true,
       [](auto&, auto&, auto&) {
         // A version-0 solution of one row and 100,000 constraint results.
         v0::SerSolution m;
         m.num_samples = 1;
         m.sample_types = {0};
         m.variable_names = {"x"};
         m.bins = {1};
         // The outer list goes by row and the inner one by constraint, so with one sample a single
         // `BoolVec` holds all the results.
         m.constraints = {{v0::BoolVec{std::vector<bool>(100'000, true)}}};
         // The case is entered with `stop` already true. It is cleared while the payload is made
         // and set again after, so that only the decode can be interrupted.
         stop = false;
         const Bytes payload = m.encode_to_bytes();
         stop = true;
         return outcome_of(v0::SerSolution::decode_from_bytes(payload, DecodeOptions()));
       },
       "Interrupted"},
      {"decode stopped", true,
       [](auto&, auto&, auto& bytes) {
         // Opening a compressed blob asks the check too, so it has to run with `stop` off or the
         // case would fail before it reached `decode`.
         stop = false;
         const Versioned opened = open_blob<core::Model>(bytes).value();
         stop = true;
         return outcome_of(decode<core::Model>(opened));
       },
       "Interrupted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Set afresh for each case, since some cases change it while they run.
    stop = c.stop;
    EXPECT_EQ(c.run(big, small, blob), c.want);
  }
  stop = false;
  core::set_cancel_check(previous);
}

// The asks so far, and the one from which the check answers stop (0: never).
std::uint64_t asks = 0;
std::uint64_t stop_from = 0;
// The count goes up first, so asks are counted even when nothing is to be stopped. With
// `stop_from` at 3, asks 1 and 2 answer false, and the third and all later ones answer true.
bool stop_from_ask() noexcept { return ++asks >= stop_from && stop_from != 0; }

// "done", "Interrupted", or another failure's display: reading `blob` as a `T` whole.
template <class T>
std::string read_whole(const Bytes& blob) {
  const std::expected<Versioned, IoFailure> opened = open_blob<T>(blob);
  // Opening reports an interruption by a flag and decoding by the error's kind. Both become the
  // same word, so a caller need not know which step was stopped.
  if (!opened) return opened.error().interrupted ? "Interrupted" : opened.error().message;
  const Result<T> read = decode<T>(*opened);
  if (read) return "done";
  return read.error().kind() == ErrorKind::Interrupted ? "Interrupted" : read.error().display();
}

// 100,000 variables of every type, twins of some binary ones, and about every third other one
// removed, written by `Message`.
template <class Message>
Bytes environment_blob(Version version, bool compress) {
  // The type follows k % 4, so each k divisible by 8 is binary and can be given a twin. That
  // branch comes first: k = 16 gets a twin and stays although 16 % 3 is 1, while k = 4 is removed.
  constexpr core::Vtype kTypes[] = {core::Vtype::Binary, core::Vtype::Spin, core::Vtype::Integer,
                                    core::Vtype::Real};
  core::Environment env;
  std::vector<core::VarId> gone;
  for (int k = 0; k < 100'000; ++k) {
    const core::VarId id = env.insert("v" + std::to_string(k), kTypes[k % 4], std::nullopt).value();
    if (k % 8 == 0) {
      (void)env.insert_inverted(id).value();
    } else if (k % 3 == 1) {
      gone.push_back(id);
    }
  }
  env.remove_many(gone);
  const Bytes payload = Message::create(env).encode_to_bytes();
  // `version` has to be the one `Message` writes, since the payload goes in as raw bytes and
  // nothing here ties the two together.
  return encode_blob(version, compress, std::nullopt,
                     [&](auto& sink) { sink.raw_bytes(ByteView(payload)); })
      .value();
}

// Every long step of a decode asks the check as it goes: stopped at its first ask, at its
// last, and between, each decode fails with `Interrupted` and nothing else.
TEST(Cancel, EveryStepOfADecodeStopsWhenTheCheckSaysSo) {
  const core::CancelCheck previous = core::set_cancel_check(stop_from_ask);
  stop_from = 0;
  core::Solution rows;
  std::vector<double> values(100'000);
  // Alternating 0 and 1 are values that the binary, real and integer columns can all hold.
  for (std::size_t r = 0; r < values.size(); ++r) values[r] = static_cast<double>(r % 2);
  rows.add_binary("b", values).value();
  rows.add_real("r", values).value();
  rows.add_integer("i", values).value();
  core::ResultMap results;
  results.emplace("c", std::vector<bool>(values.size(), true));
  (void)rows.set_constraints(std::move(results));
  v0::SerSolution v0_rows;
  v0_rows.num_samples = 100'000;
  v0_rows.sample_types = {0, 3};
  v0_rows.variable_names = {"b", "r"};
  v0_rows.bins = Bytes(100'000, 1);
  v0_rows.reals = values;
  // The reverse shape of the other test's solution: 100,000 rows with one constraint result each.
  v0_rows.constraints.assign(100'000, {v0::BoolVec{{true}}});
  struct Case {
    const char* label;
    Bytes blob;
    std::string (*read)(const Bytes&);
  };
  // The blobs are made while `stop_from` is 0, so encoding them is never stopped; `asks` is reset
  // before each read and leaves these asks out.
  const Case cases[] = {
      {"an environment", environment_blob<v0::SerEnvironment>(Version::V0, false),
       read_whole<core::Environment>},
      {"an environment, compressed", environment_blob<v0::SerEnvironment>(Version::V0, true),
       read_whole<core::Environment>},
      {"an environment of version 1", environment_blob<v1::SerEnvironment>(Version::V1, false),
       read_whole<core::Environment>},
      {"a model", encode(square_model(400), true, std::nullopt).value(), read_whole<core::Model>},
      {"a solution", encode(rows, true, std::nullopt).value(), read_whole<core::Solution>},
      {"a solution of version 0",
       encode_blob(Version::V0, true, std::nullopt,
                   [&](auto& sink) { sink.raw_bytes(ByteView(v0_rows.encode_to_bytes())); })
           .value(),
       read_whole<core::Solution>},
      // 16 MiB of one known field given again and again (varcount 16), in 512 bytes.
      {"a field repeated",
       testing::blob_of_frames(testing::frame_of({{{}, std::uint64_t{16} << 20, 0x10}})),
       read_whole<core::Environment>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    asks = 0;
    stop_from = 0;
    // This first read runs to its end only to count its asks, which gives the stopping points
    // below.
    ASSERT_EQ(c.read(c.blob), "done");
    const std::uint64_t total = asks;
    // Keeps the four points apart and above 0: a total of 8 gives 1, 2, 5 and 8, whereas a total
    // of 2 would give 0 for the second, which stops nothing.
    ASSERT_GE(total, 8u);
    for (const std::uint64_t at : {std::uint64_t{1}, total / 3, 2 * total / 3, total}) {
      SCOPED_TRACE(at);
      // Counting restarts so that `at` is a position within this read. Stopping at `total` works
      // only if the read asks as often as the first one did, and shows that even the last answer
      // is heeded.
      asks = 0;
      stop_from = at;
      EXPECT_EQ(c.read(c.blob), "Interrupted");
    }
  }
  stop_from = 0;
  core::set_cancel_check(previous);
}

}  // namespace
}  // namespace zelkmodel::serializer
