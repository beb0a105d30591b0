// Reading a blob for the reader of its type: a payload is decompressed only as far as its
// reader accepts it, and what is read then is what the whole payload would give.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "samples.hpp"
#include "test_support.hpp"
#include "zelkmodel/error/internal_fault.hpp"
#include "zelkmodel/serializer/encodables/constraint_collection.hpp"
#include "zelkmodel/serializer/encodables/environment.hpp"
#include "zelkmodel/serializer/encodables/expression.hpp"
#include "zelkmodel/serializer/encodables/model.hpp"
#include "zelkmodel/serializer/encodables/solution.hpp"
#include "zelkmodel/serializer/encodables/timing.hpp"

namespace zelkmodel::serializer {
namespace {

using samples::Kind;

constexpr const char* kZeroTag =
    "decoding failed: failed to decode Protobuf message: invalid tag value: 0";

template <class T, class... Context>
std::string outcome_as(const Versioned& blob, Context... context) {
  try {
    const Result<T> read = decode<T>(blob, context...);
    return read ? "read" : read.error().display();
  } catch (const error::InternalFault& fault) {
    return std::string("fault: ") + fault.what();
  }
}

// "read", the error's display or the fault's text: what the reader of `kind` gives `blob`.
std::string outcome(Kind kind, const Versioned& blob, const core::ArcEnv& env) {
  switch (kind) {
    case Kind::Environment:
      return outcome_as<core::Environment>(blob);
    case Kind::Expression:
      return outcome_as<core::Expression>(blob, env);
    case Kind::Collection:
      return outcome_as<core::ConstraintCollection>(blob, env);
    case Kind::Model:
      return outcome_as<core::Model>(blob);
    case Kind::Solution:
      return outcome_as<core::Solution>(blob);
    case Kind::Timing:
      return outcome_as<core::Timing>(blob);
  }
  return {};
}

PrefixCheck check_of(Kind kind) {
  switch (kind) {
    case Kind::Environment:
      return &Decodable<core::Environment>::refuses;
    case Kind::Expression:
      return &Decodable<core::Expression>::refuses;
    case Kind::Collection:
      return &Decodable<core::ConstraintCollection>::refuses;
    case Kind::Model:
      return &Decodable<core::Model>::refuses;
    case Kind::Solution:
      return &Decodable<core::Solution>::refuses;
    case Kind::Timing:
      return &Decodable<core::Timing>::refuses;
  }
  return nullptr;
}

// A byte flipped, replaced, dropped or inserted, or a run repeated: damage a reader meets
// anywhere in the message, inside nested records too.
Bytes mutant(const Bytes& bytes, std::mt19937& gen) {
  Bytes out = bytes;
  if (out.empty()) return Bytes{0};
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n)(gen);
  };
  const std::size_t at = pick(out.size() - 1);
  const auto value = static_cast<std::uint8_t>(pick(255));
  switch (pick(4)) {
    case 0:
      out[at] ^= static_cast<std::uint8_t>(1u << pick(7));
      break;
    case 1:
      out[at] = value;
      break;
    case 2:
      out.erase(out.begin() + static_cast<std::ptrdiff_t>(at));
      break;
    case 3:
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), value);
      break;
    default: {
      const std::size_t len = pick(std::min<std::size_t>(8, out.size() - at));
      const Bytes run(out.begin() + static_cast<std::ptrdiff_t>(at),
                      out.begin() + static_cast<std::ptrdiff_t>(at + len));
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
    }
  }
  return out;
}

TEST(OpenBlob, ARefusedPrefixFailsAsTheWholePayload) {
  const core::ArcEnv env = samples::environment();
  std::mt19937 gen(20);
  for (const samples::Payload& sample : samples::payloads(env)) {
    SCOPED_TRACE(sample.name);
    const PrefixCheck refuses = check_of(sample.kind);
    std::vector<Bytes> inputs{sample.bytes};
    for (int k = 0; k < 400; ++k) inputs.push_back(mutant(sample.bytes, gen));
    for (const Bytes& input : inputs) {
      SCOPED_TRACE(testing::to_hex(input));
      const std::string whole = outcome(sample.kind, Versioned{input, sample.version}, env);
      if (&input == &inputs.front()) {
        ASSERT_EQ(whole, "read");
      }
      bool refused = false;
      for (std::size_t cut = 0; cut <= input.size(); ++cut) {
        const Bytes prefix(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(cut));
        EndWatch watch;
        const bool now = refuses(prefix, sample.version, &watch);
        if (watch.skipped) {
          // Without the skipped field, or cut inside it, the payload reads as the whole.
          const auto key = static_cast<std::size_t>(watch.skipped->key_at - prefix.data());
          const auto content = static_cast<std::size_t>(watch.skipped->content_at - prefix.data());
          Bytes rest = prefix;
          if (watch.skipped->length <= input.size() - content) {
            rest = input;
            rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(key),
                       rest.begin() + static_cast<std::ptrdiff_t>(content + watch.skipped->length));
          }
          ASSERT_EQ(outcome(sample.kind, Versioned{rest, sample.version}, env), whole) << cut;
        }
        ASSERT_TRUE(now || !refused) << "refused at a shorter cut, accepted at " << cut;
        refused = now;
        if (!refused) continue;
        ASSERT_NE(whole, "read") << "a payload that reads was refused at " << cut;
        ASSERT_EQ(outcome(sample.kind, Versioned{prefix, sample.version}, env), whole) << cut;
      }
    }
  }
}

Bytes varint(std::uint64_t v) {
  Bytes out;
  for (; v >= 0x80; v >>= 7) out.push_back(static_cast<std::uint8_t>(v | 0x80));
  out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// A length-delimited field.
Bytes record(std::uint32_t field, const Bytes& data) {
  return testing::concat(testing::concat(varint(field << 3 | 2), varint(data.size())), data);
}

Bytes compressed_blob(Version version, const Bytes& payload) {
  return *encode_blob(version, true, std::nullopt,
                      [&](auto& sink) { sink.raw_bytes(ByteView(payload)); });
}

// A version-0 blob of compressed `frames`.
Bytes blob_of_frames(const Bytes& frames) {
  return record(2, testing::concat(testing::hex("08 01"), record(2, frames)));
}

// A zstd frame that repeats `byte` in `blocks` blocks of 128 KiB, each 4 bytes long (an RLE
// block), with a 128 KiB window: 16384 blocks make 2 GiB of 64 KiB.
Bytes bomb_frame(std::size_t blocks, std::uint8_t byte = 0) {
  Bytes frame = testing::hex("28 B5 2F FD | 00 | 38");  // magic, no declared size, window
  for (std::size_t k = 0; k < blocks; ++k) {
    const std::uint32_t header = (std::uint32_t{128} << 13) | (1u << 1) | (k + 1 == blocks);
    for (const unsigned shift : {0u, 8u, 16u}) {
      frame.push_back(static_cast<std::uint8_t>(header >> shift));
    }
    frame.push_back(byte);
  }
  return frame;
}

Bytes bomb(std::size_t blocks) { return blob_of_frames(bomb_frame(blocks)); }

TEST(OpenBlob, DecompressionStopsSoonAfterTheRefusedByte) {
  const Bytes sense = record(5, Bytes{'M', 'i', 'n'});
  const Bytes long_name = record(4, Bytes(300'000, 'a'));
  const Bytes damaged = bomb_frame(64);
  struct Case {
    const char* label;
    Bytes blob;
    std::string want;
    std::size_t most_held;  // bytes of payload held at most
  };
  const Case cases[] = {
      {"a model refused in its first byte", bomb(64), kZeroTag, 64 << 10},
      {"a model refused after a long valid name",
       compressed_blob(Version::V0, testing::concat(testing::concat(long_name, Bytes{0}),
                                                    Bytes(1'000'000, 'b'))),
       kZeroTag, 600'000},
      {"a frame damaged after the refused byte goes unread",
       blob_of_frames(Bytes(damaged.begin(), damaged.end() - 3)),
       kZeroTag, 64 << 10},
      {"a long model that reads is held whole",
       compressed_blob(Version::V0, testing::concat(long_name, sense)), "read", 300'010},
      {"an unknown field is left out as it is made",
       compressed_blob(Version::V0,
                       testing::concat(testing::concat(long_name, record(9, Bytes(5'000'000, 0))),
                                       sense)),
       "read", 300'010},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::expected<Versioned, IoFailure> blob = open_blob<core::Model>(c.blob);
    ASSERT_TRUE(blob.has_value()) << blob.error().message;
    EXPECT_LE(blob->data.size(), c.most_held);
    EXPECT_EQ(outcome(Kind::Model, *blob, core::ArcEnv()), c.want);
  }
}

// Virtual memory in use, from /proc; 0 where there is none.
std::size_t mapped_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The 66 KB blob of 2 GiB of zeros, read as an environment in a child process that may map
// no more than 100 MB beyond what it holds: a whole decompression could not run there.
TEST(OpenBlob, AZstdBombIsRefusedWithoutInflatingIt) {
  const std::size_t before = mapped_bytes();
  if (before == 0) GTEST_SKIP() << "no /proc/self/statm";
  const Bytes blob = bomb(16384);
  ASSERT_LT(blob.size(), 66'000u);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    const rlimit limit{before + (100u << 20), before + (100u << 20)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    const std::expected<Versioned, IoFailure> opened = open_blob<core::Environment>(blob);
    if (!opened) _exit(3);
    const Result<core::Environment> env = decode<core::Environment>(*opened);
    _exit(!env && env.error().display() == kZeroTag ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace zelkmodel::serializer
