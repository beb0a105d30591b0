// Dense bool and double lists read sparsely give what reading them into vectors gives, and
// the linear part built from them is the one the dense lists give.
#include "utils/sparse_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "hand_made.hpp"
#include "versions/v0/expression_terms.hpp"
#include "zelkmodel/core/cancel.hpp"
#include "zelkmodel/serializer/wire_pruner.hpp"
#include "zelkmodel/serializer/wire_reader.hpp"

namespace zelkmodel::serializer {
namespace {

using internal::SparseList;
using testing::cat;
using testing::varint;

// The asks of the check so far, and the one from which it answers stop (0: never).
std::uint64_t asks = 0;
std::uint64_t stop_from = 0;
bool count_asks() noexcept { return ++asks >= stop_from && stop_from != 0; }

// A kept element, its value as bits so that NaN compares.
struct Kept {
  std::uint64_t position;
  std::uint64_t bits;
  bool operator==(const Kept&) const = default;
};

template <class T>
std::uint64_t bits_of(T value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? 1 : 0;
  } else {
    return std::bit_cast<std::uint64_t>(value);
  }
}

// What the reference keeps of a list read whole: elements other than false, 0.0 and -0.0.
template <class T>
std::vector<Kept> kept_of(const std::vector<T>& dense) {
  std::vector<Kept> out;
  for (std::size_t i = 0; i < dense.size(); ++i) {
    const T value = dense[i];
    if (value != T{}) out.push_back({i, bits_of(value)});
  }
  return out;
}
template <class T>
std::vector<Kept> kept_of(const SparseList<T>& sparse) {
  std::vector<Kept> out;
  if constexpr (std::is_same_v<T, bool>) {
    sparse.for_each_true([&](std::uint64_t at) { out.push_back({at, 1}); });
  } else {
    for (std::size_t k = 0; k < sparse.positions().size(); ++k) {
      out.push_back({sparse.positions()[k], bits_of(sparse.values()[k])});
    }
  }
  return out;
}

// How a message is read.
struct Reading {
  Most most;
  bool watched = false;
  std::uint64_t beyond = EndWatch::kUnknown;
  bool prune = false;
  bool scan = false;
};

// Everything a read shows: outcome, failure, lists, what the watch and the pruner saw, and
// how often the check was asked.
struct Seen {
  std::string error;
  bool interrupted = false;
  bool reached = false;
  std::uint64_t num_flags = 0;
  std::vector<Kept> flags;
  std::uint64_t num_values = 0;
  std::vector<Kept> values;
  std::vector<std::pair<const std::uint8_t*, const std::uint8_t*>> spans;
  std::string tail;
  std::vector<std::pair<const std::uint8_t*, std::uint64_t>> frames;
  std::uint64_t asks = 0;
  bool operator==(const Seen&) const = default;
};

// Field 1 holds flags, 2 values, 3 a nested message of the same fields, reading into the
// same lists.
template <class Flags, class Values>
struct ListsReader {
  Flags flags;
  Values values;
  Most most;
  void fields(WireReader& r) {
    while (r.next()) {
      switch (r.field()) {
        case 1:
          r.read("flags", flags, most);
          break;
        case 2:
          r.read("values", values, most);
          break;
        case 3:
          r.read_message("inner", "Inner", [&](WireReader& sub) { fields(sub); });
          break;
        default:
          break;
      }
    }
  }
};

template <class Flags, class Values>
Seen read_lists(ByteView bytes, const Reading& how) {
  const DecodeOptions options;
  Pruner pruner(options);
  EndWatch watch{.beyond = how.beyond, .pruner = how.prune ? &pruner : nullptr, .scan = how.scan};
  ListsReader<Flags, Values> lists{{}, {}, how.most};
  asks = 0;
  WireReader r(bytes, "Lists", options, how.watched ? &watch : nullptr);
  lists.fields(r);
  Seen seen;
  seen.asks = asks;
  if (r.failed()) {
    seen.interrupted = r.error().interrupted;
    seen.error = r.error().to_error().display();
  }
  seen.reached = watch.reached;
  seen.num_flags = lists.flags.size();
  seen.flags = kept_of(lists.flags);
  seen.num_values = lists.values.size();
  seen.values = kept_of(lists.values);
  for (const Pruner::Span& s : pruner.spans()) seen.spans.emplace_back(s.from, s.to);
  if (const std::optional<Pruner::Tail>& tail = pruner.tail()) {
    seen.tail = std::to_string(tail->cut_at - bytes.data()) + " " + std::to_string(tail->beyond) +
                (tail->last ? " last" : "");
  }
  for (const Pruner::Frame& f : pruner.frames()) seen.frames.emplace_back(f.length_at, f.length);
  return seen;
}

// Random lists and fields, weighted towards long runs of zeros and the odd forms a
// hand-made message may take.
class Maker {
 public:
  explicit Maker(std::uint64_t seed) : gen_(seed) {}

  std::uint64_t below(std::uint64_t n) {
    return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(gen_);
  }
  bool chance(int percent) { return below(100) < static_cast<std::uint64_t>(percent); }

  // A run of zeros: mostly short, sometimes across several pieces of a run.
  std::uint64_t zeros() {
    return chance(5) ? 10'000 + below(60'000) : below(chance(50) ? 20 : 300);
  }

  // Mostly canonical, now and then in another form or invalid.
  Bytes flag_varint() {
    switch (below(40)) {
      case 0:
        return {0x80, 0x00};  // false, not canonical
      case 1:
        return {0x80, 0x01};  // true, not canonical
      case 2:
        return {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
      case 3:
        return Bytes(10, 0x80);  // too long
      case 4:
        return {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02};  // tenth above 1
      case 5:
      case 6:
      case 7:
        return varint(below(1u << 20));
      default:
        return {0x01};
    }
  }

  Bytes flag_run() {
    Bytes out;
    for (std::uint64_t k = below(6); k-- > 0;) {
      out.insert(out.end(), zeros(), 0x00);
      const Bytes v = flag_varint();
      out.insert(out.end(), v.begin(), v.end());
    }
    out.insert(out.end(), zeros(), 0x00);
    if (chance(5)) out.push_back(0x80);  // a varint running past the run
    return out;
  }

  Bytes value_word() {
    std::uint64_t bits = 0;
    switch (below(8)) {
      case 0:
        bits = std::uint64_t{1} << 63;  // -0.0
        break;
      case 1:
        bits = 0x7FF8'0000'0000'0001;  // NaN
        break;
      case 2:
        bits = 0xFFF0'0000'0000'0001;  // NaN, sign set
        break;
      case 3:
        bits = 1;  // the least denormal
        break;
      case 4:
        bits = (std::uint64_t{1} << 63) | 1;
        break;
      default:
        bits = gen_();
    }
    return word(bits);
  }

  Bytes value_run() {
    Bytes out;
    for (std::uint64_t k = below(6); k-- > 0;) {
      out.insert(out.end(), 8 * (zeros() / 4), 0x00);
      const Bytes w = value_word();
      out.insert(out.end(), w.begin(), w.end());
    }
    out.insert(out.end(), 8 * (zeros() / 4), 0x00);
    if (chance(5)) out.insert(out.end(), 1 + below(7), 0x00);  // a word cut short
    return out;
  }

  // A record of `field`, its stated length now and then off by a few bytes.
  Bytes record(std::uint32_t field, const Bytes& content) {
    std::uint64_t length = content.size();
    if (chance(3)) length += 1 + below(10);
    if (chance(3) && length > 0) length -= 1 + below(std::min<std::uint64_t>(length, 10));
    return cat(varint(field << 3 | 2), varint(length), content);
  }

  Bytes field(int depth) {
    const std::uint64_t kind = below(depth < 2 ? 40 : 38);
    if (kind < 14) return record(1, flag_run());
    if (kind < 28) return record(2, value_run());
    if (kind < 31) return cat(varint(1 << 3), flag_varint());
    if (kind < 34) return cat(varint(2 << 3 | 1), value_word());
    if (kind == 34) return cat(varint(chance(50) ? (1 << 3 | 1) : (2 << 3 | 5)), word(gen_()));
    if (kind == 35) return cat(varint(2 << 3), flag_varint());       // a wrong wire type
    if (kind < 38) return cat(varint(5 << 3), varint(below(1000)));  // unknown
    return record(3, message(depth + 1));
  }

  Bytes message(int depth = 0) {
    Bytes out;
    for (std::uint64_t k = below(6); k-- > 0;) {
      const Bytes f = field(depth);
      out.insert(out.end(), f.begin(), f.end());
    }
    return out;
  }

  Reading reading(const Bytes& input) {
    Reading s;
    if (chance(40)) s.most = chance(50) ? below(40) : below(input.size() + 1);
    s.watched = chance(60);
    if (chance(50)) s.beyond = chance(50) ? 0 : below(1000);
    s.prune = chance(50);
    s.scan = chance(20);
    return s;
  }

 private:
  static Bytes word(std::uint64_t bits) {
    Bytes out(8);
    for (int k = 0; k < 8; ++k) out[k] = static_cast<std::uint8_t>(bits >> (8 * k));
    return out;
  }

  std::mt19937_64 gen_;
};

TEST(SparseList, ReadsAsVectorsDo) {
  const core::CancelCheck previous = core::set_cancel_check(count_asks);
  Maker make(43);
  for (int round = 0; round < 1500; ++round) {
    Bytes input = make.message();
    if (make.chance(20)) input.resize(make.below(input.size() + 1));  // cut short
    const Reading how = make.reading(input);
    SCOPED_TRACE(round);
    stop_from = 0;
    const Seen dense = read_lists<std::vector<bool>, std::vector<double>>(input, how);
    const Seen sparse = read_lists<SparseList<bool>, SparseList<double>>(input, how);
    ASSERT_EQ(sparse, dense) << dense.error << " | " << sparse.error;
    // Stopped at any ask, both stop at the same element.
    if (dense.asks == 0) continue;
    stop_from = 1 + make.below(dense.asks);
    const Seen dense_stopped = read_lists<std::vector<bool>, std::vector<double>>(input, how);
    const Seen sparse_stopped = read_lists<SparseList<bool>, SparseList<double>>(input, how);
    ASSERT_TRUE(dense_stopped.interrupted);
    ASSERT_EQ(sparse_stopped, dense_stopped);
  }
  stop_from = 0;
  core::set_cancel_check(previous);
}

// The linear part as the dense lists give it: position i below both lengths holds id i when
// its flag is true and its value is not 0.0.
std::vector<Kept> dense_reference(const std::vector<bool>& active,
                                  const std::vector<double>& values) {
  std::vector<Kept> out;
  for (std::size_t i = 0; i < std::min(active.size(), values.size()); ++i) {
    if (active[i] && values[i] != 0.0) out.push_back({i, std::bit_cast<std::uint64_t>(values[i])});
  }
  return out;
}

std::vector<Kept> entries_of(const core::Linear& linear) {
  std::vector<Kept> out;
  for (const core::OneVarTerm& t : linear)
    out.push_back({t.idx, std::bit_cast<std::uint64_t>(t.bias)});
  return out;
}

// Flags sparse and dense, past the switch to a bitmap and not: read back as appended.
TEST(SparseList, FlagsReadBackAsAppended) {
  std::mt19937_64 gen(9);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    SparseList<bool> flags;
    std::vector<std::uint64_t> want;
    const std::uint64_t density = 1 + gen() % 100;  // in percent
    for (auto k = gen() % 4000; k > 0; --k) {
      if (gen() % 50 == 0) {
        flags.skip(gen() % 5000);
      } else if (gen() % 100 < density) {
        want.push_back(flags.size());
        flags.push_back(true);
      } else {
        flags.push_back(false);
      }
    }
    std::vector<std::uint64_t> got;
    flags.for_each_true([&](std::uint64_t at) { got.push_back(at); });
    ASSERT_EQ(got, want);
    std::size_t hint = 0;
    std::size_t next = 0;  // the first of `want` not below `at`
    for (std::uint64_t at = 0; at < flags.size() + 70; at += 1 + gen() % 3) {
      while (next < want.size() && want[next] < at) ++next;
      ASSERT_EQ(flags.test(at, hint), next < want.size() && want[next] == at) << at;
    }
  }
}

TEST(SparseList, DenseLinearMergesAsTheDenseListsGive) {
  std::mt19937_64 gen(7);
  const double specials[] = {0.0, -0.0, std::numeric_limits<double>::quiet_NaN(), 1.5, -2.0};
  for (int round = 0; round < 500; ++round) {
    SCOPED_TRACE(round);
    const std::size_t active_length = gen() % 3000;
    const std::size_t value_length = gen() % 3000;
    const std::uint64_t density = 1 + gen() % 100;  // in percent
    std::vector<bool> active(active_length);
    std::vector<double> values(value_length);
    for (std::size_t i = 0; i < active_length; ++i) active[i] = gen() % 100 < density;
    for (std::size_t i = 0; i < value_length; ++i) {
      if (gen() % 100 < density) values[i] = specials[gen() % std::size(specials)];
    }
    core::CancelPoll poll;
    SparseList<bool> flags;
    SparseList<double> kept;
    ASSERT_TRUE(flags.append(active, poll) && kept.append(values, poll));
    const Result<core::Linear> got = internal::dense_linear(flags, kept, poll);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(entries_of(*got), dense_reference(active, values));
  }
}

TEST(SparseList, DenseLinearStopsAtTheLargestId) {
  // Positions 2^32 - 2 to 2^32 + 1 all set: only those below 2^32 are ids.
  constexpr std::uint64_t kFirst = (std::uint64_t{1} << 32) - 2;
  SparseList<bool> flags;
  SparseList<double> values;
  flags.skip(kFirst);
  values.skip(kFirst);
  for (int k = 0; k < 4; ++k) {
    flags.push_back(true);
    values.push_back(1.0 + k);
  }
  core::CancelPoll poll;
  const Result<core::Linear> got = internal::dense_linear(flags, values, poll);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(entries_of(*got), (std::vector<Kept>{{kFirst, std::bit_cast<std::uint64_t>(1.0)},
                                                 {kFirst + 1, std::bit_cast<std::uint64_t>(2.0)}}));
}

}  // namespace
}  // namespace zelkmodel::serializer
